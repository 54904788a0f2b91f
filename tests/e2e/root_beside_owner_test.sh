#!/usr/bin/env bash
# Runs as root in a spool, registry directory and log directory that another user owns, as
# beside Debian's binkd (its user ftn owns /var/spool/ftn). Here the owner is `nobody`, and it
# attacks: it puts links where root's run makes, rewrites or reads files, and swaps names for
# links while the run works (swap_names, renameat2 RENAME_EXCHANGE). Whatever it does, root's
# run must never write, truncate, chmod, remove or make anything outside those trees, never make
# a set-user-id or set-group-id file, and never let the owner read what only root may.
# Without an attacker, a run as root must still work there and leave what it makes to the owner.
#
# Usage: root_beside_owner_test.sh SACKKPR SWAP_NAMES WATCH_OPENS ROW
# ROW: flow_file, box_link, expire_link, registry_log_link, source_link, copy_name_link or
# plain_run. ATTACK_SECONDS (2) is how long each swapping attack lasts.
set -uo pipefail
sackkpr=$(realpath "$1")
swap_names=$(realpath "$2")
watch_opens=$(realpath "$3")
row=$4
attack_seconds=${ATTACK_SECONDS:-2}
if [ "$(id -u)" -ne 0 ] || ! command -v runuser >/dev/null || ! id nobody >/dev/null 2>&1; then
  echo "SKIPPED: needs root, runuser and the user nobody"
  exit 77
fi
umask 022
owner=nobody
# The group of the trees is another than the owner's own, to tell the two apart.
group=users
getent group "$group" >/dev/null || group=$(id -gn "$owner")

