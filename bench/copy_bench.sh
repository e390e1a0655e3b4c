#!/usr/bin/env bash
# The copy engine against a shell pipeline doing the same work, in one run on the same files:
#   baseline   cp -r card dst && sync && echo 3 > /proc/sys/vm/drop_caches &&
#              find dst -type f -print0 | xargs -0 xxhsum -H3
#              (copy, flush, cold re-read and hash of every copy: what the engine's read-back proves)
#   engine     copy_assignments' engine through copy_bench_driver, keep-source on,
#              verify-source off and on
#   reference  optionally a second driver (another build of the engine), the same two runs
# Two cards: "mixed" (CLIPS clips of CLIP_MIB MiB, PHOTOS photos of PHOTO_KIB KiB, an XMP sidecar
# beside each photo) and "small" (SMALL files of SMALL_KIB KiB). Every run starts with an empty
# destination and the card's pages dropped; rounds alternate the runs so that load from other
# work hits them alike, and each row is the median over ROUNDS. The machine's load is printed
# with every round.
#
# When /proc/sys/vm/drop_caches is not writable, both sides drop pages with
# posix_fadvise(DONTNEED) per file after sync instead (the advice the engine itself uses).
#
# Usage: bench/copy_bench.sh [path/to/copy_bench_driver [path/to/reference_driver]]
# Sizes: CLIPS=3 CLIP_MIB=300 PHOTOS=300 PHOTO_KIB=700 SMALL=2000 SMALL_KIB=128 ROUNDS=5;
# CARDS="mixed small" picks the cards; COPY_BENCH_DIR the disk (default: build/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
driver=${1:-$root/build/release/bench/copy_bench_driver}
[ -x "$driver" ] || { echo "no driver at $driver (cmake --build --preset release --target copy_bench_driver)" >&2; exit 2; }
reference=${2:-}
[ -z "$reference" ] || [ -x "$reference" ] || { echo "no reference driver at $reference" >&2; exit 2; }
command -v xxhsum >/dev/null || { echo "xxhsum missing (Debian package xxhash)" >&2; exit 2; }
ROUNDS=${ROUNDS:-5} CARDS=${CARDS:-"mixed small"}
CLIPS=${CLIPS:-3} CLIP_MIB=${CLIP_MIB:-300} PHOTOS=${PHOTOS:-300} PHOTO_KIB=${PHOTO_KIB:-700}
SMALL=${SMALL:-2000} SMALL_KIB=${SMALL_KIB:-128}
parent=${COPY_BENCH_DIR:-$root/build}
mkdir -p "$parent"
work=$(mktemp -d "$parent/copy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null; then
  drop_mode=drop_caches
else
  drop_mode=fadvise
  echo "note: /proc/sys/vm/drop_caches is not writable; both sides use posix_fadvise(DONTNEED) per file" >&2
fi

py() {
  python3 - "$@" <<'PYEOF'
import os, sys
cmd, args = sys.argv[1], sys.argv[2:]
def files(top):
    for d, _, names in os.walk(top):
        for n in names:
            yield os.path.join(d, n)
def write(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))
            left -= n
if cmd == "mixed":
    card, clips, clip_mib, photos, photo_kib = args[0], *map(int, args[1:])
    vdir, pdir = os.path.join(card, "PRIVATE/M4ROOT/CLIP"), os.path.join(card, "DCIM/100MSDCF")
    os.makedirs(vdir); os.makedirs(pdir)
    for i in range(clips):
        write(os.path.join(vdir, "C%04d.MP4" % (i + 1)), clip_mib << 20)
    for i in range(photos):
        write(os.path.join(pdir, "DSC%05d.JPG" % (i + 1)), photo_kib << 10)
        with open(os.path.join(pdir, "DSC%05d.XMP" % (i + 1)), "w") as f:
            f.write('<x:xmpmeta xmlns:x="adobe:ns:meta/">%s</x:xmpmeta>\n' % ("x" * (2000 + i)))
elif cmd == "small":
    card, count, kib = args[0], *map(int, args[1:])
    d = os.path.join(card, "DCIM/100MEDIA")
    os.makedirs(d)
    for i in range(count):
        write(os.path.join(d, "IMG_%04d.JPG" % (i + 1)), kib << 10)
elif cmd == "drop":
    for top in args:
        for p in files(top):
            fd = os.open(p, os.O_RDONLY)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)
