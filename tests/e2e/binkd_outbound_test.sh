#!/usr/bin/env bash
# End to end with a real mailer: what sackkpr lists into binkd's Binkley-style outbound, and the
# files it copies into Long and Brake style boxes, are sent by binkd.
# Three binkd instances on 127.0.0.1: A (2:5020/52) owns the outbound and scans a Long box root
# (filebox) and a Brake box root (brakebox); B (2:5020/77) and C (its point 2:5020/77.1) receive.
# Usage: binkd_outbound_test.sh PATH_TO_SACKKPR
set -euo pipefail
sackkpr=$(realpath "$1")
command -v binkd >/dev/null || { echo "binkd is not installed"; exit 1; }
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 1; }

work=$(mktemp -d /tmp/sackkpr-binkd-outb-XXXXXX)
work=$(realpath "$work")
# shellcheck source=binkd_lib.sh
source "$(dirname "$0")/binkd_lib.sh"
port_a=$(free_port)
port_b=$(free_port)
port_c=$(free_port)

out=$work/a/out          # A's outbound, default zone 2
long=$work/long          # Long style box root, binkd's filebox
brake=$work/brake        # Brake style box root, binkd's brakebox
mkdir -p "$work/boxes" "$long" "$brake" "$work/src" "$work/orig"
config a 2:5020/52 "$port_a" 2:5020/77 "$port_b" "filebox $long
brakebox $brake
node 2:5020/77.1@fidonet 127.0.0.1:$port_c -"
config b 2:5020/77 "$port_b" 2:5020/52 "$port_a"
config c 2:5020/77.1 "$port_c" 2:5020/52 "$port_a"

# The configurations of sackkpr: list mode into A's outbound, Long boxes, Brake boxes (default
# domain), Brake boxes with a Domain written in mixed case.
printf '[Main]\r\nFileBoxes=%s\r\nAddress=2:5020/52\r\nOutbound=%s\r\nOutboundZone=2\r\n' \
  "$work/boxes" "$out" >"$work/outb.ini"
printf '[Main]\r\nFileBoxes=%s\r\nAddress=2:5020/52\r\nBoxNames=Long\r\n' "$long" >"$work/long.ini"
printf '[Main]\r\nFileBoxes=%s\r\nAddress=2:5020/52\r\nBoxNames=Brake\r\n' "$brake" >"$work/brake.ini"
printf '[Main]\r\nFileBoxes=%s\r\nAddress=2:5020/52\r\nBoxNames=Brake\r\nDomain=FidoNet\r\n' \
  "$brake" >"$work/brake-domain.ini"

# sack INI ARGS...: one run of sackkpr, bounded in time; its console in sack.out, status in sack_rc.
sack_rc=0
sack() {
  local ini=$1
  shift
  sack_rc=0
  (cd "$work" && timeout 20 "$sackkpr" "-P$work/$ini" "$@") >"$work/sack.out" 2>&1 || sack_rc=$?
}
# source NAME SIZE: a random source file, with a copy of its bytes kept aside in orig/.
source_file() {
  head -c "$2" /dev/urandom >"$work/src/$1"
  cp "$work/src/$1" "$work/orig/$1"
}
at_b() { cmp -s "$work/orig/$1" "$work/b/insecure/$1"; }   # arrived at 2:5020/77, byte for byte
at_c() { cmp -s "$work/orig/$1" "$work/c/insecure/$1"; }   # arrived at 2:5020/77.1
not_at_b() { [ ! -e "$work/b/insecure/$1" ]; }
not_at_c() { [ ! -e "$work/c/insecure/$1" ]; }
kept() { cmp -s "$work/orig/$1" "$work/src/$1"; }
said() { grep -qF -- "$1" "$work/sack.out"; }
not_said() { ! grep -qF -- "$1" "$work/sack.out"; }
status_is() { [ "$sack_rc" -eq "$1" ]; }
# flow_is FILE LINE...: the flow file holds exactly these lines (line ends CR LF or LF).
flow_is() {
  local file=$1
  shift
  [ -f "$file" ] && [ "$(tr -d '\r' <"$file")" = "$(printf '%s\n' "$@")" ]
}
in_box() { cmp -s "$work/orig/$2" "$1/$2"; }

serve b
serve c

