# Timing helpers of the benchmark scripts, sourced by them. ROUNDS (default 5) is the number of
# paired rounds behind each figure. A script sets $work before it calls pair.
rounds=${ROUNDS:-5}
# Given to every run of sackkpr, as "--jobs=1".
read -r -a sack_options <<<"${SACK_OPTIONS:-}"

now() { date +%s.%N; }
# timed PREPARE COMMAND DIR: the wall time of COMMAND DIR, with PREPARE DIR run untimed before
# it and its writes on the disk.
timed() {
  "$1" "$3"
  sync
  local start end
  start=$(now)
  "$2" "$3"
  end=$(now)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# pair LABEL_A COMMAND_A LABEL_B COMMAND_B PREPARE: both commands in every round, taking turns
# at going first (the disk's speed drifts during a run). Each run gets a directory of its own,
# made for it and kept to the end, so that no run allocates in what another just freed: PREPARE
# DIR fills it untimed, then COMMAND DIR is timed. Prints the median of the per-round ratios
# A / B, with their minimum and maximum, and leaves the ratio in $pair_ratio and the median of
# A and of B, in seconds, in $pair_seconds and $peer_seconds.
run_count=0
pair() {
  local ta=() tb=() ratios=() r a b
  for r in $(seq "$rounds"); do
    local da=$work/run.$((run_count += 1)) db=$work/run.$((run_count += 1))
    mkdir "$da" "$db"
    if ((r % 2)); then
      a=$(timed "$5" "$2" "$da")
      b=$(timed "$5" "$4" "$db")
    else
      b=$(timed "$5" "$4" "$db")
      a=$(timed "$5" "$2" "$da")
    fi
    ta+=("$a")
    tb+=("$b")
    ratios+=("$(echo "scale=4; $a / $b" | bc -l)")
  done
  pair_seconds=$(printf '%s\n' "${ta[@]}" | median)
  peer_seconds=$(printf '%s\n' "${tb[@]}" | median)
  pair_ratio=$(printf '%s\n' "${ratios[@]}" | median)
  local lo hi
  lo=$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)
  hi=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)
  pair_range=$(printf '%.2f-%.2f' "$lo" "$hi")
  printf '  %-40s %8.3f s (%s)\n' "$1" "$pair_seconds" "${ta[*]}" >&2
  printf '  %-40s %8.3f s (%s)\n' "$3" "$peer_seconds" "${tb[*]}" >&2
  printf '  ratio %.2fx (per round %s)\n' "$pair_ratio" "$pair_range" >&2
}

# report LABEL COUNT UNIT: a line of the closing table for the last pair, with the time of one
# of COUNT units.
report=()
report() {
  report+=("$(printf '  %-44s %6.2fx (%s)  %7.3f s %7.3f s  %7.1f us a %s' "$1" "$pair_ratio" \
    "$pair_range" "$pair_seconds" "$peer_seconds" \
    "$(echo "$pair_seconds * 1000000 / $2" | bc -l)" "$3")")
}
print_report() {
  echo "sackkpr against its peer: median of $rounds per-round ratios (min-max), the medians" \
    "of both, sackkpr's time a unit"
  printf '%s\n' "${report[@]}"
}

# The peak resident memory of a command, in KiB.
# Its exit status does not count: a batch that names a file twice finds its copy there.
peak_kib() { { /usr/bin/time -f %M "$@" >/dev/null || true; } 2>&1 | tail -1; }
