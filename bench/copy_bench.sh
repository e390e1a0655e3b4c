#!/usr/bin/env bash
# Copy engine against the device-limited baseline, in one run on the same files:
#   baseline   cp -r + sync + a cold re-read of the copies (pages dropped with
#              posix_fadvise(DONTNEED), the advice the engine uses before its read-back)
#   engine     copy_assignments' engine, keep-source on, verify-source off and on
#   reference  optionally a second driver (an older build of the engine), the same two runs
# Every run starts with the card's pages dropped and an empty destination. With ROUNDS > 1 the
# runs take turns round by round and each row shows the median, so load from other work on the
# machine hits all rows alike.
#
# Usage: bench/copy_bench.sh [path/to/copy_bench_driver [path/to/reference_driver]]
# Size: CLIPS (20) x CLIP_MIB (32) and PHOTOS (2000) x PHOTO_KIB (128); the full-size set is
# CLIP_MIB=102 PHOTO_KIB=256 (about 2.5 GiB). COPY_BENCH_DIR picks the disk (default: build/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
driver=${1:-$root/build/release/bench/copy_bench_driver}
[ -x "$driver" ] || { echo "no driver at $driver (cmake --build <dir> --target copy_bench_driver)" >&2; exit 2; }
reference=${2:-}
[ -z "$reference" ] || [ -x "$reference" ] || { echo "no reference driver at $reference" >&2; exit 2; }
ROUNDS=${ROUNDS:-1}
CLIPS=${CLIPS:-20} CLIP_MIB=${CLIP_MIB:-32} PHOTOS=${PHOTOS:-2000} PHOTO_KIB=${PHOTO_KIB:-128}
parent=${COPY_BENCH_DIR:-$root/build}
mkdir -p "$parent"
work=$(mktemp -d "$parent/copy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

py() {
  python3 - "$@" <<'EOF'
import os, sys
cmd, args = sys.argv[1], sys.argv[2:]
def files(top):
    for d, _, names in os.walk(top):
        for n in names:
            yield os.path.join(d, n)
def drop(top):
    for p in files(top):
        fd = os.open(p, os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
if cmd == "gen":
    card, clips, clip_mib, photos, photo_kib = args[0], *map(int, args[1:])
    vdir, pdir = os.path.join(card, "PRIVATE/M4ROOT/CLIP"), os.path.join(card, "DCIM/100MSDCF")
    os.makedirs(vdir); os.makedirs(pdir)
    for i in range(clips):
        with open(os.path.join(vdir, "C%04d.MP4" % (i + 1)), "wb") as f:
            for _ in range(clip_mib):
                f.write(os.urandom(1 << 20))
    for i in range(photos):
        with open(os.path.join(pdir, "DSC%05d.JPG" % (i + 1)), "wb") as f:
            f.write(os.urandom(photo_kib << 10))
elif cmd == "drop":
    drop(args[0])
elif cmd == "reread":
    drop(args[0])
    buf = bytearray(1 << 20)
    for p in files(args[0]):
        with open(p, "rb", buffering=0) as f:
            while f.readinto(buf):
                pass
        fd = os.open(p, os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
EOF
}

now() { date +%s.%N; }

card=$work/card dest=$work/dest
echo "generating $CLIPS clips of $CLIP_MIB MiB and $PHOTOS photos of $PHOTO_KIB KiB in $work" >&2
py gen "$card" "$CLIPS" "$CLIP_MIB" "$PHOTOS" "$PHOTO_KIB"
sync
total_mib=$(( CLIPS * CLIP_MIB + PHOTOS * PHOTO_KIB / 1024 ))

fresh() { rm -rf "$dest"; mkdir -p "$dest"; sync; py drop "$card"; }

declare -A times
record() { times[$1]="${times[$1]:-} $2"; }
median() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
engine() {  # driver label keep verify
  fresh
  local s
  read -r s _ _ < <("$1" "$card" "$dest" "$3" "$4")
  record "$2" "$s"
}

for ((round = 1; round <= ROUNDS; round++)); do
  [ "$ROUNDS" -eq 1 ] || echo "round $round of $ROUNDS" >&2
  fresh
  t0=$(now); cp -r "$card" "$dest/copy"; sync; py reread "$dest/copy"; t1=$(now)
  record base "$(echo "$t1 - $t0" | bc -l)"
  engine "$driver" off 1 0
  engine "$driver" on 1 1
  if [ -n "$reference" ]; then
    engine "$reference" ref_off 1 0
    engine "$reference" ref_on 1 1
  fi
done
base=$(median base)

printf '%-32s %8s %9s %7s\n' "run ($total_mib MiB, median of $ROUNDS)" "seconds" "MiB/s" "ratio"
row() { printf '%-32s %8.2f %9.1f %7.3f\n' "$1" "$2" "$(echo "$total_mib / $2" | bc -l)" "$(echo "$2 / $base" | bc -l)"; }
row "cp + sync + cold re-read" "$base"
row "engine, verify-source off" "$(median off)"
row "engine, verify-source on" "$(median on)"
if [ -n "$reference" ]; then
  row "reference, verify-source off" "$(median ref_off)"
  row "reference, verify-source on" "$(median ref_on)"
fi
