#!/usr/bin/env bash
# The manual page renders without a warning, with groff and with man, and documents what the
# program has: its version, every option of its usage text, the keys, and the sections.
# Usage: manpage_test.sh PATH_TO_SACKKPR
source "$(dirname "$0")/lib.sh"
program=$1
page=$(dirname "$program")/sackkpr.1  # made from doc/sackkpr.1.in by the build
export LC_ALL=C.UTF-8

groff_out=$(groff -man -ww -z "$page" 2>&1) && groff_status=0 || groff_status=$?
check "groff -man -ww -z exits with 0, not $groff_status" test "$groff_status" -eq 0
check "groff -man -ww -z says nothing: $groff_out" test -z "$groff_out"

status=0
MANWIDTH=80 PAGER=cat MANROFFOPT=-ww man -l "$page" >"$work/page" 2>"$work/errors" || status=$?
check "man -l exits with 0, not $status" test "$status" -eq 0
check "man -l says nothing on stderr: $(cat "$work/errors")" test ! -s "$work/errors"
check "man -l keeps to 80 columns" test "$(wc -L <"$work/page")" -le 80
for section in NAME SYNOPSIS DESCRIPTION OPTIONS CONFIGURATION 'BOX NAMES' BINKD FILES \
  'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
  check "section $section" grep -qx "$section" "$work/page"
done

# The version in the page's header is the program's.
version=$("$program" --version | sed -n 1p)
check "the header names $version" grep -q "^\.TH SACKKPR 1 .*\"$version\"" "$page"
# Every option that --help lists has an entry of its own under OPTIONS.
options=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/page")
letters=$("$program" --help | grep -oE '^  -[A-Za-z]' | cut -c4 | sort -u)
check "--help lists options" test "$(wc -w <<<"$letters")" -ge 10
for letter in $letters --help --version --quiet; do
  [ "${#letter}" -eq 1 ] && letter=-$letter
  check "an entry for $letter" grep -qE "^       (-[a-z], )?$letter([a-z]+)?( |,|$)" <<<"$options"
done
for key in FileBoxes CopyBuffer Address Registry LogFile BoxNames Domain Outbound OutboundZone \
  'File Box'; do
  check "key $key" grep -qE "^       \[[A-Za-z ]+\] $key$" "$work/page"
done
# The files, and the three ways binkd reads what the program makes.
for text in '024SS01K.00' 'filebox /var/spool/ftn/boxes' 'brakebox /var/spool/ftn/boxes' \
  'domain fidonet /var/spool/ftn/outb 2' '/etc/ftn/sackkpr.ini' '/var/lib/sackkpr/registry.ini' \
  '/var/log/sackkpr/sackkpr.log' 'outbound/139c0034.flo' 'outbound/139c0034.bsy' \
  'box/TOBESENT.$$$' 'sudo -u ftn sackkpr' 'systemctl enable --now sackkpr.timer' \
  '15 3 * * * /usr/bin/sackkpr -q -M'; do
  check "the page shows $text" grep -qF -- "$text" "$work/page"
done
check "the synopsis shows -S" bash -c "sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' '$work/page' | grep -q '\[-S\]'"
finish
