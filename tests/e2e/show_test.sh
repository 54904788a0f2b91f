#!/usr/bin/env bash
# -S through the real program on trees of boxes and an outbound: its lines, its JSON document
# parsed back, --older-than on a clock that faketime moves on, and that a look writes nothing.
set -uo pipefail
bin=$(realpath "$1")
work=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT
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
# json PYTHON-EXPRESSION: true when it holds of the document `d` in json.txt.
json() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if eval(sys.argv[2]) else 1)' "$work/json.txt" "$1"; }
# run [faketime-offset] ARGUMENTS...: out.txt, err.txt and the exit status in status.
run() {
  local offset=
  if [[ $1 == +* ]]; then
    offset=$1
    shift
  fi
  if [[ -n $offset ]]; then
    faketime -f "$offset" "$bin" -P"$work/sack.ini" "$@" >"$work/out.txt" 2>"$work/err.txt"
  else
    "$bin" -P"$work/sack.ini" "$@" >"$work/out.txt" 2>"$work/err.txt"
  fi
  status=$?
}

boxes=$work/boxes outb=$work/outb
mkdir "$boxes" "$outb"
printf '[Main]\r\nFileBoxes=%s\r\nOutbound=%s\r\nOutboundZone=2\r\nAddress=2:5020/999\r\nLogFile=%s\r\n[SackHold keeper]\r\nFile Box=024SS01K.00 7 1\r\n' \
  "$boxes" "$outb" "$work/sack.log" >"$work/sack.ini"
cp "$work/sack.ini" "$work/before.ini"

# Nothing anywhere: one line that says so, also in the document.
run -S
check "nothing waits, in one line" has "$work/out.txt" "■ Nothing waits"
run -S --json
cp "$work/out.txt" "$work/json.txt"
check "an empty document" json 'd["items"] == [] and d["totals"] == {"items": 0, "nodes": 0, "files": 0, "bytes": 0}'

# Every kind: boxes of three styles, flow files, packets, a request, a live and a stale flag,
# a last call, names of no address, one with a line end and one of no UTF-8.
mkdir "$boxes/024SS01K.00" "$boxes/fidonet.2.5020.52.0.crash" "$boxes/2.5020.77.0.h" \
  "$boxes/junk" "$boxes/bad"$'\n'"name" "$boxes/caf"$'\xe9'
head -c 1000 /dev/zero >"$boxes/024SS01K.00/NODELIST.Z"
head -c 24 /dev/zero >"$boxes/fidonet.2.5020.52.0.crash/A.PKT"
printf '^%s\n' "$boxes/024SS01K.00/NODELIST.Z" >"$outb/139c0034.hlo"
head -c 300 /dev/zero >"$outb/139c0034.cut"
printf 'FILES\n' >"$outb/139c004d.req"
printf '%s\n' $$ >"$outb/139c0034.bsy"
printf '999999999\n' >"$outb/139c004d.bsy"
touch -d '-2 hours' "$outb/139c004d.bsy"
printf '\x01\x00\x02\x00\x12connection refused' >"$outb/139c0034.try"
run -S
check "-S ends well" test "$status" = 0
for line in \
  "■ 2:5020/52.0 plain box '024SS01K.00': 1 file, 1000 bytes, the oldest 0 min old; registered for 7 days on" \
  "■ 2:5020/52.0 crash box 'fidonet.2.5020.52.0.crash': 1 file, 24 bytes, the oldest 0 min old" \
  "■ 2:5020/52.0 hold flow file '$outb/139c0034.hlo': 1 file, 1000 bytes, the oldest 0 min old" \
  "■ 2:5020/52.0 crash mail packet '$outb/139c0034.cut': 1 file, 300 bytes, the oldest 0 min old" \
  "■ 2:5020/52.0 busy flag '$outb/139c0034.bsy': held by process $$, 0 min old" \
  "■ 2:5020/52.0 last call '$outb/139c0034.try': connection refused" \
  "■ 2:5020/77.0 hold box '2.5020.77.0.h': empty" \
  "■ 2:5020/77.0 plain file request '$outb/139c004d.req': 1 file, 6 bytes, the oldest 0 min old; asks for 1 file" \
  "■ 2:5020/77.0 busy flag '$outb/139c004d.bsy': stale, process 999999999 is gone, 2 h old" \
  "■ 'bad?name': no box, its name stands for no address" \
  "■ 'junk': no box, its name stands for no address" \
  "■ Waiting: 2 nodes, 5 files, 2330 bytes"; do
  check "-S shows: $line" has "$work/out.txt" "$line"