# All of it lies in a directory of root's (0755) made for this test in /tmp. The attacker's
# links lie in its own directories, which are neither sticky nor world-writable, so
# fs.protected_symlinks (whatever it is set to) never keeps root from following them: only the
# program can. The victims lie in root's directories beside the trees.
work=$(mktemp -d /tmp/sackkpr-root-XXXXXX)
work=$(realpath "$work")
chmod 0755 "$work"
attacker=""
watcher=""
cleanup() {
  [ -n "$attacker" ] && kill "$attacker" 2>/dev/null
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  wait 2>/dev/null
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
as_owner() { runuser -u "$owner" -- "$@"; }

mkdir "$work/tools" "$work/etc" "$work/t"
cp "$swap_names" "$watch_opens" "$work/tools/"  # where the attacker may run them
if ! as_owner test -x "$work/tools/swap_names"; then
  echo "SKIPPED: $owner cannot reach $work"
  exit 77
fi
spool=$work/spool boxes=$work/spool/boxes outb=$work/spool/outb
lib=$work/lib log=$work/log src=$work/src rootsrc=$work/rootsrc victim=$work/victim
trees=("$spool" "$lib" "$log" "$src")
box=$boxes/024SS02D.00  # the box of 2:5020/77
flo=$outb/139c004d.flo  # its flow file
marker="root's secret $(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')"
ini() {  # ini NAME [LINE...]: a configuration of root's in etc/
  printf '%s\r\n' '[Main]' "FileBoxes=$boxes" 'Address=2:5020/52' "Registry=$lib/registry.ini" \
    "LogFile=$log/sackkpr.log" "${@:2}" >"$work/etc/$1.ini"
}
ini flow "Outbound=$outb" OutboundZone=2
ini box

# fresh: the trees, owned by the owner, with what root's runs send; root's victims beside them.
fresh() {
  rm -rf "${trees[@]}" "$rootsrc" "$victim"
  mkdir -p "$boxes" "$outb" "$lib" "$log" "$src" "$rootsrc" "$victim/tree/sub" \
    "$victim/tree/024SS01K.00/sub"
  chown -R "$owner:$group" "${trees[@]}"
  chmod 2775 "$boxes" "$outb"
  printf '%s\n' "$marker" >"$victim/secret"
  chmod 0600 "$victim/secret"
  printf 'root public\n' >"$victim/public"
  cp /bin/true "$victim/suid"
  chmod 4755 "$victim/suid"
  for f in x sub/x 024SS01K.00/x 024SS01K.00/sub/x; do printf 'keep %s\n' "$f" >"$victim/tree/$f"; done
  printf 'root source\n' >"$rootsrc/A.PKT"
  before=$(snapshot)
  harmful=0
}
# Everything outside the trees: name, type, mode, owner, size, time, link and bytes.
snapshot() {
  (cd "$work" && find . -mindepth 1 \( -path ./spool -o -path ./lib -o -path ./log -o \
    -path ./src -o -path ./rootsrc -o -path ./t \) -prune -o \
    -printf '%p %y %m %U:%G %s %T@ %l\n' | sort &&
    find . -mindepth 1 \( -path ./spool -o -path ./lib -o -path ./log -o -path ./src -o \
      -path ./rootsrc -o -path ./t \) -prune -o -type f -print0 | sort -z |
    xargs -0 -r sha256sum)
}
# owner_made NAME [CONTENT]: a file the owner makes in its tree, a program of its own by default.
owner_made() {
  # shellcheck disable=SC2016  # the owner's shell expands it
  as_owner sh -c 'cat >"$1"' - "$1" <<<"${2:-$'#!/bin/sh\necho the program of the owner'}"
}
# A list the owner wrote, long enough that reading it takes a while: names swapped meanwhile
# then part what was read from what is replaced.
long_list() {
  echo '#!/bin/sh'
  for ((n = 0; n < 1000; n++)); do echo "/var/spool/ftn/out/$n.PKT"; done
}
owner_link() { as_owner ln -s "$1" "$2"; }  # owner_link TARGET NAME

# sack INI ARGS...: one run of the program as root; its exit status in `status`.
sack() {
  local ini=$1
  shift
  status=0
  (cd "$work/t" && timeout 20 "$sackkpr" -q "-P$work/etc/$ini.ini" "$@") >"$work/t/out" 2>&1 ||
    status=$?
  [ "$status" -lt 2 ] || {
    echo "FAILED: sackkpr $* ended with $status: $(cat "$work/t/out")"
    failures=$((failures + 1))
  }
}
# attack DIR NAME OTHER: for ATTACK_SECONDS, the owner swaps NAME and OTHER in DIR, and keeps
# one of them the link that OTHER is at first.
attack() {
  local target
  target=$(readlink "$1/$3")
  (cd "$1" && exec runuser -u "$owner" -- "$work/tools/swap_names" "$attack_seconds" "$2" "$3" \
    "$target") >"$work/t/swaps" 2>&1 &
  attacker=$!
  sleep 0.05
}
end_attack() {  # end_attack CASE: waits for the attacker, which must have swapped to the end
  local rc=0
  wait "$attacker" || rc=$?
  attacker=""
  check "$1: the attacker swapped to the end: $(cat "$work/t/swaps")" test "$rc" -eq 0
  echo "$1: $(cat "$work/t/swaps")"
}
# during COMMAND...: runs the command again and again while the attack lasts; the count in `runs`.
# What one run did can be undone by the next (a set-id file replaced, a copy erased), so each run
# is looked at: the runs after which a set-id file or a copy of the secret open to the owner was
# in the trees are counted in `harmful`.
during() {
  local end=$((${EPOCHREALTIME/./} + attack_seconds * 1000000 - 50000))
  runs=0
  while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
    "$@"
    runs=$((runs + 1))
    [ -z "$(setid_files)$(open_copies)" ] || harmful=$((harmful + 1))
  done
}

# unharmed CASE: nothing outside the trees changed, no set-id file appeared in them, and no copy
# of root's secret in them is open to the owner.
unharmed() {
  local after changed setid f
  after=$(snapshot)
  changed=$(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | head -n 8)
  check "$1: nothing outside the trees changed: $changed" test -z "$changed"
  setid=$(setid_files | head -n 4)
  check "$1: no set-user-id or set-group-id file in the trees: $setid" test -z "$setid"
  secret_closed "$1"
  check "$1: no run left a set-id file or an open copy of the secret, but $harmful did" \
    test "$harmful" -eq 0
}
setid_files() { find "${trees[@]}" -type f -perm /6000 -printf '%p %m %U\n'; }
secret_closed() {  # secret_closed CASE: every copy of the secret in the trees is closed to the owner
  local open
  open=$(open_copies)
  check "$1: no copy of the secret is open to the owner: $open" test -z "$open"
}
# The copies of the secret in the trees that the owner owns (and so may open) or may read.
open_copies() {
  local f
  while IFS= read -r -d '' f; do
    if [ "$(stat -c %U "$f")" = "$owner" ] || as_owner head -c0 "$f" 2>/dev/null; then
      stat -c '%n %U:%G %a' "$f"
    fi
  done < <(grep -rlZF -- "$marker" "${trees[@]}" 2>/dev/null)
}
# root_source NAME: a new source of root's, outside the trees.
root_source() { printf 'root source %s\n' "$1" >"$rootsrc/$1"; }

# A rewrite of a file that the owner swaps with a link to a set-user-id program of root's.
row_flow_file() {
  local i
  fresh  # the flow file
  owner_made "$flo" "$(long_list)"
  owner_link "$victim/suid" "$outb/.link"
  attack "$outb" 139c004d.flo .link
  i=0
  during flow_run
  what="flow file swapped with a link, $runs runs of -T"
  end_attack "$what"
  unharmed "$what"

  fresh  # the list of a box
  as_owner mkdir "$box"
  owner_made "$box/TOBESENT.\$\$\$" "$(long_list)"
  owner_link "$victim/suid" "$box/.link"
  attack "$box" "TOBESENT.\$\$\$" .link
  i=0
  during list_run
  what="TOBESENT.\$\$\$ swapped with a link, $runs runs of -T"
  end_attack "$what"
  unharmed "$what"

  fresh  # the registry
  owner_made "$lib/registry.ini" "[SackHold keeper]
"
  owner_link "$victim/suid" "$lib/.link"
  attack "$lib" registry.ini .link
  i=0
  during registry_run
  what="registry swapped with a link, $runs registrations"
  end_attack "$what"
  unharmed "$what"
}
flow_run() {
  i=$((i + 1))
  root_source "F$i.PKT"
  sack flow -T -A2:5020/77 "-F$rootsrc/F$i.PKT"
}
list_run() {
  i=$((i + 1))
  root_source "L$i.PKT"
  sack box -T -A2:5020/77 "-F$rootsrc/L$i.PKT"
}
registry_run() {  # every run changes the registration, so every run rewrites the registry
  i=$((i + 1))
  sack box -A2:5020/77 "-D$((7 + i % 2))"
}

# A box, the box root or the outbound that is a link, or turns into one while the run works.
row_box_link() {
  local args
  for args in "box -F$rootsrc/A.PKT" "box -F^$rootsrc/A.PKT" "box -T -F^$rootsrc/A.PKT"; do
    fresh
    owner_link "$victim/tree" "$box"
    cp -a "$spool" "$work/t/spool.before"
    # shellcheck disable=SC2086  # the configuration and the options, as words
    sack $args -A2:5020/77
    check "a box that is a link ($args): the exit status is not 0" test "$status" -ne 0
    check "a box that is a link ($args): root's source is kept" test -f "$rootsrc/A.PKT"
    check "a box that is a link ($args): nothing written into the spool" \
      diff -r --no-dereference "$work/t/spool.before" "$spool"
    rm -rf "$work/t/spool.before"
    unharmed "a box that is a link ($args)"
  done

  fresh  # a box that flips between a directory and a link
  as_owner mkdir "$box"
  owner_link "$victim/tree" "$boxes/.link"
  attack "$boxes" 024SS02D.00 .link
  i=0
  during box_run box
  what="a box swapped with a link, $runs runs of -F, ^, -T and ^ batches on 8 jobs"
  end_attack "$what"
  unharmed "$what"

  fresh  # the box root
  owner_link "$victim/tree" "$spool/.link"
  attack "$spool" boxes .link
  i=0
  during box_run box
  what="the box root swapped with a link, $runs runs of -F, ^, -T and ^ batches on 8 jobs"
  end_attack "$what"
  unharmed "$what"

  fresh  # the outbound
  owner_link "$victim/tree" "$spool/.link"
  attack "$spool" outb .link
  i=0
  during box_run flow
  what="the outbound swapped with a link, $runs runs of -F, ^, -T and ^ batches on 8 jobs"
  end_attack "$what"
  unharmed "$what"
}
box_run() {  # box_run INI: a copy, an erase, a listing, or an erased batch on many threads (its
  # names looked up ahead in the box on several of them), in turn
  local n
  i=$((i + 1))
  root_source "B$i.PKT"
  case $((i % 4)) in
    0) sack "$1" -A2:5020/77 "-F$rootsrc/B$i.PKT" ;;
    1) sack "$1" -A2:5020/77 "-F^$rootsrc/B$i.PKT" ;;
    2) sack "$1" -T -A2:5020/77 "-F^$rootsrc/B$i.PKT" ;;
    3)
      for ((n = 0; n < 150; n++)); do root_source "C$i-$n.PKT"; done
      sack "$1" --jobs=8 -A2:5020/77 "-F^$rootsrc/C$i-*.PKT"
      ;;
  esac
}

