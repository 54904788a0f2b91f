#!/usr/bin/env bash
# Times the work on many boxes side by side with the tools a sysop would use instead, for each
# count of SIZES boxes (default 1,000, 16,000 and 100,000):
#   -D7 -L, registering each box (up to the 16,380 that the registry takes):
#                         xargs mkdir, the registry written by awk, sorted, synced and renamed
#   -L, the boxes made without -D:   xargs mkdir
#   -M, with one file of 4 KiB in every box and half of the registered boxes (at most 16,000
#       are) expired:     find -mtime +30 -delete, then sync -f
#   -S, one file in every box, up to 16,000 registered:   find -printf | sort
# Each ratio is the median of ROUNDS paired rounds (5), every run into a directory of its own
# (-S reads one tree throughout); SACK_OPTIONS go to every run of sackkpr. The time a box shows
# whether the cost per box stays flat as the boxes grow. BENCH_DIR chooses where they go.
# Usage: bench/box_bench.sh [build/sackkpr]
set -euo pipefail
sackkpr=$(realpath "${1:-build/sackkpr}")
# shellcheck source=bench/bench_lib.sh
source "$(dirname "$0")/bench_lib.sh"
sizes=${SIZES:-1000 16000 100000}
max_registered=16000
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/sackkpr-boxes-XXXXXX")
trap 'rm -rf "$work"' EXIT

configure() {
  mkdir -p "$1/boxes"
  printf '[Main]\r\nFileBoxes=%s\r\nRegistry=%s\r\n' "$1/boxes" "$1/registry.ini" >"$1/box.ini"
}
sack() {
  "$sackkpr" "${sack_options[@]}" "-P$1/box.ini" "${@:2}" >/dev/null ||
    { echo "sackkpr ${*:2} failed" >&2; return 1; }
}

# fill DIR N: N boxes of the names of names.N with a file each, the first 16,000 registered,
# every other one of them expired two months ago, box and file as old as that.
fill() {
  configure "$1"
  python3 - "$1" "$work/names.$2" "$max_registered" <<'PY'
import datetime, os, sys
dir, names, most = sys.argv[1], sys.argv[2], int(sys.argv[3])
today = datetime.date.today()
old = today - datetime.timedelta(days=60)
stamp = (datetime.datetime.combine(old, datetime.time()) - datetime.datetime(1970, 1, 1)).total_seconds()
data = os.urandom(4096)
entries = []
with open(names) as f:
    for i, name in enumerate(f.read().split()):
        box = os.path.join(dir, "boxes", name)
        os.mkdir(box)
        file = os.path.join(box, "F.DAT")
        with open(file, "wb") as out:
            out.write(data)
        if i >= most:
            continue
        date = old if i % 2 == 0 else today
        entries.append("File Box=%s 7 %d %s\r\n" % (name, date.day, date.isoformat()))
        if date == old:
            os.utime(file, (stamp, stamp))
            os.utime(box, (stamp, stamp))
with open(os.path.join(dir, "registry.ini"), "w", newline="") as out:
    out.write("[SackHold keeper]\r\n" + "".join(sorted(entries)))
PY
}

for n in $sizes; do
  # N addresses, and the names of their boxes, as sackkpr makes them.
  seq 0 $((n - 1)) | awk '{printf "2:%d/%d\n", 1000 + int($1 / 1000), $1 % 1000 + 1}' >"$work/jobs.$n"
  mkdir "$work/names_run.$n" && configure "$work/names_run.$n"
  sack "$work/names_run.$n" "-L$work/jobs.$n"
  ls "$work/names_run.$n/boxes" >"$work/names.$n"
  registered=$((n < max_registered ? n : max_registered))

  if ((n <= 16380)); then
    echo "== -D7 -L, $n boxes registered" >&2
    a_register() { sack "$1" -D7 "-L$work/jobs.$n"; }
    b_register() {
      (cd "$1/boxes" && xargs mkdir -- <"$work/names.$n")
      awk -v day="$(date +%-d)" -v date="$(date +%F)" \
        '{printf "File Box=%s 7 %d %s\r\n", $0, day, date}' "$work/names.$n" |
        LC_ALL=C sort | { printf '[SackHold keeper]\r\n' && cat; } >"$1/registry.tmp"
      sync "$1/registry.tmp" && mv "$1/registry.tmp" "$1/registry.ini" && sync "$1"
    }
    pair "sackkpr -D7 -L" a_register "xargs mkdir, awk, sync" b_register configure
    report "-D7 -L, $n boxes registered" "$n" box
  fi

  echo "== -L, $n boxes made" >&2
  a_make() { sack "$1" "-L$work/jobs.$n"; }
  b_make() { (cd "$1/boxes" && xargs mkdir -- <"$work/names.$n"); }
  pair "sackkpr -L" a_make "xargs mkdir" b_make configure
  report "-L, $n boxes made" "$n" box

  echo "== -M, $((registered / 2)) of $n boxes expired" >&2
  prepare_expire() { fill "$1" "$n"; }
  a_expire() { sack "$1" -M; }
  b_expire() { find "$1/boxes" -mindepth 1 -mtime +30 -delete && sync -f "$1/boxes"; }
  pair "sackkpr -M" a_expire "find -delete; sync -f" b_expire prepare_expire
  report "-M, $((registered / 2)) of $n boxes expired" "$((registered / 2))" box

  echo "== -S, $n boxes" >&2
  mkdir "$work/show.$n" && fill "$work/show.$n" "$n"
  a_show() { "$sackkpr" "${sack_options[@]}" "-P$work/show.$n/box.ini" -S >/dev/null; }
  b_show() { find "$work/show.$n/boxes" -mindepth 1 -printf '%h %f %s %T@\n' | sort >/dev/null; }
  nothing() { :; }
  pair "sackkpr -S" a_show "find -printf | sort" b_show nothing
  report "-S, $n boxes" "$n" box
done
print_report
