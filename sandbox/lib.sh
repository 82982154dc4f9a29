# Shell helpers for the scripts that start the sandbox by hand (scripts/demo, bench/deploy.sh, bench/upload.sh).
# Source it; every function returns non-zero with a message on standard error when it fails.
# The caller stops what it started, by process id, with sandbox_stop, from an EXIT trap (with
# INT and TERM turned into an exit, so that the trap runs then too).

sandbox_root=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

# The hosting account sshd logs in: the sandbox account when run as root, else the current user.
sandbox_account() {
  if [ "$(id -u)" -eq 0 ]; then echo brenvik-sandbox; else id -un; fi
}

sandbox_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# sandbox_start_sshd STATE_DIR PORT AUTHORIZED_KEYS USER: sets sandbox_sshd_pid once the server
# accepts connections.
sandbox_start_sshd() {
  local state=$1
  "$sandbox_root/ssh/start-sshd" "$@" >"$state/start-sshd.log" 2>&1 &
  sandbox_sshd_pid=$!
  for _ in $(seq 400); do
    grep -q "Server listening" "$state/sshd.log" 2>/dev/null && return 0
    kill -0 "$sandbox_sshd_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "sshd did not start:" >&2
  cat "$state/start-sshd.log" "$state/sshd.log" >&2 2>/dev/null
  return 1
}

# sandbox_start_server FIFO_DIR SCRIPT [ARGS...]: runs a server of sandbox/ that prints
# "READY <port>" on a free port; sets sandbox_server_pid and sandbox_server_port once it accepts
# connections.
sandbox_start_server() {
  local fifo=$1/${2%.py}-ready script=$2
  shift 2
  mkfifo "$fifo"
  python3 "$sandbox_root/$script" --port 0 "$@" >"$fifo" &
  sandbox_server_pid=$!
  read -r _ sandbox_server_port <"$fifo"
  [ -n "$sandbox_server_port" ] || { echo "sandbox/$script did not start" >&2; return 1; }
}

# sandbox_start_api FIFO_DIR [ARGS...]: sets sandbox_api_pid and sandbox_api_port once the API
# stand-in accepts connections.
sandbox_start_api() {
  local dir=$1
  shift
  sandbox_start_server "$dir" api_server.py "$@" || return 1
  sandbox_api_pid=$sandbox_server_pid sandbox_api_port=$sandbox_server_port
}

# sandbox_start_download_host FIFO_DIR RELEASE_DIR: serves a release that scripts/release wrote;
# sets sandbox_download_pid and sandbox_download_port once it accepts connections.
sandbox_start_download_host() {
  sandbox_start_server "$1" download_host.py "$2" || return 1
  sandbox_download_pid=$sandbox_server_pid sandbox_download_port=$sandbox_server_port
}

# sandbox_stop PID...: stops each process and its direct children (sshd's connections, a
# server's workers), then waits for it.
sandbox_stop() {
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    # Each may find nothing left to stop: not a failure, also under `set -e`.
    pkill -KILL -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  return 0
}

# sandbox_serve DOCROOT LOG: serves DOCROOT with PHP's built-in web server on 127.0.0.1 and a
# port of the system's choosing, as the hosting account (so that the application writes its
# caches as the account would), logging to LOG; sets sandbox_web_pid and sandbox_web_port once
# it accepts connections.
sandbox_serve() {
  local docroot=$1 log=$2 as_account=()
  [ "$(id -u)" -eq 0 ] &&
    as_account=(setpriv --reuid="$(sandbox_account)" --regid="$(sandbox_account)" --init-groups)
  "${as_account[@]}" php -S 127.0.0.1:0 -t "$docroot" >"$log" 2>&1 &
  sandbox_web_pid=$!
  for _ in $(seq 200); do
    # "... Development Server (http://127.0.0.1:PORT) started"
    sandbox_web_port=$(sed -n 's|.*(http://127\.0\.0\.1:\([0-9]*\)) started.*|\1|p' "$log")
    [ -n "$sandbox_web_port" ] && return 0
    kill -0 "$sandbox_web_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "php -S did not start on $docroot:" >&2
  cat "$log" >&2
  return 1
}
