# Timing helpers of the benchmark scripts, sourced by them. ROUNDS (default 5) is the number of
# paired rounds behind each median.
rounds=${ROUNDS:-5}

now() { date +%s.%N; }
# timed PREPARE COMMAND: the wall time of COMMAND, with PREPARE run untimed before it.
timed() {
  eval "$1"
  sync
  local start end
  start=$(now)
  eval "$2"
  end=$(now)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# pair LABEL_A COMMAND_A LABEL_B COMMAND_B PREPARE: both commands in every round, taking turns
# at going first (the disk's speed drifts during a run), and the ratio of their medians. The
# median of A, in seconds, is left in $pair_seconds.
pair() {
  local ta=() tb=() r
  for r in $(seq "$rounds"); do
    if ((r % 2)); then
      ta+=("$(timed "$5" "$2")")
      tb+=("$(timed "$5" "$4")")
    else
      tb+=("$(timed "$5" "$4")")
      ta+=("$(timed "$5" "$2")")
    fi
  done
  local ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  printf '%-44s %8.3f s (median of %d: %s)\n' "$1" "$ma" "$rounds" "${ta[*]}" >&2
  printf '%-44s %8.3f s (median of %d: %s)\n' "$3" "$mb" "$rounds" "${tb[*]}" >&2
  pair_seconds=$ma
  pair_ratio=$(echo "scale=2; $ma / $mb" | bc -l)
}

# copy_sync_remove DEST FILE...: the baseline of an erasing send, in one process: copy each
# file, fsync the copy and remove the file.
copy_sync_remove() {
  python3 - "$@" <<'PY'
import os, shutil, sys
dest = sys.argv[1]
for src in sys.argv[2:]:
    target = os.path.join(dest, os.path.basename(src))
    with open(src, "rb") as i, open(target, "wb") as o:
        shutil.copyfileobj(i, o, 131072)
        o.flush()
        os.fsync(o.fileno())
    os.remove(src)
PY
}

# The peak resident memory of a command, in KiB.
# Its exit status does not count: a batch that names a file twice finds its copy there.
peak_kib() { { /usr/bin/time -f %M "$@" >/dev/null || true; } 2>&1 | tail -1; }
