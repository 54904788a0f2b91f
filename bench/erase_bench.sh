#!/usr/bin/env bash
# Times -F '^src/*' over FILES files of 4 KiB (default 10,000) in paired rounds against
# cp -t; sync -f; rm, or, with a second binary given, against that binary's own -F^.
# SACK_OPTIONS go to every run of sackkpr; BENCH_DIR chooses where the files go.
# Usage: bench/erase_bench.sh [build/sackkpr [other/sackkpr]]
set -euo pipefail
sackkpr=$(realpath "${1:-build/sackkpr}")
other=${2:+$(realpath "$2")}
# shellcheck source=bench/bench_lib.sh
source "$(dirname "$0")/bench_lib.sh"
files=${FILES:-10000}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/sackkpr-erase-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
head -c $((files * 4096)) /dev/urandom | split -a 6 -d -b 4096 - "$work/src/f"

prepare() {
  mkdir -p "$1/boxes" && cp -r "$work/src" "$1/src" &&
    printf '[Main]\r\nFileBoxes=%s\r\n' "$1/boxes" >"$1/box.ini"
}
erase_with() {
  "$1" "${sack_options[@]}" "-P$2/box.ini" -A2:5020/52 "-F^$2/src/*" >/dev/null ||
    { echo "$1 failed" >&2; return 1; }
}
a_erase() { erase_with "$sackkpr" "$1"; }
b_erase() {
  if [[ -n $other ]]; then
    erase_with "$other" "$1"
  else
    mkdir -p "$1/cp" && (cd "$1/src" && ls | xargs cp -t "$1/cp" --) && sync -f "$1/cp" &&
      (cd "$1/src" && ls | xargs rm --)
  fi
}
pair "sackkpr -F^src/*" a_erase "${other:-cp -t; sync -f; rm}" b_erase prepare
report "-F^, $files files, erased" "$files" file
print_report
