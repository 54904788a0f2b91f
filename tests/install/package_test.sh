#!/usr/bin/env bash
# scripts/package in a scratch build directory: the .deb's name, files, modes, conffile and
# relations, and the program in it, which names /etc/ftn/sackkpr.ini and runs. Nothing is
# installed on this machine.
# Usage: package_test.sh
source "$(dirname "$0")/lib.sh"
host_before=$(stat -c '%i %s %Y' /etc/ftn/sackkpr.ini 2>/dev/null || echo none)
"$source_dir/scripts/package" "$work/build" >"$work/package.log" 2>&1 || {
  cat "$work/package.log"
  exit 1
}
deb=$(tail -n 1 "$work/package.log")
arch=$(dpkg --print-architecture)
check "the package is sackkpr_1.0_$arch.deb: $deb" test "$deb" = "$work/build/sackkpr_1.0_$arch.deb"
check "the package file exists" test -f "$deb"

# Contents: "mode owner/group ... ./path" lines.
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | LC_ALL=C sort -k3 >"$work/contents"
cat >"$work/expected" <<'LIST'
drwxr-xr-x root/root ./etc/
drwxr-xr-x root/root ./etc/ftn/
-rw-r--r-- root/root ./etc/ftn/sackkpr.ini
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/sackkpr
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/sackkpr/
-rw-r--r-- root/root ./usr/share/doc/sackkpr/LICENSE
-rw-r--r-- root/root ./usr/share/doc/sackkpr/README.md
-rw-r--r-- root/root ./usr/share/doc/sackkpr/sackkpr.ini.example
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/sackkpr.1
LIST
LC_ALL=C sort -k3 -o "$work/expected" "$work/expected"
check "the package's files (< expected, > in the package)" diff "$work/expected" "$work/contents"

# Control data.
field() { dpkg-deb -f "$deb" "$1"; }
check "Package: sackkpr" test "$(field Package)" = sackkpr
check "Version: 1.0" test "$(field Version)" = 1.0
check "Architecture: $arch" test "$(field Architecture)" = "$arch"
check "Suggests: binkd, not '$(field Suggests)'" test "$(field Suggests)" = binkd
check "Depends on libc6: $(field Depends)" grep -qE '(^|, )libc6( |,|$)' <<<"$(field Depends)"
check "Depends on libstdc++6: $(field Depends)" grep -qE '(^|, )libstdc\+\+6( |,|$)' <<<"$(field Depends)"
check "a Maintainer and a Description" test -n "$(field Maintainer)" -a -n "$(field Description)"
dpkg-deb -I "$deb" >"$work/info"
check "dpkg-deb -I lists conffiles" grep -qE '^ +[0-9]+ bytes, +1 lines +conffiles' "$work/info"
check "the one conffile is /etc/ftn/sackkpr.ini" \
  test "$(dpkg-deb -I "$deb" conffiles)" = /etc/ftn/sackkpr.ini

# The files themselves.
x=$work/x
dpkg-deb -x "$deb" "$x"
check "/etc/ftn/sackkpr.ini is the example" \
  cmp -s "$x/etc/ftn/sackkpr.ini" "$source_dir/doc/sackkpr.ini.example"
check "the manual page" cmp -s "$x/usr/share/man/man1/sackkpr.1" "$source_dir/doc/sackkpr.1"
check "the README" cmp -s "$x/usr/share/doc/sackkpr/README.md" "$source_dir/README.md"
check "the LICENSE" cmp -s "$x/usr/share/doc/sackkpr/LICENSE" "$source_dir/LICENSE"
version=$("$x/usr/bin/sackkpr" --version)
check "the program is sackkpr 1.0: $version" test "$(sed -n 1p <<<"$version")" = "sackkpr 1.0"
check "the program's configuration is /etc/ftn/sackkpr.ini: $version" \
  test "$(sed -n 2p <<<"$version")" = "configuration without -P: /etc/ftn/sackkpr.ini"
mkdir -p "$work/boxes" "$work/run"
config_from_example "$x/etc/ftn/sackkpr.ini" "$work/sackkpr.ini"
status=0
(cd "$work/run" && "$x/usr/bin/sackkpr" -P"$work/sackkpr.ini" -A2:5020/52 >"$work/run.out" 2>&1) ||
  status=$?
check "the packaged program runs, with 0, not $status: $(cat "$work/run.out")" test "$status" -eq 0
check "and makes box 024SS01K.00" test -d "$work/boxes/024SS01K.00"
check "the machine's own /etc/ftn/sackkpr.ini is untouched" \
  test "$(stat -c '%i %s %Y' /etc/ftn/sackkpr.ini 2>/dev/null || echo none)" = "$host_before"
finish