done
run -S --json
cp "$work/out.txt" "$work/json.txt"
check "--json prints the document alone" python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$work/json.txt"
check "--json prints nothing on standard error" test ! -s "$work/err.txt"
check "no banner beside the document" test "$(head -c 1 "$work/json.txt")" = "{"
check "every item, by kind" json '[i["kind"] for i in d["items"]] == ["box", "box", "packet", "flow", "request", "box", "box", "box", "box"]'
check "the address with its domain" json 'd["items"][0]["address"] == "2:5020/52.0@fidonet"'
check "style and flavour" json '(d["items"][1]["style"], d["items"][1]["flavour"]) == ("brake", "crash")'
check "the registration" json 'd["items"][0]["registered"] is not None and d["items"][0]["lifetime_days"] == 7 and d["items"][0]["expires"] is not None'
check "the live flag on the node's items" json 'd["items"][3]["busy"]["state"] == "live" and d["items"][3]["busy"]["pid"] == '$$
check "the stale flag" json 'd["items"][4]["busy"]["state"] == "stale" and d["items"][4]["busy"]["age_seconds"] >= 7000'
check "the last call" json 'd["items"][2]["last_call"]["text"] == "connection refused" and d["items"][2]["last_call"]["calls_failed"] == 2'
check "the request asks" json 'd["items"][4]["asked"] == ["FILES"]'
check "a line end in a name is kept" json 'any(i["path"].endswith("/bad\nname") for i in d["items"])'
check "a name of no UTF-8 is escaped, with its bytes" json 'any(i["path"].endswith("/caf\ufffd") and i["path_hex"].endswith("636166e9") for i in d["items"])'
check "times in UTC" json 'd["items"][0]["oldest"].endswith("Z") and d["items"][0]["age_seconds"] < 60'
check "the totals" json 'd["totals"] == {"items": 9, "nodes": 2, "files": 5, "bytes": 2330}'
check "the nodes" json '[n["address"] for n in d["nodes"]] == ["2:5020/52.0@fidonet", "2:5020/77.0@fidonet"]'

# One node: every flavour and kind of it, nothing of another.
run -S -A2:5020/77 --json
cp "$work/out.txt" "$work/json.txt"
check "-A selects one node" json '{i["path"].rsplit("/", 1)[1] for i in d["items"]} == {"2.5020.77.0.h", "139c004d.req"} and d["address"] == "2:5020/77.0"'
check "-S -A makes no box" test ! -e "$boxes/024SS01Z.00"

# Old mail: nothing is three days old now; four days on, it all is.
run -q -S --older-than=3d
check "nothing older than 3 days: status 0" test "$status" = 0
check "and one line" test "$(cat "$work/out.txt")" = "■ Nothing waits longer than 3 days"
run +4d -q -S --older-than=3d
check "four days on: status 1" test "$status" = 1
check "the old box shown" has "$work/out.txt" "■ 2:5020/52.0 plain box '024SS01K.00': 1 file, 1000 bytes, the oldest 4 days old"
check "the empty box not" test "$(grep -c "2.5020.77.0.h" "$work/out.txt")" = 0
check "the names of no address not" test "$(grep -c "junk" "$work/out.txt")" = 0
run +4d -S --older-than=3d -A2:5020/77 --json
cp "$work/out.txt" "$work/json.txt"
check "one node's old mail in JSON: status 1" test "$status" = 1
check "only the request" json '[i["kind"] for i in d["items"]] == ["request"] and d["older_than_seconds"] == 259200 and d["items"][0]["age_seconds"] > 259200'
run +4d -S --older-than=5d --json
cp "$work/out.txt" "$work/json.txt"
check "none older than five days: status 0" test "$status" = 0
check "and no items" json 'd["items"] == []'

# A look writes nothing: no log, no rewrite of the configuration (whose entry has no date yet).
check "no log" test ! -e "$work/sack.log"
check "the configuration as it was" cmp -s "$work/sack.ini" "$work/before.ini"
run -S --older-than=3x
check "a wrong age refuses the run" test "$status" = 2
check "and says why" has "$work/err.txt" "--older-than takes a number with m, h or d (3d), not '3x'"
run -M -S
check "a run that may write logs, but not what -S shows" has "$work/sack.log" "started: "
check "nothing shown is logged" test "$(grep -c -e "plain box" -e "Waiting:" -e "busy flag" "$work/sack.log")" = 0

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "show: every check passed"
