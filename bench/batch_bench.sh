#!/usr/bin/env bash
# Times copies and batches side by side with the tools a sysop would use instead, each with the
# same guarantee, over a directory of FILES files of 4 KiB (default 10,000):
#   -F 'src/*', kept                        cp -t
#   the same over BIG_FILES files (100,000; 0 leaves it out)
#   -F '^src/*', erased                     cp -t; sync -f; rm (every copy on the disk before
#                                           any source goes)
# and for each count of LINES (default 10,000), lines to DESTS addresses (40), nine in ten with a
# second file (so 10,000 lines make 19,000 copies):
#   -L, copied                              xargs cp -t, once per destination
#   -T -L into TOBESENT.$$$, into flow files, and -T -F@list with one mask a line into one box:
#                                           a writer of the same lines, each list written whole,
#                                           synced and renamed into place, its directory synced
# then the peak memory of -L and -T -L at MEMORY_LINES lines (100,000; 0 leaves it out).
# Each ratio is the median of ROUNDS paired rounds (5), every run into a directory of its own;
# SACK_OPTIONS go to every run of sackkpr. BENCH_DIR chooses where the files go (it needs
# about ROUNDS x 2 x 4 KiB x BIG_FILES); KEEP leaves them there.
# Usage: bench/batch_bench.sh [build/sackkpr]
set -euo pipefail
sackkpr=$(realpath "${1:-build/sackkpr}")
# shellcheck source=bench/bench_lib.sh
source "$(dirname "$0")/bench_lib.sh"
files=${FILES:-10000}
big_files=${BIG_FILES:-100000}
lines_list=${LINES:-10000}
dests=${DESTS:-40}
memory_lines=${MEMORY_LINES:-100000}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/sackkpr-batch-XXXXXX")
# On ext4 without a journal, inodes freed in the last minutes (the writeback interval and more)
# are passed over one by one when new files are made: with KEEP set, the files stay, so that the
# next sitting does not pay for this one's.
[[ -n "${KEEP:-}" ]] || trap 'rm -rf "$work"' EXIT

# make_files DIR COUNT: COUNT files of 4 KiB.
make_files() {
  mkdir -p "$1"
  head -c $(($2 * 4096)) /dev/urandom | split -a 6 -d -b 4096 - "$1/f"
}
make_files "$work/src" "$files"
if ((big_files > 0)); then make_files "$work/bigsrc" "$big_files"; fi

# The configurations of a run: its own box root, and its own outbound.
configure() {
  mkdir -p "$1/boxes" "$1/outb"
  printf '[Main]\r\nFileBoxes=%s\r\n' "$1/boxes" >"$1/box.ini"
  printf '[Main]\r\nFileBoxes=%s\r\nOutbound=%s\r\nOutboundZone=2\r\n' \
    "$1/boxes" "$1/outb" >"$1/flow.ini"
}
# sack DIR CONFIG ARGS...: a run that must do all it was asked.
sack() {
  "$sackkpr" "${sack_options[@]}" "-P$1/$2.ini" "${@:3}" >/dev/null ||
    { echo "sackkpr ${*:2} failed" >&2; return 1; }
}
# cp_all SRC DEST: every file of SRC into DEST, by cp -t (through xargs: the names of 100,000
# files are more than one command line takes).
cp_all() { mkdir -p "$2" && (cd "$1" && ls | xargs cp -t "$2" --); }

echo "== -F of $files files of 4 KiB" >&2
prepare_keep() { configure "$1"; }
sack_keep() { sack "$1" box -A2:5020/52 "-F$2/*"; }
a_keep() { sack_keep "$1" "$work/src"; }
b_keep() { cp_all "$work/src" "$1/cp"; }
pair "sackkpr -F src/*" a_keep "cp -t" b_keep prepare_keep
report "-F, $files files, kept" "$files" file

if ((big_files > 0)); then
  echo "== -F of $big_files files of 4 KiB" >&2
  a_keep_big() { sack_keep "$1" "$work/bigsrc"; }
  b_keep_big() { cp_all "$work/bigsrc" "$1/cp"; }
  pair "sackkpr -F src/*" a_keep_big "cp -t" b_keep_big prepare_keep
  report "-F, $big_files files, kept" "$big_files" file
fi

echo "== -F^ of $files files of 4 KiB" >&2
prepare_erase() { configure "$1" && cp -r "$work/src" "$1/src"; }
a_erase() { sack "$1" box -A2:5020/52 "-F^$1/src/*"; }
b_erase() {
  cp_all "$1/src" "$1/cp" && sync -f "$1/cp" && (cd "$1/src" && ls | xargs rm --)
}
pair "sackkpr -F^src/*" a_erase "cp -t; sync -f; rm" b_erase prepare_erase
report "-F^, $files files, erased" "$files" file