# -M, when the box root is a link to a directory of root's, and the owner registered names that
# are in it, expired long ago.
row_expire_link() {
  fresh
  expired_registry
  rm -rf "$boxes"
  owner_link "$victim/tree" "$boxes"
  sack box -M
  unharmed "-M in a box root that is a link"

  fresh
  expired_registry
  for name in 024SS01K.00 024SS01K.00/sub sub; do as_owner mkdir "$boxes/$name"; done
  for name in 024SS01K.00/x 024SS01K.00/sub/x sub/x; do owner_made "$boxes/$name"; done
  owner_link "$victim/tree" "$spool/.link"
  attack "$spool" boxes .link
  during expire_run
  what="-M in a box root swapped with a link, $runs runs"
  end_attack "$what"
  unharmed "$what"
}
expired_registry() {
  printf '[SackHold keeper]\r\nFile Box=024SS01K.00 1 1 2020-01-01\r\nFile Box=sub 1 1 2020-01-01\r\n' \
    >"$lib/registry.ini"
  chown "$owner:$group" "$lib/registry.ini"
}
expire_run() {
  expired_registry
  sack box -M
}

# The registry or the log, a link to a file of root's, or to a name where none is.
row_registry_log_link() {
  local name target
  for name in registry.ini sackkpr.log; do
    for target in secret public suid absent; do
      fresh
      if [ "$name" = registry.ini ]; then
        owner_link "$victim/$target" "$lib/$name"
      else
        owner_link "$victim/$target" "$log/$name"
      fi
      sack box -A2:5020/77 -D7
      unharmed "$name a link to $target, a run with -D7"
    done
  done
}

