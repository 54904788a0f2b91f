#!/usr/bin/env bash
# End to end beside binkd as Debian runs it: binkd as the user ftn, sackkpr once as root and then
# once as ftn, on a configuration that ftn may only read and a registry that both share. Every
# kind of box (TMail, Long and Brake names, plain and hold, with TOBESENT.$$$) and of flow file
# (.flo, .hlo, a point's in its .pnt directory) must reach the receiving binkd, and binkd must be
# able to delete what it sent and carry out ^ and #.
# Three binkd instances on 127.0.0.1: A (2:5020/52, as ftn) sends, B (2:5020/77) and C (its point
# 2:5020/77.1) receive. Usage: binkd_ftn_test.sh PATH_TO_SACKKPR
set -euo pipefail
sackkpr=$(realpath "$1")
command -v binkd >/dev/null || { echo "binkd is not installed"; exit 1; }
if [ "$(id -u)" -ne 0 ] || ! id ftn >/dev/null 2>&1; then
  echo "SKIPPED: needs root and binkd's user ftn"
  exit 77
fi
umask 022
work=$(mktemp -d /tmp/sackkpr-binkd-ftn-XXXXXX)
work=$(realpath "$work")
chmod 0755 "$work"
# shellcheck source=binkd_lib.sh
source "$(dirname "$0")/binkd_lib.sh"
if ! setpriv --reuid=ftn --regid=ftn --init-groups test -x "$sackkpr"; then
  echo "SKIPPED: ftn cannot reach $sackkpr"
  exit 77
fi
binkd_user[a]=ftn
port_a=$(free_port)
port_b=$(free_port)
port_c=$(free_port)

# A's spool as Debian's binkd has it (ftn:ftn 0755), with the box root that the package makes
# (ftn:ftn 2775) for filebox and brakebox at once; sources that a tosser running as ftn wrote;
# the registry's and the log's directories of the package. The configurations are root's.
spool=$work/a
boxes=$spool/boxes
out=$spool/out
config a 2:5020/52 "$port_a" 2:5020/77 "$port_b" "filebox $boxes
brakebox $boxes
node 2:5020/77.1@fidonet 127.0.0.1:$port_c -"
config b 2:5020/77 "$port_b" 2:5020/52 "$port_a"
config c 2:5020/77.1 "$port_c" 2:5020/52 "$port_a"
mkdir -p "$boxes" "$work/src" "$work/orig" "$work/lib" "$work/log" "$work/etc"
chown -R ftn:ftn "$spool" "$work/src" "$work/lib" "$work/log"
chmod 2775 "$boxes"
ini() {  # ini NAME [LINE...]: a configuration of sackkpr in the root-owned etc/
  printf '%s\r\n' '[Main]' "FileBoxes=$boxes" 'Address=2:5020/52' "Registry=$work/lib/registry.ini" \
    "LogFile=$work/log/sackkpr.log" "${@:2}" >"$work/etc/$1.ini"
}
ini tmail
ini long BoxNames=Long
ini brake BoxNames=Brake
ini flow "Outbound=$out" OutboundZone=2
cp -a "$work/etc" "$work/etc.orig"

# sack WHO INI ARGS...: one run of sackkpr as WHO (root or ftn); a failed one is said.
sack() {
  local who=$1 ini=$2 status=0
  shift 2
  local run=()
  [ "$who" = ftn ] && run=(setpriv --reuid=ftn --regid=ftn --init-groups)
  (cd "$work" && timeout 20 "${run[@]}" "$sackkpr" "-P$work/etc/$ini.ini" "$@") \
    >"$work/sack.out" 2>&1 || status=$?
  check "$who: sackkpr $* exits with 0, not $status: $(cat "$work/sack.out")" test "$status" -eq 0
}
# source_file NAME SIZE [MODE]: a source that ftn owns, its bytes kept aside in orig/.
source_file() {
  head -c "$2" /dev/urandom >"$work/src/$1"
  cp "$work/src/$1" "$work/orig/$1"
  chown ftn:ftn "$work/src/$1"
  chmod "${3:-0644}" "$work/src/$1"
}
mode_of() { stat -c '%U:%G %a' "$1" 2>/dev/null || echo missing; }
owned() {  # owned PATH WANT: the owner, group and mode of PATH
  check "$1 is $2, not $(mode_of "$1")" test "$(mode_of "$1")" = "$2"
}

