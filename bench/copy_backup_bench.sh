#!/usr/bin/env bash
# A transfer into one destination against the same transfer into two (the main folder and a
# backup folder on another device), in one run on the same card:
#   one   copy_assignments' engine through copy_bench_driver, main base only
#   two   the same with a backup base on a second device (one read of the card feeds both)
# and the ratio two/one (goal: at most 1.2). Keep-source on, verify-source off (VERIFY=1 for on).
# The floor the devices set is shown beside it: cp -r of the card plus sync into the main
# destination, and into both (the second cp reads the card from the page cache, so only the
# writes are counted twice).
# The two destinations are two loop-mounted ext4 images (DEVICES=loop, the default; needs root
# and a free loop device), or the disk plus a tmpfs (DEVICES=tmpfs, or when loop mounting
# fails); the output says which. The card lives on the disk.
# Every run starts with empty destinations and all pages dropped; rounds alternate which run
# goes first, each row is the median over ROUNDS, and the load is printed with every round.
#
# Usage: bench/copy_backup_bench.sh [path/to/copy_bench_driver]
# Sizes as copy_bench.sh: CLIPS=3 CLIP_MIB=300 PHOTOS=300 PHOTO_KIB=700 SMALL=2000 SMALL_KIB=128
# ROUNDS=5; CARDS="mixed small"; COPY_BENCH_DIR the disk (default: build/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
driver=${1:-$root/build/release/bench/copy_bench_driver}
[ -x "$driver" ] || { echo "no driver at $driver (cmake --build --preset release --target copy_bench_driver)" >&2; exit 2; }
ROUNDS=${ROUNDS:-5} CARDS=${CARDS:-"mixed small"} VERIFY=${VERIFY:-0} DEVICES=${DEVICES:-loop}
CLIPS=${CLIPS:-3} CLIP_MIB=${CLIP_MIB:-300} PHOTOS=${PHOTOS:-300} PHOTO_KIB=${PHOTO_KIB:-700}
SMALL=${SMALL:-2000} SMALL_KIB=${SMALL_KIB:-128}
parent=${COPY_BENCH_DIR:-$root/build}
mkdir -p "$parent"
work=$(mktemp -d "$parent/copy-backup-bench.XXXXXX")
mounts=() loops=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

(echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null || { echo "needs a writable /proc/sys/vm/drop_caches (root)" >&2; exit 2; }
drop() { sync; echo 3 > /proc/sys/vm/drop_caches; }

card_mib() {  # the larger card's size, for the images
  local a=$((CLIPS * CLIP_MIB + PHOTOS * PHOTO_KIB / 1024 + 16)) b=$((SMALL * SMALL_KIB / 1024 + 16))
  echo $((a > b ? a : b))
}

mkdir -p "$work/a" "$work/b"
setup=""
if [ "$DEVICES" = loop ]; then
  size=$(( $(card_mib) * 3 / 2 + 512 ))
  ok=1
  # Direct I/O keeps the image files out of the host's page cache, so a loop device writes and
  # reads through to the disk as a drive of its own would.
  dio=on
  for d in a b; do
    truncate -s "${size}M" "$work/$d.img"
    mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$work/$d.img" >/dev/null 2>&1 || ok=0
    [ $ok = 1 ] || break
    dev=$(losetup --direct-io=on --find --show "$work/$d.img" 2>/dev/null) ||
      { dio=off; dev=$(losetup --find --show "$work/$d.img" 2>/dev/null); } || { ok=0; break; }
    loops+=("$dev")
    if mount "$dev" "$work/$d" 2>/dev/null; then mounts+=("$work/$d"); else ok=0; break; fi
  done
  if [ $ok = 1 ]; then
    setup="two loop-mounted ext4 images of $size MiB each (loop direct I/O $dio), both image files on $(df --output=source "$work" | tail -1)"
  else
    echo "note: loop mounting failed; using the disk plus a tmpfs" >&2
    for m in "${mounts[@]}"; do umount "$m"; done
    for l in "${loops[@]}"; do losetup -d "$l"; done
    mounts=() loops=()
    DEVICES=tmpfs
  fi
fi
if [ "$DEVICES" = tmpfs ]; then
  mount -t tmpfs -o size=$(( $(card_mib) * 3 / 2 + 256 ))m melvora-bench "$work/b"
  mounts+=("$work/b")
  setup="main on the disk ($(df --output=fstype "$work/a" | tail -1) on $(df --output=source "$work/a" | tail -1)), backup on a tmpfs"
fi
main_dest=$work/a/main backup_dest=$work/b/backup
[ "$(stat -c %d "$work/a")" != "$(stat -c %d "$work/b")" ] || { echo "the two destinations are one device" >&2; exit 2; }

gen() {
  python3 - "$@" <<'PYEOF'
import os, sys
cmd, card, args = sys.argv[1], sys.argv[2], list(map(int, sys.argv[3:]))
def write(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))
            left -= n
if cmd == "mixed":
    clips, clip_mib, photos, photo_kib = args
    vdir, pdir = os.path.join(card, "PRIVATE/M4ROOT/CLIP"), os.path.join(card, "DCIM/100MSDCF")
    os.makedirs(vdir); os.makedirs(pdir)
    for i in range(clips):
        write(os.path.join(vdir, "C%04d.MP4" % (i + 1)), clip_mib << 20)
    for i in range(photos):
        write(os.path.join(pdir, "DSC%05d.JPG" % (i + 1)), photo_kib << 10)
        with open(os.path.join(pdir, "DSC%05d.XMP" % (i + 1)), "w") as f:
            f.write('<x:xmpmeta xmlns:x="adobe:ns:meta/">%s</x:xmpmeta>\n' % ("x" * (2000 + i)))
else:
    count, kib = args
    d = os.path.join(card, "DCIM/100MEDIA")
    os.makedirs(d)
    for i in range(count):
        write(os.path.join(d, "IMG_%04d.JPG" % (i + 1)), kib << 10)
PYEOF
}

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "destinations: $setup" >&2
echo "driver: $driver; keep-source on, verify-source $([ "$VERIFY" = 1 ] && echo on || echo off)" >&2
for name in $CARDS; do
  card=$work/card-$name
  case $name in
    mixed) gen mixed "$card" "$CLIPS" "$CLIP_MIB" "$PHOTOS" "$PHOTO_KIB"
           desc="$CLIPS x $CLIP_MIB MiB + $PHOTOS x $PHOTO_KIB KiB photos, each with an XMP" ;;
    small) gen small "$card" "$SMALL" "$SMALL_KIB"; desc="$SMALL x $SMALL_KIB KiB" ;;
    *) echo "unknown card $name" >&2; exit 2 ;;
  esac
  mib=$(du -sm "$card" | cut -f1)
  echo "card $name: $desc ($mib MiB)" >&2
  one="" two="" ratios="" loads="" cp1="" cp2=""
  run() {  # one|two|cp1|cp2
    rm -rf "$main_dest" "$backup_dest"
    mkdir -p "$main_dest" "$backup_dest"
    drop
    local s t0
    case $1 in
      one) read -r s _ _ < <("$driver" "$card" "$main_dest" 1 "$VERIFY") ;;
      two) read -r s _ _ < <("$driver" "$card" "$main_dest" 1 "$VERIFY" "$backup_dest") ;;
      cp1) t0=$(date +%s.%N); cp -r "$card" "$main_dest/card" && sync; s=$(echo "$(date +%s.%N) - $t0" | bc -l) ;;
      cp2) t0=$(date +%s.%N); cp -r "$card" "$main_dest/card" && cp -r "$card" "$backup_dest/card" && sync
           s=$(echo "$(date +%s.%N) - $t0" | bc -l) ;;
    esac
    echo "$s"
  }
  for ((round = 1; round <= ROUNDS; round++)); do
    l=$(load)
    loads+=" ${l%% *}"
    if ((round % 2)); then a=$(run one); b=$(run two); c=$(run cp1); d=$(run cp2)
    else d=$(run cp2); c=$(run cp1); b=$(run two); a=$(run one); fi
    one+=" $a" two+=" $b" cp1+=" $c" cp2+=" $d"
    ratios+=" $(echo "$b / $a" | bc -l)"
    printf '  round %d/%d, load %s: one %.2fs two %.2fs ratio %.3f; cp one %.2fs cp two %.2fs\n' \
      "$round" "$ROUNDS" "$l" "$a" "$b" "$(echo "$b / $a" | bc -l)" "$c" "$d" >&2
  done
  rm -rf "$card" "$main_dest" "$backup_dest"
  m1=$(median "$one") m2=$(median "$two") c1=$(median "$cp1") c2=$(median "$cp2")
  printf '\ncard %s: %s, %s MiB; %s; median of %s rounds; load (1 min) at round start:%s\n' \
    "$name" "$desc" "$mib" "$setup" "$ROUNDS" "$loads"
  printf '%-28s %8s %9s\n' "run" "seconds" "MiB/s"
  printf '%-28s %8.2f %9.1f\n' "one destination" "$m1" "$(echo "$mib / $m1" | bc -l)"
  printf '%-28s %8.2f %9.1f\n' "two destinations" "$m2" "$(echo "$mib / $m2" | bc -l)"
  printf '%-28s %8.2f %9.1f\n' "cp + sync, one destination" "$c1" "$(echo "$mib / $c1" | bc -l)"
  printf '%-28s %8.2f %9.1f\n' "cp + sync, two destinations" "$c2" "$(echo "$mib / $c2" | bc -l)"
  printf 'ratio two/one: %.3f of the medians, %.3f median per round (range %.3f-%.3f); goal <= 1.2\n' \
    "$(echo "$m2 / $m1" | bc -l)" "$(median "$ratios")" \
    "$(tr ' ' '\n' <<<"$ratios" | grep . | sort -g | head -1)" "$(tr ' ' '\n' <<<"$ratios" | grep . | sort -g | tail -1)"
  printf 'the devices floor (cp two/one): %.3f\n' "$(echo "$c2 / $c1" | bc -l)"
done
