#!/usr/bin/env bash
# Times sackkpr's copies side by side with cp in one run:
#   one file of 1 GiB and 10,000 files of 4 KiB, each kept (-F) and erased (-F^).
# The erase runs compare with copying, syncing and removing the same files.
# Each figure is the median of ROUNDS runs (default 5), the two sides of a comparison taking
# turns. Usage: bench/send_bench.sh [build/sackkpr]
set -euo pipefail
sackkpr=$(realpath "${1:-build/sackkpr}")
rounds=${ROUNDS:-5}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/sackkpr-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/boxes" "$work/small" "$work/cpbox"
printf '[Main]\r\nFileBoxes=%s\r\n' "$work/boxes" >"$work/sack.ini"
box=$work/boxes/024SS01K.00

head -c $((1 << 30)) /dev/urandom >"$work/big.bin"
for i in $(seq -w 1 10000); do head -c 4096 /dev/urandom >"$work/small/f$i.dat"; done
cp -r "$work/small" "$work/small.orig"

now() { date +%s.%N; }
# timed PREPARE COMMAND: the wall time of COMMAND, with PREPARE run untimed before it.
timed() {
  eval "$1"
  sync
  local start end
  start=$(now)
  eval "$2"
  end=$(now)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# pair LABEL_A COMMAND_A LABEL_B COMMAND_B PREPARE: both commands in every round, taking turns
# at going first (the disk's speed drifts during a run), and the ratio of their medians.
pair() {
  local ta=() tb=() r
  for r in $(seq "$rounds"); do
    if ((r % 2)); then
      ta+=("$(timed "$5" "$2")")
      tb+=("$(timed "$5" "$4")")
    else
      tb+=("$(timed "$5" "$4")")
      ta+=("$(timed "$5" "$2")")
    fi
  done
  local ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  printf '%-44s %8.3f s (median of %d: %s)\n' "$1" "$ma" "$rounds" "${ta[*]}" >&2
  printf '%-44s %8.3f s (median of %d: %s)\n' "$3" "$mb" "$rounds" "${tb[*]}" >&2
  echo "scale=2; $ma / $mb" | bc -l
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

echo "== 1 GiB file, default buffer (32000 bytes)" >&2
cp "$work/big.bin" "$work/big.keep"
big_keep=$(pair "sackkpr -F big.bin" "sack -F$work/big.bin" \
  "cp big.bin" "cp $work/big.bin $work/cpbox/" clear_boxes)
big_erase=$(pair "sackkpr -F^big.bin" "sack -F^$work/big.bin" \
  "copy + sync + remove big.bin" "copy_sync_remove $work/cpbox $work/big.bin" \
  "clear_boxes; restore_big")
rss_big=$( { /usr/bin/time -f %M "$sackkpr" "-P$work/sack.ini" -A2:5020/52 "-F$work/big.keep" >/dev/null; } 2>&1 )

echo "== 10,000 files of 4 KiB" >&2
small_keep=$(pair "sackkpr -F small/*.dat" "sack -F$work/small/*.dat" \
  "cp small/*" "cp $work/small/* $work/cpbox/" clear_boxes)
small_erase=$(pair "sackkpr -F^small/*.dat" "sack -F^$work/small/*.dat" \
  "copy + sync + remove small/*" "copy_sync_remove $work/cpbox $work/small/*" \
  "clear_boxes; restore_small")
clear_boxes
restore_small
rss_small=$( { /usr/bin/time -f %M "$sackkpr" "-P$work/sack.ini" -A2:5020/52 "-F$work/small/*.dat" >/dev/null; } 2>&1 )

cat <<REPORT
ratio to the baseline (sackkpr / baseline, medians):
  1 GiB, keep:          $big_keep   (goal 1.05 against cp)
  1 GiB, erase:         $big_erase   (goal 1.05 against copy+sync+remove)
  10,000 x 4 KiB, keep: $small_keep   (goal 0.9 against cp)
  10,000 x 4 KiB, erase: $small_erase  (goal 0.9 against copy+sync+remove)
peak memory: $rss_big KB for the 1 GiB file, $rss_small KB for the 10,000 files
REPORT