# Every kind, once from root and once from ftn. Files are named after the run and the kind.
sent=()      # NAME:PEER for every file that must arrive
erased=()    # sources that ^ must have erased
truncated=() # sources that # must have truncated
send_all() {  # send_all WHO
  local w=$1 f
  for kind in tmail long brake; do
    f=$w-$kind.bin
    source_file "$f" 40000
    sack "$w" "$kind" -A2:5020/77 -D7 "-F^$work/src/$f"
    sent+=("$f:b") erased+=("$f")
    f=$w-$kind-hold.bin
    source_file "$f" 30000 0600
    sack "$w" "$kind" -H -A2:5020/77 "-F#$work/src/$f"
    sent+=("$f:b") truncated+=("$f")
    f=$w-$kind-point.bin
    source_file "$f" 20000
    sack "$w" "$kind" -A2:5020/77.1 "-F$work/src/$f"
    sent+=("$f:c")
  done
  f=$w-listed.bin
  source_file "$f" 10000
  sack "$w" tmail -T -A2:5020/77 "-F$work/src/$f"
  sent+=("TOBESENT.\$\$\$:b")  # binkd sends the list itself, as an ordinary file
  f=$w-flo.bin
  source_file "$f" 50000
  sack "$w" flow -T -A2:5020/77 "-F^$work/src/$f"
  sent+=("$f:b") erased+=("$f")
  f=$w-hlo.bin
  source_file "$f" 25000
  sack "$w" flow -T -H -A2:5020/77 "-F#$work/src/$f"
  sent+=("$f:b") truncated+=("$f")
  f=$w-pnt.bin
  source_file "$f" 15000
  sack "$w" flow -T -A2:5020/77.1 "-F^$work/src/$f"
  sent+=("$f:c") erased+=("$f")
}

send_all root
# What root made belongs to binkd's user, open to its group, and to nobody else for writing.
owned "$boxes/024SS02D.00" "ftn:ftn 2775"
owned "$boxes/2.5020.77.0.h" "ftn:ftn 2775"
owned "$boxes/fidonet.2.5020.77.1.normal" "ftn:ftn 2775"
owned "$boxes/024SS02D.00/root-tmail.bin" "ftn:ftn 664"
owned "$boxes/024SS02D.00H/root-tmail-hold.bin" "ftn:ftn 660"
owned "$boxes/024SS02D.00/TOBESENT.\$\$\$" "ftn:ftn 664"
owned "$out/139c004d.flo" "ftn:ftn 664"
owned "$out/139c004d.hlo" "ftn:ftn 664"
owned "$out/139c004d.pnt" "ftn:ftn 775"
owned "$out/139c004d.pnt/00000001.flo" "ftn:ftn 664"
owned "$work/lib/registry.ini" "ftn:ftn 664"
owned "$work/log/sackkpr.log" "ftn:ftn 664"
send_all ftn
check "the root-owned configurations are byte for byte as they were" diff -r "$work/etc.orig" "$work/etc"
for name in 024SS02D.00 2.5020.77.0 fidonet.2.5020.77.0.normal; do
  check "the registry holds $name" grep -q "^File Box=$name 7 " "$work/lib/registry.ini"
done
check "the ftn run appended to root's flow file" grep -q ftn-flo.bin "$out/139c004d.flo"

# A (as ftn) calls B and C for what is not on hold; then B calls A for the rest.
serve b
serve c
poll a
serve a
poll b -P 2:5020/52
for item in "${sent[@]}"; do
  name=${item%:*} peer=${item##*:}
  if [ "$name" = "TOBESENT.\$\$\$" ]; then
    check "TOBESENT.\$\$\$ reaches $peer" test -s "$work/$peer/insecure/$name"
  else
    check "$name reaches $peer whole" cmp -s "$work/orig/$name" "$work/$peer/insecure/$name"
  fi
done
for name in "${erased[@]}"; do check "the source of $name is erased" absent "$work/src/$name"; done
for name in "${truncated[@]}"; do
  check "the source of $name is truncated" test -f "$work/src/$name" -a ! -s "$work/src/$name"
done
left=$(find "$boxes" "$out" -type f)
check "binkd deleted everything it sent: $left" test -z "$left"
refused=$(grep -hiE 'no access|permission denied|cannot open' "$work/a/binkd.log" || true)
check "binkd was refused nothing: $refused" test -z "$refused"
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
