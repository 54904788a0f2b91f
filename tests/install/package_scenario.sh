#!/usr/bin/env bash
# Runs inside a throwaway root (package_test.sh makes it): the package is installed, used by the
# sysop, upgraded to a version whose example configuration changed, and purged, all with real
# dpkg and apt-get, never asking. Usage: package_scenario.sh DIR OWNER
# DIR holds old.deb, new.deb and lib.sh; OWNER is who the package's directories must belong to
# (ftn:ftn beside binkd's user, root:root without it).
source "$1/lib.sh"
debs=$1
owner=$2
export DEBIAN_FRONTEND=noninteractive
config=/etc/ftn/sackkpr.ini
boxes=/var/spool/ftn/boxes
dirs=("$boxes" /var/lib/sackkpr /var/log/sackkpr)

status_of() { "$@" </dev/null >>"$work/dpkg.log" 2>&1 && echo 0 || echo $?; }
mode_of() { stat -c '%U:%G %a' "$1" 2>/dev/null || echo missing; }
installed() { dpkg-query -W -f '${Version} ${Status}' sackkpr 2>/dev/null || echo none; }

status=$(status_of dpkg -i "$debs/old.deb")
check "dpkg -i exits with 0, not $status: $(cat "$work/dpkg.log")" test "$status" -eq 0
check "version 1.0 is installed: $(installed)" test "$(installed)" = "1.0 install ok installed"
for dir in "${dirs[@]}"; do
  want="$owner 755"
  [ "$dir" = "$boxes" ] && want="$owner 2775"
  check "$dir is $want, not $(mode_of "$dir")" test "$(mode_of "$dir")" = "$want"
done
check "/var/spool/ftn is $owner 755, not $(mode_of /var/spool/ftn)" \
  test "$(mode_of /var/spool/ftn)" = "$owner 755"
check "$config is root:root 644, not $(mode_of "$config")" test "$(mode_of "$config")" = "root:root 644"
check "$config is the shipped one" cmp -s "$config" /usr/share/sackkpr/sackkpr.ini
check "the timer is left disabled" test -z "$(find /etc/systemd -name 'sackkpr.*' 2>/dev/null)"

# The sysop sets the own address, sends a file to 2:5020/77 and registers its box for a week.
sed -i 's|^;Address=2:5020/52$|Address=2:5020/52|' "$config"
mkdir -p /srv/out
echo packet >/srv/out/A.PKT
(cd /srv/out && sackkpr -A77 -D7 -F/srv/out/A.PKT >"$work/run.out" 2>&1) || true
check "the file is in the box: $(cat "$work/run.out")" test -f "$boxes/024SS02D.00/A.PKT"
registered() { sackkpr -S 2>&1 | grep "'$1'" | grep -c 'registered for 7 days'; }
check "the box is registered: $(sackkpr -S 2>&1)" test "$(registered 024SS02D.00)" = 1
check "what root made is the box root's: $(mode_of "$boxes/024SS02D.00")" \
  test "$(mode_of "$boxes/024SS02D.00")" = "$owner 2775"
check "the registrations are in /var/lib/sackkpr" grep -q '^File Box=024SS02D.00 7 ' \
  /var/lib/sackkpr/registry.ini
boxes_made=(024SS02D.00)
if [ "$owner" = ftn:ftn ]; then  # and binkd's user registers a box as well
  status=$(status_of runuser -u ftn -- sackkpr -q -A78 -D7)
  check "a run as ftn exits with 0, not $status: $(tail -n 3 "$work/dpkg.log")" test "$status" -eq 0
  check "the run as ftn registered its box" test "$(registered 024SS02E.00)" = 1
  boxes_made+=(024SS02E.00)
fi
cp "$config" "$work/config.before"
check "the runs left the configuration as the sysop wrote it" \
  cmp -s "$config" <(sed 's|^;Address=2:5020/52$|Address=2:5020/52|' /usr/share/sackkpr/sackkpr.ini)

# The upgrade, as a sysop would type it: the changed example must not stop it at a question.
status=$(status_of apt-get install -y "$debs/new.deb")
check "apt-get install of 1.1 exits with 0, not $status: $(tail -n 5 "$work/dpkg.log")" \
  test "$status" -eq 0
check "version 1.1 is installed: $(installed)" test "$(installed)" = "1.1 install ok installed"
check "the configuration is the sysop's, byte for byte" cmp -s "$config" "$work/config.before"
check "the shipped configuration is the new one" grep -q '^; version 1.1$' /usr/share/sackkpr/sackkpr.ini
for box in "${boxes_made[@]}"; do
  check "the registration of $box survived: $(sackkpr -S 2>&1)" test "$(registered "$box")" = 1
done
check "the box still holds its file" test "$(cat "$boxes/024SS02D.00/A.PKT")" = packet
check "$boxes is still $owner 2775" test "$(mode_of "$boxes")" = "$owner 2775"
verify=$(dpkg --verify sackkpr 2>&1)
check "dpkg --verify finds nothing: $verify" test -z "$verify"

status=$(status_of dpkg --purge sackkpr)
check "dpkg --purge exits with 0, not $status" test "$status" -eq 0
check "nothing of the package is left: $(installed)" test "$(installed)" = none
check "the purge removed the configuration" test ! -e "$config"
check "the program is gone" test ! -e /usr/bin/sackkpr
check "the waiting file is kept" test "$(cat "$boxes/024SS02D.00/A.PKT" 2>&1)" = packet
for dir in "${dirs[@]}"; do
  check "$dir is gone or not empty" test ! -d "$dir" -o -n "$(ls -A "$dir" 2>/dev/null)"
done
finish