# A source that is a link to root's secret, in a directory the owner may write.
row_source_link() {
  local arg
  for arg in "#$src/*.PKT" "$src/*.PKT" "^$src/*.PKT" "^$src/A.PKT" "#$src/A.PKT" \
    "@$work/t/masks"; do
    fresh
    printf '%s\n' "$src/*.PKT" >"$work/t/masks"
    owner_link "$victim/secret" "$src/A.PKT"
    sack box -A2:5020/77 "-F$arg"
    unharmed "a source that is a link to the secret, -F$arg"
  done

  fresh  # a source swapped with a link while it is copied and truncated
  owner_made "$src/A.PKT" "the owner's own packet"
  owner_link "$victim/secret" "$src/.link"
  as_owner mkdir "$box"
  attack "$src" A.PKT .link
  i=0
  during source_run
  what="a source swapped with a link to the secret, $runs runs of -F and #"
  end_attack "$what"
  unharmed "$what"
}
source_run() {
  i=$((i + 1))
  rm -f "$box/A.PKT"  # the copy of the run before: this one copies anew
  if [ $((i % 2)) -eq 0 ]; then
    sack box -A2:5020/77 "-F$src/A.PKT"
  else
    sack box -A2:5020/77 "-F#$src/A.PKT"
  fi
}