# --- List mode into the outbound: a node's .flo, with ^, # and bare lines --------------------
flo=$out/139c004d.flo
source_file erased.bin 150000
source_file truncated.bin 2000
source_file keep.bin 70000
sack outb.ini -T -A2:5020/77 "-F^$work/src/erased.bin"
check "-T with Outbound: exit status 0" status_is 0
check "-T with Outbound reports the flow file" said "Update '$flo'"
check "the report names no busy node" not_said "busy"
check "the .flo holds the ^ line" flow_is "$flo" "^$work/src/erased.bin"
check "sackkpr leaves the node's busy flag behind it removed" absent "$out/139c004d.bsy"
check "no box is made beside the flow file" absent "$work/boxes/024SS02D.00"
check "no Make filebox line for it" not_said "Make filebox '024SS02D.00'"
check "list mode does not touch the source" kept erased.bin
check "a plain destination gets no .hlo" absent "$out/139c004d.hlo"
sack outb.ini -T -A2:5020/77 "-F#$work/src/truncated.bin"
sack outb.ini -T -A2:5020/77 "-F$work/src/keep.bin"
check "further lists are appended to the .flo, # and bare" flow_is "$flo" \
  "^$work/src/erased.bin" "#$work/src/truncated.bin" "$work/src/keep.bin"

# --- The node's busy flag held by somebody else ----------------------------------------------
echo "held by the test" >"$out/139c004d.bsy"
source_file busy.bin 1000
t0=$(date +%s%N)
sack outb.ini -T -A2:5020/77 "-F$work/src/busy.bin"
elapsed_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
check "a busy node: exit status 1" status_is 1
check "a busy node is reported" said "Update '$flo' - Don't update: the node is busy."
check "a busy node's flow file is left alone" flow_is "$flo" \
  "^$work/src/erased.bin" "#$work/src/truncated.bin" "$work/src/keep.bin"
check "sackkpr waits a while for a busy node (${elapsed_ms} ms)" test "$elapsed_ms" -ge 2000
check "a busy flag sackkpr did not make stays" grep -qx "held by the test" "$out/139c004d.bsy"

# A point has its own flag in the .pnt directory: the node's flag does not keep it from the list.
pflo=$out/139c004d.pnt/00000001.flo
source_file point.bin 40000
sack outb.ini -T -A2:5020/77.1 "-F^$work/src/point.bin"
check "-T for a point: exit status 0" status_is 0
check "-T for a point reports the point's flow file" said "Update '$pflo'"
check "the point's .flo holds the ^ line" flow_is "$pflo" "^$work/src/point.bin"
check "the point's busy flag is removed afterwards" absent "$out/139c004d.pnt/00000001.bsy"
check "the node's flag is still the test's" grep -qx "held by the test" "$out/139c004d.bsy"
rm -f "$out/139c004d.bsy"

# Another zone than the default lies in <Outbound>.zzz/, and point numbers are hex digits too
# (both are removed again before binkd runs, as A knows neither destination).
sack outb.ini -T -A26:5020/77 "-F$work/src/keep.bin"
check "another zone reports <Outbound>.01a" said "Update '$out.01a/139c004d.flo'"
check "another zone's .flo lies in <Outbound>.01a" flow_is "$out.01a/139c004d.flo" "$work/src/keep.bin"
rm -rf "$out.01a"
sack outb.ini -T -A2:5020/77.26 "-F$work/src/keep.bin"
check "point 26 has the flow file 0000001a.flo" flow_is "$out/139c004d.pnt/0000001a.flo" "$work/src/keep.bin"
rm -f "$out/139c004d.pnt/0000001a.flo"

# --- Long and Brake boxes, plain, for the node and for the point -----------------------------
source_file long-node.bin 60000
source_file long-point.bin 30000
source_file brake-node.bin 50000
source_file brake-point.bin 20000
sack long.ini -A2:5020/77 "-F$work/src/long-node.bin"
check "a Long box is made" said "Make filebox '2.5020.77.0' - Ok."
check "the Long box holds the copy" in_box "$long/2.5020.77.0" long-node.bin
check "BoxNames=Long makes no short box" absent "$long/024SS02D.00"
sack long.ini -A2:5020/77.1 "-F$work/src/long-point.bin"
check "a point's Long box holds the copy" in_box "$long/2.5020.77.1" long-point.bin
sack brake.ini -A2:5020/77 "-F$work/src/brake-node.bin"
check "a Brake box is made" said "Make filebox 'fidonet.2.5020.77.0.normal' - Ok."
check "the Brake box holds the copy" in_box "$brake/fidonet.2.5020.77.0.normal" brake-node.bin
sack brake-domain.ini -A2:5020/77.1 "-F$work/src/brake-point.bin"
check "a point's Brake box, domain in lower case, holds the copy" \
  in_box "$brake/fidonet.2.5020.77.1.normal" brake-point.bin

