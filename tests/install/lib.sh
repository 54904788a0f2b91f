# Shared by the installation tests: a scratch directory removed at exit, and checks that count.
# shellcheck shell=bash
set -euo pipefail
source_dir=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")
work=$(mktemp -d /tmp/sackkpr-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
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
# Ends the test: its status tells whether every check held.
finish() {
  echo "$passes checks held, $failures failed"
  [ "$failures" -eq 0 ]
}
# The sorted names of everything under a directory, relative to it.
tree() { (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort); }
# A configuration made from the example, with the box root, the registry and the log in the
# scratch directory and the example's own address switched on.
config_from_example() {  # config_from_example EXAMPLE OUT
  sed -e "s|^FileBoxes=.*|FileBoxes=$work/boxes|" -e 's|^;Address=|Address=|' \
    -e "s|^Registry=.*|Registry=$work/registry.ini|" -e "s|^LogFile=.*|LogFile=$work/sackkpr.log|" \
    "$1" >"$2"
}
