#!/usr/bin/env bash
# scripts/package in a scratch build directory: the .deb's name, files, modes, control data and
# hardening, what lintian says of it, and then, in a throwaway root over this machine's, its
# install, upgrade and purge with real dpkg (package_scenario.sh). This machine's own / is never
# touched. Usage: package_test.sh
source "$(dirname "$0")/lib.sh"
host_state() {
  for f in /etc/ftn/sackkpr.ini /var/lib/sackkpr /var/log/sackkpr /var/spool/ftn/boxes; do
    stat -c "$f %i %s %Y" "$f" 2>/dev/null || echo "$f none"
  done
  dpkg-query -W -f '${Status}\n' sackkpr 2>/dev/null || echo "sackkpr not installed"
}
host_before=$(host_state)
"$source_dir/scripts/package" "$work/build" >"$work/package.log" 2>&1 || {
  cat "$work/package.log"
  exit 1
}
deb=$(tail -n 1 "$work/package.log")
arch=$(dpkg --print-architecture)
check "the package is sackkpr_1.0_$arch.deb: $deb" test "$deb" = "$work/build/sackkpr_1.0_$arch.deb"
warnings=$(grep -i 'warning' "$work/package.log" || true)
check "the build says no warning: $warnings" test -z "$warnings"

# Contents: "mode owner/group ./path" lines.
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | LC_ALL=C sort -k3 >"$work/contents"
cat >"$work/expected" <<'LIST'
drwxr-xr-x root/root ./etc/
drwxr-xr-x root/root ./etc/logrotate.d/
-rw-r--r-- root/root ./etc/logrotate.d/sackkpr
drwxr-xr-x root/root ./lib/
drwxr-xr-x root/root ./lib/systemd/
drwxr-xr-x root/root ./lib/systemd/system/
-rw-r--r-- root/root ./lib/systemd/system/sackkpr.service
-rw-r--r-- root/root ./lib/systemd/system/sackkpr.timer
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/sackkpr
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/bash-completion/
drwxr-xr-x root/root ./usr/share/bash-completion/completions/
-rw-r--r-- root/root ./usr/share/bash-completion/completions/sackkpr
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/sackkpr/
-rw-r--r-- root/root ./usr/share/doc/sackkpr/README.md
-rw-r--r-- root/root ./usr/share/doc/sackkpr/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/sackkpr/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/sackkpr.1.gz
drwxr-xr-x root/root ./usr/share/sackkpr/
-rw-r--r-- root/root ./usr/share/sackkpr/sackkpr.ini
LIST
LC_ALL=C sort -k3 -o "$work/expected" "$work/expected"
check "the package's files (< expected, > in the package)" diff "$work/expected" "$work/contents"

# Control data.
field() { dpkg-deb -f "$deb" "$1"; }
check "Package: sackkpr" test "$(field Package)" = sackkpr
check "Version: 1.0" test "$(field Version)" = 1.0
check "Architecture: $arch" test "$(field Architecture)" = "$arch"
check "Suggests: binkd, not '$(field Suggests)'" test "$(field Suggests)" = binkd
check "Recommends: logrotate, not '$(field Recommends)'" test "$(field Recommends)" = logrotate
check "Depends on libc6: $(field Depends)" grep -qE '(^|, )libc6( |,|$)' <<<"$(field Depends)"
check "Depends on libstdc++6: $(field Depends)" grep -qE '(^|, )libstdc\+\+6( |,|$)' <<<"$(field Depends)"
check "the Maintainer has an address: $(field Maintainer)" grep -qE '^[^<>]+ <[^@<> ]+@[^@<> ]+>$' \
  <<<"$(field Maintainer)"
check "the Description keeps within 80 columns" test "$(field Description | wc -L)" -le 80
check "the Description names binkd's outbound" grep -q 'flow files' <<<"$(field Description)"
check "the one conffile is /etc/logrotate.d/sackkpr" \
  test "$(dpkg-deb -I "$deb" conffiles)" = /etc/logrotate.d/sackkpr
for script in postinst prerm postrm; do
  check "$script is a POSIX shell script" sh -n <(dpkg-deb -I "$deb" "$script")
done

# The files themselves.
x=$work/x
dpkg-deb -x "$deb" "$x"
check "the manual page, compressed" cmp -s <(gzip -dc "$x/usr/share/man/man1/sackkpr.1.gz") \
  "$work/build/sackkpr.1"
check "the changelog, compressed" cmp -s <(gzip -dc "$x/usr/share/doc/sackkpr/changelog.gz") \
  "$source_dir/packaging/changelog"
copyright=$x/usr/share/doc/sackkpr/copyright
check "the copyright file is machine-readable" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "the copyright file carries the LICENSE" \
  cmp -s <(sed -n '/^ Permission/,$p' "$copyright" | sed -e 's/^ //' -e 's/^\.$//') \
  <(sed -n '/^Permission/,$p' "$source_dir/LICENSE")
