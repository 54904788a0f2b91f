#!/usr/bin/env bash
# Times sackkpr's copies side by side with cp in one run:
#   one file of 1 GiB and 10,000 files of 4 KiB, each kept (-F) and erased (-F^).
# The erase runs compare with copying, syncing and removing the same files.
# Each figure is the median of ROUNDS runs (default 5), the two sides of a comparison taking
# turns. Usage: bench/send_bench.sh [build/sackkpr]
set -euo pipefail
sackkpr=$(realpath "${1:-build/sackkpr}")
# shellcheck source=bench/bench_lib.sh
source "$(dirname "$0")/bench_lib.sh"
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/sackkpr-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/boxes" "$work/small" "$work/cpbox"
printf '[Main]\r\nFileBoxes=%s\r\n' "$work/boxes" >"$work/sack.ini"
box=$work/boxes/024SS01K.00

head -c $((1 << 30)) /dev/urandom >"$work/big.bin"
for i in $(seq -w 1 10000); do head -c 4096 /dev/urandom >"$work/small/f$i.dat"; done
cp -r "$work/small" "$work/small.orig"

clear_boxes() { rm -rf "$work/boxes/"* "$work/cpbox/"*; }
restore_small() { rm -rf "$work/small" && cp -r "$work/small.orig" "$work/small"; }
restore_big() { [ -e "$work/big.bin" ] || cp "$work/big.keep" "$work/big.bin"; }
sack() { "$sackkpr" "-P$work/sack.ini" -A2:5020/52 "$@" >/dev/null; }

echo "== 1 GiB file, default buffer (32000 bytes)" >&2
cp "$work/big.bin" "$work/big.keep"
pair "sackkpr -F big.bin" "sack -F$work/big.bin" \
  "cp big.bin" "cp $work/big.bin $work/cpbox/" clear_boxes
big_keep=$pair_ratio
pair "sackkpr -F^big.bin" "sack -F^$work/big.bin" \
  "copy + sync + remove big.bin" "copy_sync_remove $work/cpbox $work/big.bin" \
  "clear_boxes; restore_big"
big_erase=$pair_ratio
rss_big=$(peak_kib "$sackkpr" "-P$work/sack.ini" -A2:5020/52 "-F$work/big.keep")

echo "== 10,000 files of 4 KiB" >&2
pair "sackkpr -F small/*.dat" "sack -F$work/small/*.dat" \
  "cp small/*" "cp $work/small/* $work/cpbox/" clear_boxes
small_keep=$pair_ratio
pair "sackkpr -F^small/*.dat" "sack -F^$work/small/*.dat" \
  "copy + sync + remove small/*" "copy_sync_remove $work/cpbox $work/small/*" \
  "clear_boxes; restore_small"
small_erase=$pair_ratio
clear_boxes
restore_small
rss_small=$(peak_kib "$sackkpr" "-P$work/sack.ini" -A2:5020/52 "-F$work/small/*.dat")

cat <<REPORT
ratio to the baseline (sackkpr / baseline, medians):
  1 GiB, keep:          $big_keep   (goal 1.05 against cp)
  1 GiB, erase:         $big_erase   (goal 1.05 against copy+sync+remove)
  10,000 x 4 KiB, keep: $small_keep   (goal 0.9 against cp)
  10,000 x 4 KiB, erase: $small_erase  (goal 0.9 against copy+sync+remove)
peak memory: $rss_big KB for the 1 GiB file, $rss_small KB for the 10,000 files
REPORT
