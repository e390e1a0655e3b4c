#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset, clang-19) and runs each for a bounded time,
# starting from the seeds in fuzz/corpus/<target>. One line per target, "fuzz: <target> passed
# (<n> runs)" or "... failed", and last "fuzz: N passed, N failed"; "fuzz: skipped (...)" when
# clang-19 and its sanitizer runtime are missing and can't be installed.
#   MELVORA_FUZZ_SECONDS   seconds per target (default 60)
#   MELVORA_FUZZ_TARGETS   space-separated subset of targets to run (default: all built)
# Findings are written to build/fuzz/artifacts/; the grown corpus stays in build/fuzz/corpus/.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${MELVORA_FUZZ_SECONDS:-60}

have_toolchain() {
  command -v clang++-19 >/dev/null && [ -n "$(ls /usr/lib/llvm-19/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ]
}
if ! have_toolchain && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-19 libclang-rt-19-dev >/dev/null 2>&1 \
    || { apt-get update -qq >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-19 libclang-rt-19-dev >/dev/null 2>&1; }
fi
if ! have_toolchain; then
  echo "fuzz: skipped (clang-19 with libclang-rt-19-dev is not installed)"
  exit 0
fi

build=build/fuzz
mkdir -p "$build"
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j"$(nproc)"; } >"$build/build.log" 2>&1; then
  tail -30 "$build/build.log"
  echo "fuzz: build failed"
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi

targets=${MELVORA_FUZZ_TARGETS:-$(cat "$build/fuzzers.txt")}
mkdir -p "$build/artifacts"
passed=0; failed=0
for t in $targets; do
  bin="$build/fuzz/$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $t failed (not built)"; failed=$((failed + 1)); continue
  fi
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  log="$build/$t.log"
  # The grown corpus comes first (new inputs are written there); the seeds are only read.
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$root/$build/artifacts/$t-" "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  runs=$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{print $2}' | tail -1)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz: $t passed (${runs:-0} runs in ${seconds} s)"; passed=$((passed + 1))
  else
    echo "fuzz: $t failed (exit $rc after ${runs:-?} runs; log $build/$t.log)"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -5
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