check "the README" cmp -s "$x/usr/share/doc/sackkpr/README.md" "$source_dir/README.md"
check "the shipped configuration is the example" \
  cmp -s "$x/usr/share/sackkpr/sackkpr.ini" "$source_dir/doc/sackkpr.ini.example"
for key in Binkd=/etc/binkd/binkd.cfg FileBoxes=/var/spool/ftn/boxes \
  Registry=/var/lib/sackkpr/registry.ini LogFile=/var/log/sackkpr/sackkpr.log; do
  check "the shipped configuration sets $key" grep -qx "$key" "$x/usr/share/sackkpr/sackkpr.ini"
done
unit=$x/lib/systemd/system/sackkpr.service
for line in 'ExecStart=/usr/bin/sackkpr -q -M' User=ftn Group=ftn ProtectSystem=strict \
  ReadWritePaths=/var/spool/ftn/ ReadWritePaths=/var/lib/sackkpr/ ReadWritePaths=/var/log/sackkpr/ \
  NoNewPrivileges=yes; do
  check "the service has $line" grep -qx "$line" "$unit"
done
check "nothing else is writable to the service" \
  test "$(grep -c '^ReadWritePaths=' "$unit")" -eq 3
check "the timer runs daily" grep -qx 'OnCalendar=daily' "$x/lib/systemd/system/sackkpr.timer"
check "logrotate rotates the log" grep -qx '/var/log/sackkpr/sackkpr.log {' "$x/etc/logrotate.d/sackkpr"
bin=$x/usr/bin/sackkpr
check "the program is linked with BIND_NOW" bash -c "readelf -d '$bin' | grep -q BIND_NOW"
check "the program uses fortified functions" bash -c "readelf --dyn-syms -W '$bin' | grep -q '_chk@'"
version=$("$bin" --version)
check "the program is sackkpr 1.0: $version" test "$(sed -n 1p <<<"$version")" = "sackkpr 1.0"
check "the program's configuration is /etc/ftn/sackkpr.ini: $version" \
  test "$(sed -n 2p <<<"$version")" = "configuration without -P: /etc/ftn/sackkpr.ini"

# lintian, when this machine has it.
if command -v lintian >/dev/null; then
  tags=$(cd "$work" && lintian "$deb" 2>&1 | grep -E '^[EWX]: ' || true)
  check "lintian reports no error and no warning: $tags" test -z "$tags"
else
  echo "lintian is not installed: the package is not checked by it"
fi

# The throwaway root: an overlay over / in a mount namespace of its own, removed at the end.
# overlay SCRIPT...: runs the shell commands in that root, as root; its upper directory goes.
overlay() {
  local t
  t=$(mktemp -d "$work/root-XXXXXX")
  mkdir "$t/u" "$t/w" "$t/m"
  unshare -m bash -c '
    set -e
    mount -t overlay overlay -o lowerdir=/,upperdir="$1/u",workdir="$1/w" "$1/m"
    mount --bind /proc "$1/m/proc"
    mount --bind /dev "$1/m/dev"
    mkdir -p "$1/m/tmp/debs"
    cp "$2" "$1/m/tmp/debs/old.deb"
    cp "$3" "$1/m/tmp/debs/new.deb"
    cp "$4/lib.sh" "$4/package_scenario.sh" "$1/m/tmp/debs/"
    chroot "$1/m" bash -c "$5"' overlay "$t" "$deb" "$new_deb" "$source_dir/tests/install" "$1"
  local status=$?
  rm -rf "$t"
  return $status
}
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "SKIPPED: installing, upgrading and purging need root and mount namespaces"
else
  # The next version: the same package with a changed example configuration.
  r=$work/repack
  dpkg-deb -R "$deb" "$r"
  sed -i 's/^Version: 1.0$/Version: 1.1/' "$r/DEBIAN/control"
  while IFS= read -r -d '' f; do  # wherever the package ships the example configuration
    cmp -s "$f" "$source_dir/doc/sackkpr.ini.example" && echo '; version 1.1' >>"$f"
  done < <(find "$r" -path "$r/DEBIAN" -prune -o -type f -print0)
  (cd "$r" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 md5sum >DEBIAN/md5sums)
  new_deb=$work/sackkpr_1.1_$arch.deb
  dpkg-deb --root-owner-group -b "$r" "$new_deb" >/dev/null
  # Beside binkd's user ftn (made here when this machine has none), and on a system without it.
  scenario='bash /tmp/debs/package_scenario.sh /tmp/debs'
  with_ftn="id ftn >/dev/null 2>&1 || useradd --system --user-group ftn; $scenario ftn:ftn"
  without_ftn="sed -i '/^ftn:/d' /etc/passwd /etc/group /etc/shadow /etc/gshadow;
               rm -rf /var/spool/ftn; $scenario root:root"
  for case in with_ftn without_ftn; do
    echo "== $case"
    status=0
    overlay "${!case}" || status=$?
    check "$case: install, upgrade and purge as they should, not $status" test "$status" -eq 0
  done
fi
check "this machine's own files and dpkg database are untouched" test "$(host_state)" = "$host_before"
finish
