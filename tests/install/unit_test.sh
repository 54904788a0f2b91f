#!/usr/bin/env bash
# The timer's service: systemd accepts it without a word, rates its exposure 2.0 or lower, and
# its command line still removes an expired box under conditions like the unit's (a private
# mount, network, IPC and process namespace, everything read-only but the three directories,
# the unit's user, no capabilities, no new privileges, /proc as ProtectProc= and ProcSubset=
# make it, and only system calls that its filter allows).
# Usage: unit_test.sh PROGRAM
source "$(dirname "$0")/lib.sh"
program=$(realpath "$1")
unit=$source_dir/packaging/sackkpr.service
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIPPED: systemd-analyze is not installed, so the service cannot be checked"
  exit 77
fi

# systemd-analyze verify: the command must exist and the manual page be found.
mkdir -p "$work/units" "$work/man/man1"
cp "$(dirname "$program")/sackkpr.1" "$work/man/man1/"
sed "s|^ExecStart=/usr/bin/sackkpr |ExecStart=$program |" "$unit" >"$work/units/sackkpr.service"
cp "$source_dir/packaging/sackkpr.timer" "$work/units/"
said=$(MANPATH=$work/man systemd-analyze verify "$work/units/sackkpr.service" \
  "$work/units/sackkpr.timer" 2>&1) && verified=yes || verified=no
check "systemd-analyze verify accepts the units: $said" test "$verified $said" = "yes "

security() { systemd-analyze security --offline=yes "$@" "$unit" 2>&1; }
rating=$(security | sed -n 's/^→ Overall exposure level for sackkpr.service: \([0-9.]*\) .*/\1/p')
echo "exposure: $rating"
check "the exposure is rated: '$rating'" test -n "$rating"
check "the exposure $rating is 2.0 or lower" awk -v r="$rating" 'BEGIN { exit !(r <= 2.0) }'
check "--threshold=20 holds" bash -c "systemd-analyze security --offline=yes --threshold=20 \
  '$unit' >/dev/null 2>&1"
# What stays open, each for a reason: the filter lets fchown through (a rewritten registry keeps
# its owner), ProtectClock leaves the clock readable, new files are the mailer's group's, and the
# service runs in the host's root, with ProtectSystem=strict over it.
open=$(security | sed -n 's/^✗ \([^ ]*\) .*/\1/p' | LC_ALL=C sort | tr '\n' ' ')
check "only the settings it needs are open: $open" \
  test "$open" = "DeviceAllow= RootDirectory=/RootImage= SystemCallFilter=~@privileged UMask= "
for line in 'ExecStart=/usr/bin/sackkpr -q -M' User=ftn Group=ftn UMask=0027 ProtectSystem=strict \
  ProtectHome=yes PrivateTmp=yes PrivateDevices=yes PrivateNetwork=yes PrivateUsers=yes \
  RestrictAddressFamilies=none CapabilityBoundingSet= NoNewPrivileges=yes ProtectProc=invisible \
  ProcSubset=pid SystemCallArchitectures=native SystemCallFilter=@system-service \
  'SystemCallFilter=~@privileged @resources' SystemCallFilter=@chown; do
  check "the service has $line" grep -qx -- "$line" "$unit"
done

# The run itself, under the unit's conditions as far as this machine can make them without a
# running systemd.
needed="unshare setpriv strace mount"
for tool in $needed; do command -v "$tool" >/dev/null || missing="${missing:-} $tool"; done
if [ "$(id -u)" != 0 ] || [ -n "${missing:-}" ]; then
  echo "not run under the unit's conditions: needs root and$needed (missing:${missing:-})"
  finish
  exit
fi
uid=$(id -u ftn 2>/dev/null || echo 65534)
gid=$(id -g ftn 2>/dev/null || echo 65534)
chmod 755 "$work"
mkdir -p "$work/spool/boxes/024SS01K.00" "$work/spool/boxes/024SS02D.00" "$work/lib" "$work/log" \
  "$work/etc" "$work/trace"
echo packet >"$work/spool/boxes/024SS01K.00/A.PKT"
echo kept >"$work/spool/boxes/024SS02D.00/B.PKT"
today=$(date +%F)
printf '[SackHold keeper]\r\nFile Box=024SS01K.00 1 1 2020-01-01\r\nFile Box=024SS02D.00 7 %s %s\r\n' \
  "$(date +%-d)" "$today" >"$work/lib/registry.ini"
touch "$work/trace/syscalls"
chown -R "$uid:$gid" "$work/spool" "$work/lib" "$work/log" "$work/trace"
printf '[Main]\r\nFileBoxes=/var/spool/ftn/boxes\r\nRegistry=/var/lib/sackkpr/registry.ini\r\nLogFile=/var/log/sackkpr/sackkpr.log\r\n' \
  >"$work/etc/sackkpr.ini"
