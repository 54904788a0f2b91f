#!/usr/bin/env bash
# Lifetimes through the real program on a clock that faketime moves day by day: a nightly
# "-M -D7 -L jobs.lst" from Dec 24 on, what -S says about it, what -M says it discards, and an
# older configuration without dates.
set -uo pipefail
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# faketime comes in front of the sanitizer's runtime in a sanitized build.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  "$@" || {
    echo "FAILED: $what"
    failures=$((failures + 1))
  }
}
has() { grep -qF -- "$2" "$1"; }

# on DATE ARGUMENTS...: a run at noon of that day, in the work directory; its output in out.txt.
on() {
  local date=$1
  shift
  (cd "$work" && faketime "$date 12:00:00" "$bin" -P"$work/sack.ini" "$@" >"$work/out.txt" 2>&1)
}
day_after() { date -d "$1 + 1 day" +%F; }

mkdir "$work/boxes"
printf '[Main]\r\nFileBoxes=%s\r\nAddress=2:5020/999\r\nLogFile=%s\r\n' \
  "$work/boxes" "$work/sack.log" >"$work/sack.ini"
box=$work/boxes/024SS01K.00 hold=$work/boxes/024SS0V7.02H

# Dec 24: the uplink's box; Dec 26: a hold box for a point, with a nodelist it never fetches.
printf '2:5020/52\r\n' >"$work/jobs.lst"
on 2026-12-24 -M -D7 -L"$work/jobs.lst"
check "the registration keeps the date as a fourth word" \
  has "$work/sack.ini" "File Box=024SS01K.00 7 24 2026-12-24"
: >"$work/jobs.lst"
on 2026-12-25 -S
check "-S says the date of registration and of expiry" \
  has "$work/out.txt" "registered for 7 days on 2026-12-24, expires on 2027-01-01"
printf 'H 2:5020/999.2\r\n' >"$work/jobs.lst"
on 2026-12-26 -M -D7 -L"$work/jobs.lst"
head -c 50000 /dev/zero >"$hold/NODELIST.358"
: >"$work/jobs.lst"
on 2026-12-27 -S
check "-S counts a box registered later from its own date" \
  has "$work/out.txt" "registered for 7 days on 2026-12-26, expires on 2027-01-03"

# The nightly run: the uplink's box lives through Dec 31, the point's through Jan 2.
day=2026-12-27 gone_box="" gone_hold=""
while [[ $day < 2027-01-09 ]]; do
  on "$day" -M -D7 -L"$work/jobs.lst"
  [[ -z $gone_box && ! -e $box ]] && gone_box=$day
  if [[ -z $gone_hold && ! -e $hold ]]; then
    gone_hold=$day
    cp "$work/out.txt" "$work/removed.txt"
  fi
  day=$(day_after "$day")
done
check "a box registered on Dec 24 for 7 days goes on Jan 1 (gone $gone_box)" \
  test "$gone_box" = 2027-01-01
check "a box registered on Dec 26 for 7 days goes on Jan 3 (gone $gone_hold)" \
  test "$gone_hold" = 2027-01-03
check "-M says for whom and how much it discards" \
  has "$work/removed.txt" "Discarded for 2:5020/999.2: 1 file, 50000 bytes"
check "the log names the file discarded" \
  has "$work/sack.log" "Discarded '$hold/NODELIST.358', 50000 bytes"
on 2027-01-09 -S
check "-S with nothing registered" test "$(grep -c registered "$work/out.txt")" = 0

# An older file: its entries are dated by the first run, and then count in days.
printf '[Main]\r\nFileBoxes=%s\r\n[SackHold keeper]\r\nFile Box=AAAAAAAA.00 40 15\r\nFile Box=BBBBBBBB.00 1 30\r\nFile Box=CCCCCCCC.00 30 1\r\n' \
  "$work/boxes" >"$work/sack.ini"
mkdir "$work/boxes/AAAAAAAA.00" "$work/boxes/BBBBBBBB.00" "$work/boxes/CCCCCCCC.00"
on 2026-12-25 -M -A2:5020/77 -D255
check "an entry of 1 day from the 30th, read on Dec 25, is gone" test ! -e "$work/boxes/BBBBBBBB.00"
check "an entry without a date is given the latest date of its day" \
  has "$work/sack.ini" "File Box=AAAAAAAA.00 40 15 2026-12-15"
on 2026-12-31 -M
check "30 days from Dec 1 last through Dec 31" test -e "$work/boxes/CCCCCCCC.00"
on 2027-01-01 -M
check "and end on Jan 1" test ! -e "$work/boxes/CCCCCCCC.00"
on 2027-01-24 -M
check "40 days from Dec 15 last through Jan 24" test -e "$work/boxes/AAAAAAAA.00"
on 2027-01-25 -M
check "and end on Jan 25" test ! -e "$work/boxes/AAAAAAAA.00"
on 2027-09-06 -M
check "255 days from Dec 25 last through Sep 6" test -e "$work/boxes/024SS02D.00"
on 2027-09-07 -M
check "and end on Sep 7" test ! -e "$work/boxes/024SS02D.00"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "lifetimes: every check passed"
