#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: C++ unit tests (ctest), the UI's unit
# tests and type check, and the end-to-end tests against the real app. Last line:
# "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh || { echo "0 passed, 1 failed"; exit 1; }

preset=${MELVORA_TEST_PRESET:-debug}
cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$(nproc)" \
  || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0; failed=0
add() { passed=$((passed + $1)); failed=$((failed + $2)); }

echo "== C++ unit tests"
log=$(mktemp)
ctest --test-dir "build/$preset" --output-on-failure -j"$(nproc)" --timeout 300 2>&1 | tee "$log"
line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
if [ -n "$line" ]; then
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  t=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  add $((t - f)) "$f"
else
  add 0 1
fi

if [ -f ui/package.json ]; then
  echo "== UI type check, lint and unit tests"
  if (cd ui && npm run --silent typecheck); then add 1 0; else add 0 1; fi
  if (cd ui && npm run --silent lint); then add 1 0; else add 0 1; fi
  json=$(mktemp --suffix .json)
  (cd ui && npx vitest run --reporter=default --reporter=json --outputFile="$json")
  if [ -s "$json" ]; then
    read -r p f < <(node -e 'const r=require(process.argv[1]);console.log(r.numPassedTests+" "+(r.numFailedTests+(r.numRuntimeErrorTestSuites||0)))' "$json")
    add "$p" "$f"
  else
    add 0 1
  fi
fi

if [ -f platform-sim/package.json ]; then
  echo "== Platform stand-in type check and tests"
  if (cd platform-sim && npm run --silent typecheck); then add 1 0; else add 0 1; fi
  slog=$(mktemp)
  (cd platform-sim && node --import tsx --test --test-reporter=tap test/*.test.ts) 2>&1 | tee "$slog" | grep -E '^(not )?ok |^# (pass|fail)'
  sp=$(grep -E '^# pass [0-9]+' "$slog" | tail -1 | awk '{print $3}')
  sf=$(grep -E '^# fail [0-9]+' "$slog" | tail -1 | awk '{print $3}')
  if [ -n "$sp" ] && [ -n "$sf" ]; then add "$sp" "$sf"; else add 0 1; fi
fi

echo "== Fuzzing (one result per target)"
flog=$(mktemp)
bash scripts/fuzz.sh 2>&1 | tee "$flog"
line=$(grep -E '^fuzz: [0-9]+ passed, [0-9]+ failed' "$flog" | tail -1)
if [ -n "$line" ]; then
  add "$(echo "$line" | sed -E 's/^fuzz: ([0-9]+) passed.*/\1/')" "$(echo "$line" | sed -E 's/.* ([0-9]+) failed.*/\1/')"
elif ! grep -q '^fuzz: skipped' "$flog"; then
  add 0 1
fi

echo "== End-to-end tests"
elog=$(mktemp)
MELVORA_APP="$root/build/$preset/src/melvora" tests/e2e/run_e2e.sh 2>&1 | tee "$elog"
line=$(grep -E '^e2e: [0-9]+ passed, [0-9]+ failed' "$elog" | tail -1)
if [ -n "$line" ]; then
  add "$(echo "$line" | sed -E 's/^e2e: ([0-9]+) passed.*/\1/')" "$(echo "$line" | sed -E 's/.* ([0-9]+) failed.*/\1/')"
else
  add 0 1
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
