#!/usr/bin/env bash
# End to end with a real mailer: boxes that sackkpr makes are found and sent by binkd.
# Two binkd instances on 127.0.0.1: A (2:5020/52) scans the box root, B (2:5020/77) receives.
# Usage: binkd_test.sh PATH_TO_SACKKPR
set -euo pipefail
sackkpr=$(realpath "$1")
command -v binkd >/dev/null || { echo "binkd is not installed"; exit 1; }

work=$(mktemp -d /tmp/sackkpr-binkd-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
passes=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    passes=$((passes + 1))
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port_a=$(free_port)
port_b=$(free_port)

# config NAME OWN_ADDRESS OWN_PORT PEER_ADDRESS PEER_PORT [EXTRA]
config() {
  local dir=$work/$1
  mkdir -p "$dir"/{out,in,insecure,tmp}
  cat >"$dir/binkd.cfg" <<CFG
domain fidonet $dir/out 2
address $2@fidonet
sysname "$1"
sysop "$1"
location "loopback"
nodeinfo 115200,TCP,BINKP
iport $3
inbound $dir/in
inbound-nonsecure $dir/insecure
temp-inbound $dir/tmp
node $4@fidonet 127.0.0.1:$5 -
log $dir/binkd.log
${6:-}
CFG
}
mkdir -p "$work/boxes" "$work/src"
config a 2:5020/52 "$port_a" 2:5020/77 "$port_b" "filebox $work/boxes"
config b 2:5020/77 "$port_b" 2:5020/52 "$port_a"
printf '[Main]\r\nFileBoxes=%s\r\nAddress=2:5020/52\r\n' "$work/boxes" >"$work/sack.ini"

sack() { (cd "$work" && "$sackkpr" "-P$work/sack.ini" "$@") >"$work/sack.out"; }
# serve NAME: starts a binkd server for NAME and waits until it listens.
serve() {
  binkd -s "$work/$1/binkd.cfg" >"$work/$1/server.out" 2>&1 &
  pids+=($!)
  local port
  port=$(sed -n 's/^iport //p' "$work/$1/binkd.cfg")
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "binkd server $1 did not start"
  return 1
}
# poll NAME [-P ADDRESS]: one outbound pass of NAME's binkd, bounded in time.
poll() {
  local name=$1
  shift
  timeout 30 binkd -p "$@" "$work/$name/binkd.cfg" >>"$work/$name/poll.out" 2>&1 || true
}
received() { cmp -s "$1" "$work/b/insecure/$(basename "$1")"; }
absent() { [ ! -e "$1" ]; }

# A plain box: A calls B, the file arrives whole, and binkd empties the box.
sack -A2:5020/77
check "the box is made" grep -q "Make filebox '024SS02D.00' - Ok." "$work/sack.out"
head -c 200000 /dev/urandom >"$work/boxes/024SS02D.00/plain.bin"
cp "$work/boxes/024SS02D.00/plain.bin" "$work/src/plain.bin"
serve b
poll a
check "a file in a plain box reaches 2:5020/77" received "$work/src/plain.bin"
check "binkd empties the plain box" absent "$work/boxes/024SS02D.00/plain.bin"

# A hold box: nothing goes out until the destination calls.
sack -A2:5020/77 -H
check "the hold box is made" grep -q "Make filebox '024SS02D.00H' - Ok." "$work/sack.out"
head -c 50000 /dev/urandom >"$work/src/held.bin"
cp "$work/src/held.bin" "$work/boxes/024SS02D.00H/held.bin"
poll a
check "a hold box does not make A call" absent "$work/b/insecure/held.bin"
serve a
poll b -P 2:5020/52
check "the held file goes out when 2:5020/77 calls" received "$work/src/held.bin"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