cp "$program" "$work/sackkpr"
# Mount by mount as systemd does it: the three directories where the package has them (over an
# empty /var), the configuration read-only in /etc/ftn's place, then everything else read-only,
# an empty /tmp and /home, a /dev of the harmless devices, and a /proc of the run's own.
cat >"$work/inside.sh" <<'INSIDE'
set -eu
w=$1 uid=$2 gid=$3
mount -t tmpfs -o mode=755 var /var
mkdir -p /var/spool/ftn /var/lib/sackkpr /var/log/sackkpr /var/etc-ftn /var/trace
mount --bind "$w/spool" /var/spool/ftn
mount --bind "$w/lib" /var/lib/sackkpr
mount --bind "$w/log" /var/log/sackkpr
mount --bind "$w/etc" /var/etc-ftn
mount -o remount,bind,ro /var/etc-ftn
# The trace goes out through a mount of its own: a file open for writing keeps a mount writable.
mount --bind "$w/trace" /var/trace && exec 3>>/var/trace/syscalls
mkdir -p /var/bin && cp "$w/sackkpr" /var/bin/
mount -t tmpfs -o mode=755 dev "$w" && mkdir "$w/d"
for d in null zero full random urandom; do touch "$w/d/$d" && mount --bind "/dev/$d" "$w/d/$d"; done
mount --move "$w/d" /dev 2>/dev/null || mount --bind "$w/d" /dev
mount -t tmpfs -o mode=1777 tmp /tmp
mount -t tmpfs -o ro,mode=755 home /home
mount -o remount,bind,ro /var
mount -o remount,bind,ro /
mount -t proc -o hidepid=invisible,subset=pid proc /proc
umask 0027
# The leak check of a sanitized build cannot work under strace; the rest of it still does.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
exec setpriv --reuid="$uid" --regid="$gid" --clear-groups --inh-caps=-all --bounding-set=-all \
  --no-new-privs -- strace -qq -o /proc/self/fd/3 /var/bin/sackkpr -P/var/etc-ftn/sackkpr.ini -q -M
INSIDE
out=$(unshare --mount --propagation private --net --ipc --uts --pid --fork \
  bash "$work/inside.sh" "$work" "$uid" "$gid" 2>&1) && status=0 || status=$?
check "the run ends with 0: $status $out" test "$status" = 0
# What was discarded unsent is said under -q too, and nothing else is.
check "a quiet run says only what it discarded: $out" \
  test "$out" = "■ Discarded for 2:5020/52.0: 1 file, 7 bytes"
check "the expired box is removed" test ! -e "$work/spool/boxes/024SS01K.00"
check "the other box stays" test "$(cat "$work/spool/boxes/024SS02D.00/B.PKT")" = kept
check "the registry forgets the expired box" \
  test "$(tr -d '\r' <"$work/lib/registry.ini")" = "$(printf '[SackHold keeper]\nFile Box=024SS02D.00 7 %s %s' "$(date +%-d)" "$today")"
check "the registry stays the run's user's" test "$(stat -c %u:%g "$work/lib/registry.ini")" = "$uid:$gid"
check "the log says so" grep -q "Remove filebox '024SS01K.00'  - Ok." "$work/log/sackkpr.log"
# Every system call of the run is one that the unit's filter lets through; and none that opens a
# socket, which RestrictAddressFamilies=none refuses.
expand() {  # the system calls of a filter group, its nested groups too
  systemd-analyze syscall-filter "$1" | sed -n '2,$p' | sed 's/^ *//' | grep -v '^#' | grep . |
    while read -r name; do
      if [ "${name#@}" != "$name" ]; then expand "$name"; else echo "$name"; fi
    done
}
allowed=$(
  {
    expand @system-service | LC_ALL=C sort -u >"$work/service"
    { expand @privileged && expand @resources; } | LC_ALL=C sort -u >"$work/removed"
    LC_ALL=C comm -23 "$work/service" "$work/removed"
    expand @chown
  } | LC_ALL=C sort -u
)
used=$(sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' "$work/trace/syscalls" | LC_ALL=C sort -u)
echo "system calls of the run:" $used
check "the run made system calls" test -n "$used"
refused=$(LC_ALL=C comm -23 <(echo "$used") <(echo "$allowed") | tr '\n' ' ')
check "every system call is allowed by the filter: refused '$refused'" test -z "$refused"
check "no socket is opened" bash -c "! grep -q '^socket(' '$work/trace/syscalls'"
check "no memory is both writable and executable" \
  bash -c "! grep -Eq 'PROT_WRITE\|PROT_EXEC|PROT_EXEC\|PROT_WRITE|PROT_READ\|PROT_WRITE\|PROT_EXEC' '$work/trace/syscalls'"
finish