# One pass of A sends everything that is not on hold.
poll a
check "a ^ line of the .flo reaches 2:5020/77" at_b erased.bin
check "binkd erases the ^ source" absent "$work/src/erased.bin"
check "a # line of the .flo reaches 2:5020/77" at_b truncated.bin
check "binkd truncates the # source" test -f "$work/src/truncated.bin" -a ! -s "$work/src/truncated.bin"
check "a bare line of the .flo reaches 2:5020/77" at_b keep.bin
check "binkd keeps the bare line's source" kept keep.bin
check "binkd is done with the .flo" absent "$flo"
check "the file that was busy was never listed" not_at_b busy.bin
check "the point's .flo reaches 2:5020/77.1" at_c point.bin
check "binkd erases the point's ^ source" absent "$work/src/point.bin"
check "the Long box reaches 2:5020/77" at_b long-node.bin
check "the point's Long box reaches 2:5020/77.1" at_c long-point.bin
check "the Brake box reaches 2:5020/77" at_b brake-node.bin
check "the point's Brake box reaches 2:5020/77.1" at_c brake-point.bin
check "binkd empties the Long box" absent "$long/2.5020.77.0/long-node.bin"
check "binkd empties the Brake box" absent "$brake/fidonet.2.5020.77.0.normal/brake-node.bin"

# --- On hold: .hlo (from -H and from an H batch line), Long .h and Brake .hold boxes -----------
hlo=$out/139c004d.hlo
source_file held-erased.bin 80000
source_file held-batch.bin 5000
sack outb.ini -T -H -A2:5020/77 "-F^$work/src/held-erased.bin"
check "-T -H: exit status 0" status_is 0
check "-T -H reports the .hlo" said "Update '$hlo'"
check "-T -H writes the ^ line to the .hlo" flow_is "$hlo" "^$work/src/held-erased.bin"
check "-T -H writes no .flo" absent "$flo"
printf 'H 2:5020/77 %s\r\n' "$work/src/held-batch.bin" >"$work/jobs.lst"
sack outb.ini -T "-L$work/jobs.lst"
check "an H batch line in list mode reports the .hlo" said "Update '$hlo'"
check "an H batch line appends to the .hlo" flow_is "$hlo" \
  "^$work/src/held-erased.bin" "$work/src/held-batch.bin"

source_file long-node-hold.bin 25000
source_file long-point-hold.bin 15000
source_file brake-node-hold.bin 35000
source_file brake-point-hold.bin 10000
sack long.ini -H -A2:5020/77 "-F$work/src/long-node-hold.bin"
check "a Long hold box is made" said "Make filebox '2.5020.77.0.h' - Ok."
check "the Long hold box holds the copy" in_box "$long/2.5020.77.0.h" long-node-hold.bin
check "BoxNames=Long makes no short hold box" absent "$long/024SS02D.00H"
sack long.ini -H -A2:5020/77.1 "-F$work/src/long-point-hold.bin"
check "a point's Long hold box holds the copy" in_box "$long/2.5020.77.1.h" long-point-hold.bin
sack brake.ini -H -A2:5020/77 "-F$work/src/brake-node-hold.bin"
check "a Brake hold box is made" said "Make filebox 'fidonet.2.5020.77.0.hold' - Ok."
check "the Brake hold box holds the copy" in_box "$brake/fidonet.2.5020.77.0.hold" brake-node-hold.bin
sack brake.ini -H -A2:5020/77.1 "-F$work/src/brake-point-hold.bin"
check "a point's Brake hold box holds the copy" in_box "$brake/fidonet.2.5020.77.1.hold" brake-point-hold.bin

poll a
check "a .hlo line waits on A's poll" not_at_b held-erased.bin
check "an H batch line waits on A's poll" not_at_b held-batch.bin
check "the .hlo is still there" test -s "$hlo"
check "the held ^ source is still there" kept held-erased.bin
check "a Long hold box waits" not_at_b long-node-hold.bin
check "a point's Long hold box waits" not_at_c long-point-hold.bin
check "a Brake hold box waits" not_at_b brake-node-hold.bin
check "a point's Brake hold box waits" not_at_c brake-point-hold.bin

# The destinations call A: now the held files go.
serve a
poll b -P 2:5020/52
poll c -P 2:5020/52
check "the .hlo's ^ line goes when 2:5020/77 calls" at_b held-erased.bin
check "binkd erases the held ^ source" absent "$work/src/held-erased.bin"
check "the H batch line's file goes when 2:5020/77 calls" at_b held-batch.bin
check "binkd keeps the held bare source" kept held-batch.bin
check "the Long hold box goes when 2:5020/77 calls" at_b long-node-hold.bin
check "the point's Long hold box goes when 2:5020/77.1 calls" at_c long-point-hold.bin
check "the Brake hold box goes when 2:5020/77 calls" at_b brake-node-hold.bin
check "the point's Brake hold box goes when 2:5020/77.1 calls" at_c brake-point-hold.bin

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