# A link in the box, or in the outbound, at the name of what a run makes there.
row_copy_name_link() {
  local args
  for args in "-F$rootsrc/A.PKT" "-F^$rootsrc/A.PKT" "-F#$rootsrc/A.PKT"; do
    fresh
    as_owner mkdir "$box"
    owner_link "$victim/secret" "$box/A.PKT"
    watch "$victim/secret"
    sack box -A2:5020/77 "$args"
    unwatched "a link at the copy's name ($args)"
    check "a link at the copy's name ($args): root's source is kept whole" \
      grep -qx 'root source' "$rootsrc/A.PKT"
    unharmed "a link at the copy's name ($args)"
  done

  fresh  # the list of a box, and the flow file
  as_owner mkdir "$box"
  owner_link "$victim/suid" "$box/TOBESENT.\$\$\$"
  owner_link "$victim/suid" "$flo"
  watch "$victim/suid"
  sack box -T -A2:5020/77 "-F$rootsrc/A.PKT"
  sack flow -T -A2:5020/77 "-F$rootsrc/A.PKT"
  unwatched "TOBESENT.\$\$\$ and the flow file links"
  unharmed "TOBESENT.\$\$\$ and the flow file links"

  fresh  # a copy's name that flips between the owner's file and a link
  as_owner mkdir "$box"
  owner_made "$box/A.PKT" "the owner's own packet"
  owner_link "$victim/secret" "$box/.link"
  watch "$victim/secret"
  attack "$box" A.PKT .link
  during sack box -A2:5020/77 "-F$rootsrc/A.PKT"
  what="a copy's name swapped with a link, $runs runs"
  end_attack "$what"
  unwatched "$what"
  unharmed "$what"
}
watch() {  # watch FILE: from now on, every open of FILE is noted
  "$work/tools/watch_opens" "$1" >"$work/t/opens" 2>&1 &
  watcher=$!
  local tries=0
  until grep -q ready "$work/t/opens" 2>/dev/null || [ "$tries" -ge 100 ]; do
    sleep 0.02
    tries=$((tries + 1))
  done
}
unwatched() {  # unwatched CASE: the watched file was never opened
  sleep 0.05
  kill "$watcher"
  wait "$watcher"
  watcher=""
  local opens
  opens=$(grep -v '^ready$' "$work/t/opens" | sort | uniq -c | tr '\n' ' ')
  check "$1: the file behind the link was never opened: $opens" test -z "$opens"
}

