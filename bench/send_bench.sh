#!/usr/bin/env bash
# Times sackkpr's copies of big files side by side with cp: one file of 1 GiB and 8 of 128 MiB,
# each kept (-F, against cp) and erased (-F^, against cp; sync -f; rm, which has the same
# guarantee: the copy on the disk before the source goes), and the peak memory. The copies of
# many small files are in batch_bench.sh. Each ratio is the median of ROUNDS paired rounds (5),
# every run into a directory of its own; SACK_OPTIONS go to every run of sackkpr. SETS chooses
# the sets ("one eight"); BENCH_DIR where the files go (about ROUNDS x 4 GiB a set, each set's
# runs removed before the next begins).
# Usage: bench/send_bench.sh [build/sackkpr]
set -euo pipefail
sackkpr=$(realpath "${1:-build/sackkpr}")
# shellcheck source=bench/bench_lib.sh
source "$(dirname "$0")/bench_lib.sh"
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/sackkpr-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/one" "$work/src/eight"
head -c $((1 << 30)) /dev/urandom >"$work/src/one/big.bin"
for i in 1 2 3 4 5 6 7 8; do head -c $((128 << 20)) /dev/urandom >"$work/src/eight/part$i.bin"; done

configure() { mkdir -p "$1/boxes" && printf '[Main]\r\nFileBoxes=%s\r\n' "$1/boxes" >"$1/sack.ini"; }
prepare_erase() { configure "$1" && mkdir "$1/src" && cp -r "$work/src/$set" "$1/src/"; }
sack() { "$sackkpr" "${sack_options[@]}" "-P$1/sack.ini" -A2:5020/52 "${@:2}" >/dev/null; }

for set in ${SETS:-one eight}; do
  echo "== $set" >&2
  eval "a_keep() { sack \"\$1\" \"-F$work/src/$set/*\"; }"
  eval "b_keep() { mkdir \"\$1/cp\" && cp -t \"\$1/cp\" $work/src/$set/*; }"
  pair "sackkpr -F" a_keep "cp -t" b_keep configure
  report "-F, $set, kept" 1 run
  eval "a_erase() { sack \"\$1\" \"-F^\$1/src/$set/*\"; }"
  eval "b_erase() { mkdir \"\$1/cp\" && cp -t \"\$1/cp\" \"\$1\"/src/$set/* && sync -f \"\$1/cp\" &&
    rm \"\$1\"/src/$set/*; }"
  pair "sackkpr -F^" a_erase "cp -t; sync -f; rm" b_erase prepare_erase
  report "-F^, $set, erased" 1 run
  rm -rf "$work"/run.*
done
print_report
mkdir "$work/mem" && configure "$work/mem"
echo "  peak memory of -F of 1 GiB: $(peak_kib "$sackkpr" "-P$work/mem/sack.ini" -A2:5020/52 \
  "-F$work/src/one/big.bin") KiB"
