#!/usr/bin/env bash
# End to end with a real mailer in two networks: a local binkd L with the domains fidonet (zone 2,
# and a node in zone 3) and fsxnet (zone 21), an alias and a node with a box of its own; uplink A
# (2:5020/1, 3:1/1 and 2:5020/9 of fidonet) and uplink B (21:1/100 of fsxnet). What sackkpr makes
# through Binkd, in every flavour, arrives at the right uplink byte for byte; the same
# configuration as Outbound lines gives the same flow files; --poll makes L call; a hold file
# waits for the uplink's call; -S shows each network's files in its domain.
# With "ftn", L runs as binkd's user ftn, as Debian runs it, on a spool and box roots of ftn's,
# and sackkpr as root beside it.
# Usage: binkd_networks_test.sh PATH_TO_SACKKPR [ftn]
set -euo pipefail
sackkpr=$(realpath "$1")
as_ftn=${2:-}
command -v binkd >/dev/null || { echo "binkd is not installed"; exit 1; }
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 1; }
if [ -n "$as_ftn" ] && { [ "$(id -u)" -ne 0 ] || ! id ftn >/dev/null 2>&1; }; then
  echo "SKIPPED: needs root and binkd's user ftn"
  exit 77
fi

umask 022
work=$(mktemp -d /tmp/sackkpr-binkd-nets-XXXXXX)
work=$(realpath "$work")
chmod 0755 "$work"
# shellcheck source=binkd_lib.sh
source "$(dirname "$0")/binkd_lib.sh"
port_l=$(free_port)
port_a=$(free_port)
port_b=$(free_port)

l=$work/l
mkdir -p "$l"/{outb,fsxnet,in,insecure,tmp} "$work/boxes" "$work/brake" "$work/obox" "$work/src"
if [ -n "$as_ftn" ]; then
  binkd_user[l]=ftn
  chown -R ftn:ftn "$l" "$work/boxes" "$work/brake" "$work/obox"
  chmod 2775 "$work/boxes" "$work/brake"
fi
cat >"$l/binkd.cfg" <<CFG
domain fidonet $l/outb 2
domain Fido alias-for fidonet
domain fsxnet $l/fsxnet 21   # fsxNet
address 2:5020/52@fidonet 21:1/101
sysname "l"
sysop "l"
location "loopback"
nodeinfo 115200,TCP,BINKP
iport $port_l
inbound $l/in
inbound-nonsecure $l/insecure
temp-inbound $l/tmp
filebox $work/boxes
brakebox $work/brake
log $l/binkd.log
include $l/nodes.inc
CFG
cat >"$l/nodes.inc" <<CFG
node 2:5020/1@fido 127.0.0.1:$port_a -
node 3:1/1@fidonet 127.0.0.1:$port_a -
node 2:5020/9@fidonet 127.0.0.1:$port_a - - $work/obox
node 21:1/100@fsxnet 127.0.0.1:$port_b -
CFG
uplink() {  # uplink NAME DOMAIN ZONE ADDRESSES PORT PEER
  local dir=$work/$1
  mkdir -p "$dir"/{out,in,insecure,tmp}
  cat >"$dir/binkd.cfg" <<CFG
domain $2 $dir/out $3
address $4
sysname "$1"
sysop "$1"
location "loopback"
nodeinfo 115200,TCP,BINKP
iport $5
inbound $dir/in
inbound-nonsecure $dir/insecure
temp-inbound $dir/tmp
node $6@$2 127.0.0.1:$port_l -
log $dir/binkd.log
CFG
}
uplink a fidonet 2 "2:5020/1@fidonet 3:1/1@fidonet 2:5020/9@fidonet" "$port_a" 2:5020/52
uplink b fsxnet 21 "21:1/100@fsxnet" "$port_b" 21:1/101

