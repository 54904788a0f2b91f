# What the binkd end-to-end tests share: the work directory's clean-up, counted checks, free
# ports on 127.0.0.1, binkd configurations, servers and outbound passes. Source it after setting
# `work` to a fresh directory.
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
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

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# config NAME OWN_ADDRESS OWN_PORT PEER_ADDRESS PEER_PORT [EXTRA]
config() {
  local dir=$work/$1
  mkdir -p "$dir"/{out,in,insecure,tmp}
  cat >"$dir/binkd.cfg" <<CFG
domain fidonet $dir/out 2
address $2@fidonet
sysname "$1"
sysop "$1"
location "loopback"
nodeinfo 115200,TCP,BINKP
iport $3
inbound $dir/in
inbound-nonsecure $dir/insecure
temp-inbound $dir/tmp
node $4@fidonet 127.0.0.1:$5 -
log $dir/binkd.log
${6:-}
CFG
}

# The user a binkd instance runs as, by name (binkd_user[a]=ftn); root without an entry.
declare -A binkd_user=()
user_prefix() {  # user_prefix NAME: sets `prefix` to what runs a command as NAME's user
  local user=${binkd_user[$1]:-}
  prefix=()
  if [ -n "$user" ]; then prefix=(setpriv --reuid="$user" --regid="$user" --init-groups); fi
}
as_binkd_user() {  # as_binkd_user NAME COMMAND...
  local prefix
  user_prefix "$1"
  shift
  "${prefix[@]}" "$@"
}

# serve NAME: starts a binkd server for NAME and waits until it listens. The server replaces its
# subshell, so that the pid kept for the clean-up is binkd's own.
serve() {
  (
    user_prefix "$1"
    exec "${prefix[@]}" binkd -s "$work/$1/binkd.cfg"
  ) >"$work/$1/server.out" 2>&1 &
  pids+=($!)
  local port
  port=$(sed -n 's/^iport //p' "$work/$1/binkd.cfg")
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "binkd server $1 did not start"
  return 1
}
# poll NAME [-P ADDRESS]: one outbound pass of NAME's binkd, bounded in time.
poll() {
  local name=$1
  shift
  as_binkd_user "$name" timeout 30 binkd -p "$@" "$work/$name/binkd.cfg" >>"$work/$name/poll.out" 2>&1 ||
    true
}
absent() { [ ! -e "$1" ]; }