PYEOF
}

now() { date +%s.%N; }
load() { cut -d' ' -f1 /proc/loadavg; }
drop() {  # the named trees' pages, or all of them
  sync
  if [ "$drop_mode" = drop_caches ]; then echo 3 > /proc/sys/vm/drop_caches; else py drop "$@"; fi
}

declare -A times loads
record() { times[$1]="${times[$1]:-} $2"; }
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

run_card() {  # name
  local name=$1 card=$work/$1 dest=$work/dest
  case $name in
    mixed) py mixed "$card" "$CLIPS" "$CLIP_MIB" "$PHOTOS" "$PHOTO_KIB"
           desc="$CLIPS x $CLIP_MIB MiB + $PHOTOS x $PHOTO_KIB KiB photos, each with an XMP" ;;
    small) py small "$card" "$SMALL" "$SMALL_KIB"
           desc="$SMALL x $SMALL_KIB KiB" ;;
  esac
  local mib
  mib=$(du -sm "$card" | cut -f1)
  echo "card $name: $desc ($mib MiB, drop: $drop_mode)" >&2
  fresh() { rm -rf "$dest"; mkdir -p "$dest"; drop "$card"; }
  engine() {  # driver label verify
    fresh
    local s
    read -r s _ _ < <("$1" "$card" "$dest" 1 "$3")
    record "$name.$2" "$s"
  }
  local order=(base off on)
  [ -z "$reference" ] || order+=(ref_off ref_on)
  for ((round = 1; round <= ROUNDS; round++)); do
    local l
    l=$(load)
    loads[$name]="${loads[$name]:-} $l"
    # Each round starts with another run, so no run always follows the same one.
    local shift=$(( (round - 1) % ${#order[@]} ))
    local rotated=("${order[@]:shift}" "${order[@]:0:shift}")
    local line="round $round/$ROUNDS, load $l:"
    for what in "${rotated[@]}"; do
      case $what in
        base)
          fresh
          local t0 t1
          t0=$(now)
          cp -r "$card" "$dest/card" && sync && drop "$dest" &&
            find "$dest" -type f -print0 | xargs -0 xxhsum -H3 >/dev/null
          t1=$(now)
          record "$name.base" "$(echo "$t1 - $t0" | bc -l)" ;;
        off) engine "$driver" off 0 ;;
        on) engine "$driver" on 1 ;;
        ref_off) engine "$reference" ref_off 0 ;;
        ref_on) engine "$reference" ref_on 1 ;;
      esac
      line+=" $what $(tr ' ' '\n' <<<"${times[$name.$what]}" | tail -1 | xargs printf '%.2f')s"
    done
    printf '  %s\n' "$line" >&2
  done
  rm -rf "$card" "$dest"
  local base
  base=$(median "${times[$name.base]}")
  printf '\ncard %s: %s, %s MiB; median of %s rounds; load at round start: %s\n' \
    "$name" "$desc" "$mib" "$ROUNDS" "$(echo ${loads[$name]})"
  # "ratio": median time over median baseline; "per round": the median and range of each round's
  # time over the same round's baseline, which drifting load disturbs less.
  printf '%-34s %8s %9s %7s %10s %14s\n' "run" "seconds" "MiB/s" "ratio" "per round" "range"
  row() {
    local all=${times[$name.$2]} m rounds
    m=$(median "$all")
    rounds=$(paste -d' ' <(tr ' ' '\n' <<<"$all" | grep .) <(tr ' ' '\n' <<<"${times[$name.base]}" | grep .) |
      awk '{printf "%.4f\n", $1 / $2}')
    printf '%-34s %8.2f %9.1f %7.3f %10.3f %6.2f-%-7.2f\n' "$1" "$m" "$(echo "$mib / $m" | bc -l)" \
      "$(echo "$m / $base" | bc -l)" "$(median "$(echo $rounds)")" \
      "$(sort -g <<<"$rounds" | head -1)" "$(sort -g <<<"$rounds" | tail -1)"
  }
  row "cp + sync + drop + xxhsum -H3" base
  row "engine, verify-source off" off
  row "engine, verify-source on" on
  if [ -n "$reference" ]; then
    row "reference, verify-source off" ref_off
    row "reference, verify-source on" ref_on
  fi
}

for c in $CARDS; do run_card "$c"; done
