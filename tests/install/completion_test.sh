#!/usr/bin/env bash
# The bash completion of the package: options, and file names after -P, -L and -F, attached to the
# letter or as the next word, with the prefixes of -F kept. Usage: completion_test.sh
source "$(dirname "$0")/lib.sh"
source "$source_dir/packaging/bash-completion"
d=$work/files
mkdir -p "$d/out"
touch "$d/config.ini" "$d/jobs.lst"

# complete_line WORD...: what completing the last word offers, one reply a line.
complete_line() {
  COMP_WORDS=(sackkpr "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _sackkpr
  printf '%s\n' "${COMPREPLY[@]}"
}
check "complete is set up for sackkpr" bash -c "source '$source_dir/packaging/bash-completion';
  complete -p sackkpr | grep -q '_sackkpr'"
# words to complete | the replies expected
while IFS='|' read -r words expected; do
  read -ra line <<<"$words"
  got=$(complete_line "${line[@]}" | paste -sd' ')
  check "'$words' gives '$expected', not '$got'" test "$got" = "$expected"
done <<CASES
--v|--version
--q|--quiet
--js|--json
--jo|--jobs=
--o|--older-than=
--f|--flavour=
--p|--poll
--s|--settings
-P$d/con|-P$d/config.ini
-p$d/con|-p$d/config.ini
-L$d/jo|-L$d/jobs.lst
-F^$d/ou|-F^$d/out/
-F#@$d/jo|-F#@$d/jobs.lst
-f$d/c|-f$d/config.ini
-P $d/con|$d/config.ini
-L $d/j|$d/jobs.lst
-F ^$d/o|^$d/out/
-A2:50|
$d/con|
CASES
options=$(complete_line - | paste -sd' ')
for option in -A -H -F -T -L -D -M -P -S -q --help --version; do
  check "'-' offers $option: $options" grep -qw -- "$option" <<<"$options"
done
finish
