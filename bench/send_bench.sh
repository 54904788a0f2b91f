#!/usr/bin/env bash
# Times sackkpr's copies side by side with cp in one run:
#   one file of 1 GiB and 10,000 files of 4 KiB, each kept (-F) and erased (-F^).
# The erase runs compare with copying, syncing and removing the same files.
# Each figure is the best of ROUNDS runs (default 3). Usage: bench/send_bench.sh [build/sackkpr]
set -euo pipefail
sackkpr=$(realpath "${1:-build/sackkpr}")
rounds=${ROUNDS:-3}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/sackkpr-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/boxes" "$work/small" "$work/cpbox"
printf '[Main]\r\nFileBoxes=%s\r\n' "$work/boxes" >"$work/sack.ini"
box=$work/boxes/024SS01K.00

head -c $((1 << 30)) /dev/urandom >"$work/big.bin"
for i in $(seq -w 1 10000); do head -c 4096 /dev/urandom >"$work/small/f$i.dat"; done
cp -r "$work/small" "$work/small.orig"

now() { date +%s.%N; }
# best LABEL PREPARE COMMAND: the best wall time of COMMAND, PREPARE run untimed before each.
best() {
  local label=$1 prepare=$2 command=$3 fastest="" start end t
  for _ in $(seq "$rounds"); do
    eval "$prepare"
    sync
    start=$(now)
    eval "$command"
    end=$(now)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$fastest" ] || (($(echo "$t < $fastest" | bc -l))); then fastest=$t; fi
  done
  printf '%-44s %8.3f s\n' "$label" "$fastest" >&2
  echo "$fastest"
}
clear_boxes() { rm -rf "$work/boxes/"* "$work/cpbox/"*; }
restore_small() { rm -rf "$work/small" && cp -r "$work/small.orig" "$work/small"; }
restore_big() { [ -e "$work/big.bin" ] || cp "$work/big.keep" "$work/big.bin"; }
sack() { "$sackkpr" "-P$work/sack.ini" -A2:5020/52 "$@" >/dev/null; }
# The erase baseline: copy, fsync and remove each file, in one process.
copy_sync_remove() {
  python3 - "$@" <<'PY'
import os, shutil, sys
dest = sys.argv[1]
for src in sys.argv[2:]:
    target = os.path.join(dest, os.path.basename(src))
    with open(src, "rb") as i, open(target, "wb") as o:
        shutil.copyfileobj(i, o, 131072)
        o.flush()
        os.fsync(o.fileno())
    os.remove(src)
PY
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }

echo "== 1 GiB file, default buffer (32000 bytes)" >&2
cp "$work/big.bin" "$work/big.keep"
s=$(best "sackkpr -F big.bin" clear_boxes "sack -F$work/big.bin")
c=$(best "cp big.bin" clear_boxes "cp $work/big.bin $work/cpbox/")
big_keep=$(ratio "$s" "$c")
s=$(best "sackkpr -F^big.bin" "clear_boxes; restore_big" "sack -F^$work/big.bin")
c=$(best "copy + sync + remove big.bin" "clear_boxes; restore_big" \
  "copy_sync_remove $work/cpbox $work/big.bin")
big_erase=$(ratio "$s" "$c")
rss_big=$( { /usr/bin/time -f %M "$sackkpr" "-P$work/sack.ini" -A2:5020/52 "-F$work/big.keep" >/dev/null; } 2>&1 )

echo "== 10,000 files of 4 KiB" >&2
s=$(best "sackkpr -F small/*.dat" clear_boxes "sack -F$work/small/*.dat")
c=$(best "cp small/*" clear_boxes "cp $work/small/* $work/cpbox/")
small_keep=$(ratio "$s" "$c")
s=$(best "sackkpr -F^small/*.dat" "clear_boxes; restore_small" "sack -F^$work/small/*.dat")
c=$(best "copy + sync + remove small/*" "clear_boxes; restore_small" \
  "copy_sync_remove $work/cpbox $work/small/*")
small_erase=$(ratio "$s" "$c")
clear_boxes
restore_small
rss_small=$( { /usr/bin/time -f %M "$sackkpr" "-P$work/sack.ini" -A2:5020/52 "-F$work/small/*.dat" >/dev/null; } 2>&1 )

cat <<REPORT
ratio to the baseline (sackkpr / baseline):
  1 GiB, keep:          $big_keep   (target 2.0 against cp)
  1 GiB, erase:         $big_erase   (target 1.5 against copy+sync+remove)
  10,000 x 4 KiB, keep: $small_keep   (target 1.5 against cp)
  10,000 x 4 KiB, erase: $small_erase  (target 1.5 against copy+sync+remove)
peak memory: $rss_big KB for the 1 GiB file, $rss_small KB for the 10,000 files
REPORT