printf '[Main]\r\nBinkd=%s\r\n' "$l/binkd.cfg" >"$work/binkd.ini"
printf '[Main]\r\nBinkd=%s\r\nBoxNames=Brake\r\n' "$l/binkd.cfg" >"$work/brake.ini"
printf '[Main]\r\nFileBoxes=%s\r\nAddress=2:5020/52\r\nAddress=21:1/101\r\nOutbound=fidonet %s 2\r\nOutbound=fsxnet %s 21\r\n' \
  "$work/boxes" "$l/outb" "$l/fsxnet" >"$work/outbound.ini"
for n in 1 2 3 4 5 6 7 8 9 10 11 12 13; do head -c $((1000 * n + 7)) /dev/urandom >"$work/src/F$n.BIN"; done

sack_rc=0
sack() {  # sack INI ARGS...
  local ini=$1
  shift
  sack_rc=0
  timeout 30 "$sackkpr" -q -P"$work/$ini" "$@" >"$work/sack.out" 2>&1 || sack_rc=$?
}
listing() { (cd "$l" && find outb* fsxnet* -type f | sort | while read -r f; do echo "$f: $(cat "$f")"; done); }

# The -T sends, through Outbound lines and then through Binkd: the same flow files.
send_listed() {
  sack "$1" -T -A21:1/100@fsxnet --flavour=crash -F"$work/src/F1.BIN"
  check "-T to fsxnet exits with 0: $(cat "$work/sack.out")" test "$sack_rc" -eq 0
  sack "$1" -T -A3:1/1 --flavour=d -F"$work/src/F2.BIN"
  check "-T to zone 3 exits with 0: $(cat "$work/sack.out")" test "$sack_rc" -eq 0
  sack "$1" -T -A2:5020/1 --flavour=Immediate -F"$work/src/F3.BIN"
  check "-T immediate exits with 0: $(cat "$work/sack.out")" test "$sack_rc" -eq 0
  sack "$1" -T -A21:1/100 --flavour=normal -F"$work/src/F7.BIN"
  check "-T normal exits with 0: $(cat "$work/sack.out")" test "$sack_rc" -eq 0
}
send_listed outbound.ini
through_outbound=$(listing)
rm -rf "$l"/outb/* "$l"/outb.* "$l"/fsxnet/*
send_listed binkd.ini
through_binkd=$(listing)
check "the same flow files both ways: $through_binkd | $through_outbound" \
  test "$through_binkd" = "$through_outbound"
check "fsxnet's crash flow file" test -f "$l/fsxnet/00010064.clo"
check "zone 3 beside fidonet's outbound" test -f "$l/outb.003/00010001.dlo"
check "an immediate flow file" test -f "$l/outb/139c0001.ilo"
check "fsxnet's normal flow file" test -f "$l/fsxnet/00010064.flo"
check "nothing of fsxnet under fidonet's outbound" absent "$l/outb.015"

# A box through the alias, the node's own box, and a domain nobody knows.
sack binkd.ini -A2:5020/1@FIDO -F"$work/src/F4.BIN"
check "a box for the alias: $(cat "$work/sack.out")" test -f "$work/boxes/024SS001.00/F4.BIN"
sack binkd.ini -A2:5020/9 -F"$work/src/F5.BIN"
check "the node's own box: $(cat "$work/sack.out")" test -f "$work/obox/F5.BIN"
sack binkd.ini -T -A2:5020/52@othernet -F"$work/src/F1.BIN"
check "an unknown domain exits with 1" test "$sack_rc" -eq 1
check "an unknown domain is said" grep -q "no domain line names 'othernet'" "$work/sack.out"
# Brake boxes in every flavour that calls, each under its network's main name.
brake_send() {  # brake_send ADDRESS FLAVOUR FILE BOX
  sack brake.ini "-A$1" "--flavour=$2" -F"$work/src/$3"
  check "a Brake $2 box: $(cat "$work/sack.out")" test -f "$work/brake/$4/$3"
}
brake_send 2:5020/1@fido normal F8.BIN fidonet.2.5020.1.0.normal
brake_send 3:1/1 crash F9.BIN fidonet.3.1.1.0.crash
brake_send 21:1/100 direct F10.BIN fsxnet.21.1.100.0.direct
brake_send 21:1/100@FSXNET i F11.BIN fsxnet.21.1.100.0.immediate

# -S names each file in its network.
sack binkd.ini -S
shown=$(cat "$work/sack.out")
for line in "21:1/100.0@fsxnet crash flow file '$l/fsxnet/00010064.clo': 1 file" \
  "3:1/1.0@fidonet direct flow file '$l/outb.003/00010001.dlo': 1 file" \
  "2:5020/9.0@fidonet plain box '$work/obox': 1 file" \
  "2:5020/1.0@fidonet plain box '024SS001.00': 1 file"; do
  check "-S shows $line: $shown" grep -qF "$line" "$work/sack.out"
done
sack brake.ini -S
check "-S of Brake boxes in their domains: $(cat "$work/sack.out")" grep -qF \
  "21:1/100.0@fsxnet direct box 'fsxnet.21.1.100.0.direct': 1 file" "$work/sack.out"

serve a
serve b
# L calls every node at once, and A refuses a second session while one is up (its AKAs are one
# system): a few passes bring everything.
# What L has still to send: flow files that call, and the files of boxes (binkd unlinks what it
# sent from a box).
pending() {
  find "$l"/outb* "$l"/fsxnet -name '*.?lo' ! -name '*.hlo'
  find "$work/boxes" "$work/brake" "$work/obox" -type f
}
for _ in 1 2 3 4 5 6 7 8; do
  poll l
  [ -z "$(pending)" ] && break
done
for n in 2 3 4 5 8 9; do
  check "F$n arrives at A byte for byte" cmp -s "$work/src/F$n.BIN" "$work/a/insecure/F$n.BIN"
done
for n in 1 7 10 11; do
  check "F$n arrives at B byte for byte" cmp -s "$work/src/F$n.BIN" "$work/b/insecure/F$n.BIN"
  check "F$n never reaches A" absent "$work/a/insecure/F$n.BIN"
done
check "binkd emptied the Brake boxes it sent" \
  test -z "$(find "$work/brake" -type f)"

# A poll: an empty crash flow file that binkd calls for and removes.
sack binkd.ini -A21:1/100 --poll
check "--poll exits with 0: $(cat "$work/sack.out")" test "$sack_rc" -eq 0
check "--poll made an empty .clo" test -f "$l/fsxnet/00010064.clo" -a ! -s "$l/fsxnet/00010064.clo"
sessions_before=$(grep -c 'done (to 21:1/100' "$l/binkd.log" || true)
poll l
check "binkd called 21:1/100 for the poll" \
  test "$(grep -c 'done (to 21:1/100' "$l/binkd.log" || true)" -gt "$sessions_before"
check "binkd removed the poll" absent "$l/fsxnet/00010064.clo"

# Hold files, listed and in boxes, wait until the uplink calls.
sack binkd.ini -T -A2:5020/1 -H -F"$work/src/F6.BIN"
check "a hold flow file" test -f "$l/outb/139c0001.hlo"
sack binkd.ini -A2:5020/1 -H -F"$work/src/F12.BIN"
check "a hold box: $(cat "$work/sack.out")" test -f "$work/boxes/024SS001.00H/F12.BIN"
sack brake.ini -A2:5020/1 --flavour=HOLD -F"$work/src/F13.BIN"
check "a Brake hold box" test -f "$work/brake/fidonet.2.5020.1.0.hold/F13.BIN"
poll l
for n in 6 12 13; do
  check "the hold file F$n is not sent by L's pass" absent "$work/a/insecure/F$n.BIN"
done
serve l
poll a -P 2:5020/52
for n in 6 12 13; do
  check "the hold file F$n arrives once A calls" \
    cmp -s "$work/src/F$n.BIN" "$work/a/insecure/F$n.BIN"
done

echo "$passes checks passed, $failures failed"
[ "$failures" -eq 0 ]
