#!/usr/bin/env bash
# End to end with a real mailer: boxes that sackkpr makes are found and sent by binkd.
# Two binkd instances on 127.0.0.1: A (2:5020/52) scans the box root, B (2:5020/77) receives.
# Usage: binkd_test.sh PATH_TO_SACKKPR
set -euo pipefail
sackkpr=$(realpath "$1")
command -v binkd >/dev/null || { echo "binkd is not installed"; exit 1; }

work=$(mktemp -d /tmp/sackkpr-binkd-XXXXXX)
# shellcheck source=binkd_lib.sh
source "$(dirname "$0")/binkd_lib.sh"
port_a=$(free_port)
port_b=$(free_port)

mkdir -p "$work/boxes" "$work/src"
config a 2:5020/52 "$port_a" 2:5020/77 "$port_b" "filebox $work/boxes"
config b 2:5020/77 "$port_b" 2:5020/52 "$port_a"
printf '[Main]\r\nFileBoxes=%s\r\nAddress=2:5020/52\r\n' "$work/boxes" >"$work/sack.ini"

sack() { (cd "$work" && "$sackkpr" "-P$work/sack.ini" "$@") >"$work/sack.out"; }
received() { cmp -s "$1" "$work/b/insecure/$(basename "$1")"; }

# A box made by -A: a file put there by hand goes out when A calls B, whole, and binkd empties
# the box afterwards.
sack -A2:5020/77
check "the box is made" grep -q "Make filebox '024SS02D.00' - Ok." "$work/sack.out"
head -c 200000 /dev/urandom >"$work/src/by-hand.bin"
cp "$work/src/by-hand.bin" "$work/boxes/024SS02D.00/"
serve b
poll a
check "a file in a box that -A made reaches 2:5020/77" received "$work/src/by-hand.bin"
check "binkd empties the box" absent "$work/boxes/024SS02D.00/by-hand.bin"

# -F copies, and with ^ erases the source once the copy is safe in the box.
head -c 300000 /dev/urandom >"$work/src/plain.bin"
head -c 1000 /dev/urandom >"$work/src/erased.bin"
cp "$work/src/erased.bin" "$work/erased.orig"
sack -A2:5020/77 -F"$work/src/plain.bin"
sack -A2:5020/77 -F"^$work/src/erased.bin"
check "-F^ erases the source after its copy" absent "$work/src/erased.bin"
check "the copy is whole before the mailer runs" cmp -s "$work/erased.orig" "$work/boxes/024SS02D.00/erased.bin"
check "no temporary file is left in the box" bash -c "! ls -A '$work/boxes/024SS02D.00' | grep -q '^\.'"
poll a
check "a file sent with -F arrives byte for byte" received "$work/src/plain.bin"
check "a file sent with -F^ arrives byte for byte" cmp -s "$work/erased.orig" "$work/b/insecure/erased.bin"

# -L: a plain line goes out at once; a hold line waits until the destination calls (once a
# session is up, binkd sends both boxes, so the hold box is tried on its own).
head -c 70000 /dev/urandom >"$work/src/listed.bin"
printf '2:5020/77 %s\r\n' "$work/src/listed.bin" >"$work/jobs.lst"
sack -L"$work/jobs.lst"
poll a
check "a file sent by -L reaches 2:5020/77" received "$work/src/listed.bin"
head -c 50000 /dev/urandom >"$work/src/held.bin"
cp "$work/src/held.bin" "$work/held.orig"
printf 'Hold 2:5020/77 ^%s\r\n' "$work/src/held.bin" >"$work/jobs.lst"
sack -L"$work/jobs.lst"
check "the batch makes the hold box" grep -q "Make filebox '024SS02D.00H' - Ok." "$work/sack.out"
poll a
check "a hold box's file waits" absent "$work/b/insecure/held.bin"
check "it waits in the hold box" cmp -s "$work/held.orig" "$work/boxes/024SS02D.00H/held.bin"
serve a
poll b -P 2:5020/52
check "the held file goes out when 2:5020/77 calls" cmp -s "$work/held.orig" "$work/b/insecure/held.bin"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
