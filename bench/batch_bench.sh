#!/usr/bin/env bash
# Times batches side by side with `xargs cp -t`: a source directory of FILES files of 4 KiB
# (default 10,000), and for each count of LINES (default "100 1000 10000"):
#   -L with one file per line, copied;  -T -L into TOBESENT.$$$;  -T -L into a flow file;
#   -T -F@list with one mask per line;
# then -F of the whole directory, kept (against xargs cp -t) and erased (against copying,
# syncing and removing each file), and the peak memory of -L and -T -L at MEMORY_LINES lines
# (default 100,000; 0 leaves it out). Every line of a batch names the same destination.
# Each figure is the median of ROUNDS paired runs (default 5). BENCH_DIR chooses where the
# files go. Usage: bench/batch_bench.sh [build/sackkpr]
set -euo pipefail
sackkpr=$(realpath "${1:-build/sackkpr}")
# shellcheck source=bench/bench_lib.sh
source "$(dirname "$0")/bench_lib.sh"
files=${FILES:-10000}
lines_list=${LINES:-100 1000 10000}
memory_lines=${MEMORY_LINES:-100000}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/sackkpr-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/out
mkdir -p "$work/boxes" "$work/outb" "$work/cpbox" "$src"
printf '[Main]\r\nFileBoxes=%s\r\n' "$work/boxes" >"$work/box.ini"
printf '[Main]\r\nFileBoxes=%s\r\nOutbound=%s\r\nOutboundZone=2\r\n' \
  "$work/boxes" "$work/outb" >"$work/flow.ini"

head -c $((files * 4096)) /dev/urandom | split -a 6 -d -b 4096 - "$src/f"
cp -r "$src" "$work/out.orig"

# names COUNT: COUNT of the source files by full name, from the first on and round again.
names() {
  ls "$src" | awk -v n="$1" -v d="$src/" '{f[NR] = $0} END {for (i = 0; i < n; i++) print d f[i % NR + 1]}'
}
clear_boxes() { rm -rf "$work/boxes/"* "$work/outb/"* "$work/cpbox/"*; }
restore_src() { rm -rf "$src" && cp -r "$work/out.orig" "$src"; }
# sack CONFIG ARGS...: a run that must do all it was asked.
sack() {
  "$sackkpr" "-P$work/$1.ini" "${@:2}" >/dev/null || { echo "sackkpr $* failed" >&2; return 1; }
}
copy_xargs() { xargs cp -t "$work/cpbox" <"$1"; }

report=()
# case LABEL LINES SACK_ARGS...: one case against xargs cp -t on the files of names.$LINES.
case_against_cp() {
  local label=$1 n=$2
  pair "sackkpr $label" "sack ${*:3}" "xargs cp -t ($n files)" "copy_xargs $work/names.$n" \
    clear_boxes
  report+=("$(printf '  %-28s %7d lines: %6.2fx   %8.1f us a line' "$label" "$n" "$pair_ratio" \
    "$(echo "$pair_seconds * 1000000 / $n" | bc -l)")")
}

for n in $lines_list; do
  echo "== $n lines over $files files" >&2
  names "$n" >"$work/names.$n"
  sed 's/^/2:5020\/52 /' "$work/names.$n" >"$work/jobs.$n"
  case_against_cp "-L, copy" "$n" box "-L$work/jobs.$n"
  case_against_cp "-T -L, TOBESENT.\$\$\$" "$n" box -T "-L$work/jobs.$n"
  case_against_cp "-T -L, flow file" "$n" flow -T "-L$work/jobs.$n"
  case_against_cp "-T -F@list" "$n" box -T -A2:5020/52 "-F@$work/names.$n"
done

echo "== -F of $files files of 4 KiB" >&2
names "$files" >"$work/names.all"
pair "sackkpr -F out/*" "sack box -A2:5020/52 -F$src/*" \
  "xargs cp -t ($files files)" "copy_xargs $work/names.all" clear_boxes
report+=("$(printf '  %-28s %7d files: %6.2fx against xargs cp -t' "-F, kept" "$files" "$pair_ratio")")
pair "sackkpr -F^out/*" "sack box -A2:5020/52 -F^$src/*" \
  "copy + sync + remove ($files files)" "copy_sync_remove $work/cpbox $src/*" \
  "clear_boxes; restore_src"
report+=("$(printf '  %-28s %7d files: %6.2fx against copy, sync and remove' "-F^, erased" \
  "$files" "$pair_ratio")")
restore_src

if ((memory_lines > 0)); then
  echo "== peak memory at $memory_lines lines" >&2
  names "$memory_lines" | sed 's/^/2:5020\/52 /' >"$work/jobs.mem"
  clear_boxes
  copy_kib=$(peak_kib "$sackkpr" "-P$work/box.ini" "-L$work/jobs.mem")
  list_kib=$(peak_kib "$sackkpr" "-P$work/box.ini" -T "-L$work/jobs.mem")
  flow_kib=$(peak_kib "$sackkpr" "-P$work/flow.ini" -T "-L$work/jobs.mem")
  report+=("$(printf '  peak memory at %d lines: -L %d KiB, -T -L %d KiB, -T -L flow file %d KiB' \
    "$memory_lines" "$copy_kib" "$list_kib" "$flow_kib")")
fi

echo "ratio of sackkpr's time to the baseline (medians of $rounds), and its time per line:"
printf '%s\n' "${report[@]}"