# The lines of a batch of N: line i for address i mod DESTS with file i, and nine in ten with
# file i + FILES/2 + 1 as well, which never meets another file of the same address.
for n in $lines_list; do
  awk -v n="$n" -v files="$files" -v dests="$dests" -v d="$work/src" 'BEGIN {
    for (i = 0; i < n; i++) {
      line = "2:5020/" (100 + i % dests) " " sprintf("%s/f%06d", d, i % files)
      if (i % 10 != 9) line = line " " sprintf("%s/f%06d", d, (i + int(files / 2) + 1) % files)
      print line
    }
  }' >"$work/jobs.$n"
  # The same per destination: its files, and the lines a list gets.
  mkdir -p "$work/by.$n"
  awk -v dir="$work/by.$n" '{for (i = 2; i <= NF; i++) print $i >> (dir "/" substr($1, 8))}' \
    "$work/jobs.$n"
  copies=$(awk '{c += NF - 1} END {print c}' "$work/jobs.$n")

  echo "== -L, $n lines to $dests addresses ($copies copies)" >&2
  a_list() { sack "$1" box "-L$work/jobs.$n"; }
  b_list() {
    local list
    for list in "$work/by.$n"/*; do
      mkdir -p "$1/cp/${list##*/}" && xargs cp -t "$1/cp/${list##*/}" <"$list"
    done
  }
  pair "sackkpr -L" a_list "xargs cp -t" b_list configure
  report "-L, $n lines, $dests addresses" "$copies" copy

  # write_lists DEST_DIR NAME: each list of a destination written whole as DEST_DIR/N/NAME,
  # synced, renamed into place, and its directory synced, as sackkpr updates one.
  write_lists() {
    python3 - "$work/by.$n" "$1" "$2" <<'PY'
import os, sys
src, dest, name = sys.argv[1:]
for node in sorted(os.listdir(src)):
    box = os.path.join(dest, node)
    os.makedirs(box, exist_ok=True)
    with open(os.path.join(src, node), "rb") as f:
        lines = f.read()
    temp = os.path.join(box, "." + name + ".swp")
    with open(temp, "wb") as out:
        out.write(lines)
        os.fsync(out.fileno())
    os.rename(temp, os.path.join(box, name))
    fd = os.open(box, os.O_RDONLY | os.O_DIRECTORY)
    os.fsync(fd)
    os.close(fd)
PY
  }
  echo "== -T -L, $n lines to $dests addresses" >&2
  a_tobesent() { sack "$1" box -T "-L$work/jobs.$n"; }
  a_flow() { sack "$1" flow -T "-L$work/jobs.$n"; }
  b_lists() { write_lists "$1/lists" 'TOBESENT.$$$'; }
  pair "sackkpr -T -L, TOBESENT.\$\$\$" a_tobesent "a writer of the lists" b_lists configure
  report "-T -L, $n lines, TOBESENT.\$\$\$" "$copies" line
  pair "sackkpr -T -L, flow files" a_flow "a writer of the lists" b_lists configure
  report "-T -L, $n lines, flow files" "$copies" line

  echo "== -T -F@list, $n masks into one box" >&2
  awk '{print $2}' "$work/jobs.$n" >"$work/masks.$n"
  a_masks() { sack "$1" box -T -A2:5020/52 "-F@$work/masks.$n"; }
  b_masks() {
    mkdir -p "$1/list" && cp "$work/masks.$n" "$1/list/.TOBESENT.swp" &&
      sync "$1/list/.TOBESENT.swp" && mv "$1/list/.TOBESENT.swp" "$1/list/TOBESENT.\$\$\$" &&
      sync "$1/list"
  }
  pair "sackkpr -T -F@list" a_masks "a writer of the list" b_masks configure
  report "-T -F@list, $n masks" "$n" line
done

print_report
if ((memory_lines > 0)); then
  names=$(ls "$work/src" | sed -n 1p)
  mem=$work/mem
  configure "$mem"
  awk -v n="$memory_lines" -v f="$work/src/$names" -v dests="$dests" \
    'BEGIN {for (i = 0; i < n; i++) print "2:5020/" (100 + i % dests), f}' >"$mem/jobs"
  copy_kib=$(peak_kib "$sackkpr" "${sack_options[@]}" "-P$mem/box.ini" "-L$mem/jobs")
  list_kib=$(peak_kib "$sackkpr" "${sack_options[@]}" "-P$mem/box.ini" -T "-L$mem/jobs")
  flow_kib=$(peak_kib "$sackkpr" "${sack_options[@]}" "-P$mem/flow.ini" -T "-L$mem/jobs")
  printf '  peak memory at %d lines: -L %d KiB, -T -L %d KiB, -T -L flow files %d KiB\n' \
    "$memory_lines" "$copy_kib" "$list_kib" "$flow_kib"
fi