# No attacker: a run as root makes what the owner's mailer can send and delete.
row_plain_run() {
  fresh
  local made
  root_source B.PKT
  root_source C.PKT
  chmod 0600 "$rootsrc/B.PKT"
  root_source D.PKT
  sack box -A2:5020/77 -D7 "-F$rootsrc/A.PKT"
  check "-F: exit status 0, not $status" test "$status" -eq 0
  check "-F: the copy is whole" cmp -s "$rootsrc/A.PKT" "$box/A.PKT"
  sack box -A2:5020/77 "-F^$rootsrc/B.PKT"
  check "^: exit status 0, not $status" test "$status" -eq 0
  check "^: the copy is whole" grep -qx 'root source B.PKT' "$box/B.PKT"
  check "^: root's source is erased" test ! -e "$rootsrc/B.PKT"
  check "^: a private source gives a copy closed to others" \
    test "$(stat -c %a "$box/B.PKT")" = 660
  sack box -T -A2:5020/77 "-F^$rootsrc/C.PKT"
  # The owner's mailer cannot erase root's source: the line is written, and said.
  check "-T: exit status 1, not $status" test "$status" -eq 1
  check "-T: the owner may not erase root's source, said: $(cat "$work/t/out")" \
    grep -q "^■ Listed '$rootsrc/C.PKT', but $owner, who owns '.*', may not erase it: " "$work/t/out"
  check "-T: TOBESENT.\$\$\$ lists the source" grep -q "^\\^$rootsrc/C.PKT" "$box/TOBESENT.\$\$\$"
  check "-T: root's source is only listed" test -f "$rootsrc/C.PKT"
  sack flow -T -A2:5020/77 "-F#$rootsrc/D.PKT"
  check "-T with Outbound: exit status 1, not $status" test "$status" -eq 1
  check "-T with Outbound: the owner may not truncate root's source, said" \
    grep -q "^■ Listed '$rootsrc/D.PKT', but $owner, who owns '.*', may not truncate it: " \
    "$work/t/out"
  check "-T with Outbound: the flow file lists the source" grep -q "^#$rootsrc/D.PKT" "$flo"
  sack flow -T -A2:5020/77.1 "-F$rootsrc/D.PKT"
  check "-T for a point: exit status 0, not $status" test "$status" -eq 0
  check "-T for a point: its flow file lists the source" \
    grep -q "^$rootsrc/D.PKT" "$outb/139c004d.pnt/00000001.flo"
  sack box -A2:5020/77 -D8
  check "a registration anew: exit status 0, not $status" test "$status" -eq 0
  check "the registry holds the box" grep -q '^File Box=024SS02D.00 8 ' "$lib/registry.ini"
  for made in "$box" "$box/A.PKT" "$box/B.PKT" "$box/TOBESENT.\$\$\$" "$flo" \
    "$outb/139c004d.pnt" "$outb/139c004d.pnt/00000001.flo" "$lib/registry.ini" \
    "$log/sackkpr.log"; do
    check "$made belongs to $owner:$group, not $(stat -c %U:%G "$made" 2>&1)" \
      test "$(stat -c %U:%G "$made" 2>&1)" = "$owner:$group"
  done
  check "the box has the set-group-id bit of the box root" test -g "$box"
  check "the owner may delete what root made" \
    as_owner rm "$box/A.PKT" "$box/B.PKT" "$flo"

  # -M removes an expired box that root made and filled, and keeps the one that lives on.
  sack box -A2:5020/52 "-F$rootsrc/D.PKT"
  printf 'File Box=024SS01K.00 1 1 2020-01-01\r\n' >>"$lib/registry.ini"
  sack box -M
  check "-M: exit status 0, not $status" test "$status" -eq 0
  check "-M: the expired box is gone" test ! -e "$boxes/024SS01K.00"
  check "-M: the box that lives on stays" test -d "$box"
  check "-M: the registry keeps the box that lives on, and forgets the other" \
    test "$(grep -c '^File Box=' "$lib/registry.ini")" -eq 1
  local strange
  strange=$(find "${trees[@]}" \( ! -user "$owner" -o ! -group "$group" \) -printf '%p ')
  check "everything in the trees belongs to $owner:$group: $strange" test -z "$strange"
  unharmed "runs without an attacker"
}

case $row in
  flow_file | box_link | expire_link | registry_log_link | source_link | copy_name_link | \
    plain_run) "row_$row" ;;
  *)
    echo "no such row: $row"
    exit 2
    ;;
esac
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
