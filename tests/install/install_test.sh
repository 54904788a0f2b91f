#!/usr/bin/env bash
# cmake --install into a scratch DESTDIR: every file in its place, the program runs from there, and
# a build that names its configuration in /etc installs it once and never over an existing one.
# Usage: install_test.sh BUILD_DIR [SACKKPR_DEFAULT_CONFIG of that build]
source "$(dirname "$0")/lib.sh"
build=$(realpath "$1")
built_in=${2:-}

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr/local >"$work/install.log"
expected="usr
usr/local
usr/local/bin
usr/local/bin/sackkpr
usr/local/share
usr/local/share/doc
usr/local/share/doc/sackkpr
usr/local/share/doc/sackkpr/LICENSE
usr/local/share/doc/sackkpr/README.md
usr/local/share/doc/sackkpr/sackkpr.ini.example
usr/local/share/man
usr/local/share/man/man1
usr/local/share/man/man1/sackkpr.1"
if [[ $built_in == /* ]]; then  # the configuration, and the directories it lies in
  IFS=/ read -ra parts <<<"${built_in#/}"
  path=
  for part in "${parts[@]}"; do
    path=${path:+$path/}$part
    expected+=$'\n'$path
  done
fi
check "the installed files (< expected, > installed)" \
  diff <(LC_ALL=C sort -u <<<"$expected") <(tree "$root")
bin=$root/usr/local/bin/sackkpr
doc=$root/usr/local/share/doc/sackkpr
check "program is executable" test -x "$bin" -a -f "$bin"
check "program is the built one" cmp -s "$bin" "$build/sackkpr"
check "manual page" cmp -s "$root/usr/local/share/man/man1/sackkpr.1" "$build/sackkpr.1"
for f in README.md LICENSE; do check "$f" cmp -s "$doc/$f" "$source_dir/$f"; done
check "example configuration" cmp -s "$doc/sackkpr.ini.example" "$source_dir/doc/sackkpr.ini.example"
check "documents are not executable" test ! -x "$doc/README.md" -a ! -x "$doc/sackkpr.ini.example"

# --version, and the configuration it names, which it does not create.
mkdir -p "$work/run"
status=0
version=$(cd "$work/run" && "$bin" --version) || status=$?
check "--version exits with 0, not $status" test "$status" -eq 0
# The project's version, and nothing else, wherever the program or its page names one.
project=$(sed -n 's/^project(sackkpr VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
check "--version says 'sackkpr $project' first: $version" \
  test "$(sed -n 1p <<<"$version")" = "sackkpr $project"
check "the manual page's header says $project" \
  grep -q "^\.TH SACKKPR 1 .*\"sackkpr $project\"" "$root/usr/local/share/man/man1/sackkpr.1"
check "the manual page has no version left to fill in" \
  test "$(grep -c '@[A-Z_]*@' "$root/usr/local/share/man/man1/sackkpr.1")" -eq 0
default=${built_in:-$root/usr/local/bin/sackkpr.INI}
check "--version names $default: $version" \
  test "$(sed -n 2p <<<"$version")" = "configuration without -P: $default"
check "--version created no configuration" test -z "$(ls "$work/run")" -a ! -e "$bin.INI"

# A run of the installed program on the example configuration: its keys are read.
mkdir -p "$work/boxes"
config_from_example "$doc/sackkpr.ini.example" "$work/sackkpr.ini"
status=0
(cd "$work/run" && "$bin" -P"$work/sackkpr.ini" -A77 -D7 >"$work/run.out" 2>&1) || status=$?
check "the run exits with 0, not $status: $(cat "$work/run.out")" test "$status" -eq 0
check "the run shows the banner" grep -q "sackkpr $project - file box keeper" "$work/run.out"
check "the log names $project first and last" test "$(grep -c "\] sackkpr $project \(started\|done\)" \
  "$work/sackkpr.log")" -eq 2
check "FileBoxes and Address of the example are read: box 024SS02D.00 of 2:5020/77" \
  test -d "$work/boxes/024SS02D.00"
check "nothing was made in the current directory" test -z "$(ls "$work/run")"
check "the registration is saved in the Registry of the example" \
  grep -q '^File Box=024SS02D.00 7 ' "$work/registry.ini"
check "the configuration is only read" cmp -s "$work/sackkpr.ini" <(config_from_example \
  "$doc/sackkpr.ini.example" /dev/stdout)
check "LogFile of the example is read" grep -q '024SS02D.00' "$work/sackkpr.log"
check "man finds the installed page" \
  bash -c "MANWIDTH=80 PAGER=cat man -M '$root/usr/local/share/man' sackkpr | grep -q '^NAME'"

# A build for /etc/ftn/sackkpr.ini installs the example there, and keeps what it finds there.
host_before=$(stat -c '%i %s %Y' /etc/ftn/sackkpr.ini 2>/dev/null || echo none)
etc_build=$work/build-etc
cmake -S "$source_dir" -B "$etc_build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSACKKPR_DEFAULT_CONFIG=/etc/ftn/sackkpr.ini -DSACKKPR_TESTS=OFF -DSACKKPR_BENCHMARKS=OFF \
  >"$work/etc-build.log" 2>&1
cmake --build "$etc_build" -j"$(nproc)" >>"$work/etc-build.log" 2>&1 || {
  cat "$work/etc-build.log"
  exit 1
}
etc_root=$work/etc-root
DESTDIR=$etc_root cmake --install "$etc_build" >>"$work/install.log"
etc_config=$etc_root/etc/ftn/sackkpr.ini
check "the configuration is the example" cmp -s "$etc_config" "$source_dir/doc/sackkpr.ini.example"
check "the configuration is rw-r--r--" test "$(stat -c %a "$etc_config")" = 644
check "that build names /etc/ftn/sackkpr.ini" \
  test "$("$etc_root/usr/bin/sackkpr" --version | sed -n 2p)" = \
  "configuration without -P: /etc/ftn/sackkpr.ini"
printf 'FileBoxes=/srv/boxes\r\n' >"$etc_config"
cp "$etc_config" "$work/changed.ini"
DESTDIR=$etc_root cmake --install "$etc_build" >>"$work/install.log"
check "installing again keeps a changed configuration" cmp -s "$etc_config" "$work/changed.ini"
rm "$etc_config"
ln -s "$work/nowhere.ini" "$etc_config"
DESTDIR=$etc_root cmake --install "$etc_build" >>"$work/install.log"
check "installing again keeps a configuration that is a link" \
  test -L "$etc_config" -a ! -e "$work/nowhere.ini"
check "the machine's own /etc/ftn/sackkpr.ini is untouched" \
  test "$(stat -c '%i %s %Y' /etc/ftn/sackkpr.ini 2>/dev/null || echo none)" = "$host_before"
finish
