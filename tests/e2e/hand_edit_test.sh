#!/bin/bash
# Ten runs at once, round after round, while a shell edits the file of the registrations by
# hand: appends a line (>>), renames a new file over it (sed -i), removes an entry or changes
# one (both written in place, as some editors do). No run's registration may be lost; an
# editor's own copy may drop one that came after it read the file, and that alone is excused.
# A hand edit may be lost only in the instant between a run's last check and its rename.
#   hand_edit_test.sh SACKKPR [ROUNDS]   (MEASURE=1: print the counts, never fail)
set -u
bin=$(realpath "$1")
rounds=${2:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A run that reads the file in the middle of an edit in place finds no box root and makes its box
# in the current directory: that is the work directory, never the caller's.
cd "$work" || exit 1
digits=0123456789ABCDEFGHIJKLMNOPQRSTUV
failures=0 lost_runs=0 lost_edits=0 excused=0

# The box of 2:5020/NODE.
box() {
  local n=$1
  echo "024SS${digits:$((n / 1024 % 32)):1}${digits:$((n / 32 % 32)):1}${digits:$((n % 32)):1}.00"
}

for where in config registry; do
  for kind in append rename remove change; do
    dir=$work/$where-$kind
    mkdir -p "$dir/boxes"
    file=$dir/c.ini
    printf '[Main]\r\nFileBoxes=%s/boxes\r\n' "$dir" >"$file"
    if [ "$where" = registry ]; then
      printf 'Registry=%s/reg.ini\r\n' "$dir" >>"$file"
      file=$dir/reg.ini
    fi
    printf '[Hand]\r\nStamp=0\r\n[SackHold keeper]\r\n' >>"$file"
    for ((r = 1; r <= rounds; r++)); do
      # The entries that this round's hand edit removes or changes.
      printf 'File Box=GONE%d.00 7 15 2026-12-15\r\nFile Box=KEPT%d.00 7 15 2026-12-15\r\n' \
        "$r" "$r" >>"$file"
      pids=()
      for ((i = 0; i < 10; i++)); do
        "$bin" -q "-P$dir/c.ini" "-A2:5020/$((r * 10 + i))" -D7 >"$dir/out.$i" 2>&1 &
        pids+=($!)
      done
      sleep "0.00$((RANDOM % 8))"
      cp "$file" "$dir/snap"
      case $kind in
        append) printf 'Hand%d=1\r\n' "$r" >>"$file" ;;
        rename) sed -i "s/^Stamp=.*\r\$/Stamp=$r\r/" "$file" ;;
        remove) sed "/^File Box=GONE$r.00 /d" "$file" >"$dir/tmp" && cat "$dir/tmp" >"$file" ;;
        change)
          sed "s/^File Box=KEPT$r.00 7 /File Box=KEPT$r.00 9 /" "$file" >"$dir/tmp" &&
            cat "$dir/tmp" >"$file"
          ;;
      esac
      for ((i = 0; i < 10; i++)); do
        wait "${pids[$i]}"
        status=$?
        name=$(box $((r * 10 + i)))
        if [ $status -ne 0 ]; then
          if [ $status -ne 1 ] || ! grep -q "Can't write .* the registrations of this run are not saved" \
            "$dir/out.$i"; then
            echo "$where/$kind round $r: run $i ended with $status: $(cat "$dir/out.$i")"
            failures=$((failures + 1))
          fi
          continue
        fi
        grep -q "^File Box=$name 7 " "$file" && continue
        # An editor's copy that was read before the run wrote its entry drops it.
        if [ "$kind" != append ] && ! grep -q "^File Box=$name " "$dir/snap"; then
          excused=$((excused + 1))
          continue
        fi
        echo "$where/$kind round $r: the registration of run $i ($name) is lost"
        lost_runs=$((lost_runs + 1))
      done
      case $kind in
        append) grep -q "^Hand$r=1" "$file" ;;
        rename) grep -q "^Stamp=$r" "$file" ;;
        remove) ! grep -q "^File Box=GONE$r.00 " "$file" ;;
        change) grep -q "^File Box=KEPT$r.00 9 " "$file" ;;
      esac || {
        [ -n "${MEASURE:-}" ] || echo "$where/$kind round $r: the hand edit is lost"
        lost_edits=$((lost_edits + 1))
      }
    done
  done
done

echo "rounds: $((rounds * 8)), runs: $((rounds * 80)), run registrations lost: $lost_runs," \
  "excused as the editor's: $excused, hand edits lost: $lost_edits, other failures: $failures"
[ -n "${MEASURE:-}" ] && exit 0
# An edit in the instant between a run's last look and its rename is lost: about one round in
# 125 has one on a loaded machine, so more than four in these few rounds would be a fault (a run
# without its last look loses one in five).
[ $lost_runs -eq 0 ] && [ $failures -eq 0 ] && [ $lost_edits -le 4 ]
