#!/usr/bin/env bash
# Upload throughput and memory: UploadDir against `tar -czf - . | ssh … 'mkdir -p D && tar -xzf - -C D'`
# on the sandbox's OpenSSH server, for three trees made under /tmp and deleted afterwards:
#   front-end  ~40 MB, ~2,000 files, a third of the bytes incompressible
#   large      ~400 MB, ~4,000 files, same mix
#   small      20,000 files of 1 KB
# The two sides run alternately in one batch; each run is timed whole (connection included) with
# /usr/bin/time, which also gives the peak resident memory of each local process.
#   bench/upload.sh                       builds into $BRENVIK_BUILD_DIR (default: build) first
#   RUNS=5 TREES="front-end small" bench/upload.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -x /usr/bin/time ]; then
  echo "bench/upload.sh needs /usr/bin/time (Debian package: time)" >&2
  exit 1
fi

build_dir=${BRENVIK_BUILD_DIR:-build}
runs=${RUNS:-3}
trees=${TREES:-front-end large small}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target upload_bench >/dev/null
bench=$(realpath "$build_dir/bench/upload_bench")

state=$(mktemp -d /tmp/brenvik-bench-XXXXXX)
sshd_pid=""
cleanup() {
  if [ -n "$sshd_pid" ]; then
    # The server's connection processes are its children; stop them with it.
    pkill -KILL -P "$sshd_pid" 2>/dev/null || true
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
  rm -rf "$state"
}
trap cleanup EXIT

# The server: the sandbox account when run as root, else the current user.
if [ "$(id -u)" -eq 0 ]; then user=brenvik-sandbox; else user=$(id -un); fi
chmod 0755 "$state"
mkdir -p "$state/home" "$state/trees" "$state/work"
[ "$(id -u)" -eq 0 ] && chown "$user" "$state/work"
"$bench" keygen "$state/client_key"
install -m 0644 "$state/client_key.pub" "$state/authorized_keys"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sandbox/ssh/start-sshd "$state" "$port" "$state/authorized_keys" "$user" &
sshd_pid=$!
for _ in $(seq 200); do
  grep -q "Server listening" "$state/sshd.log" 2>/dev/null && break
  sleep 0.05
done
if ! grep -q "Server listening" "$state/sshd.log" 2>/dev/null; then
  echo "sshd did not start:" >&2
  cat "$state/sshd.log" >&2 2>/dev/null || true
  exit 1
fi

# Same key exchange as the library's default (OpenSSH 9's own default costs ~90 ms more).
ssh_opts=(-i "$state/client_key" -p "$port" -o BatchMode=yes -o LogLevel=ERROR
  -o KexAlgorithms=curve25519-sha256
  -o StrictHostKeyChecking=accept-new -o UserKnownHostsFile="$state/known_hosts")

make_tree() {  # kind dir
  python3 - "$1" "$2" <<'PY'
import os, random, sys
kind, root = sys.argv[1], sys.argv[2]
rng = random.Random(7)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz_") for _ in range(rng.randint(2, 12)))
         for _ in range(4000)]
# Source-like text: identifiers, punctuation and line breaks; about 3:1 under gzip -6.
text = bytearray()
while len(text) < 4 << 20:
    line = b" ".join(rng.choice(words) for _ in range(rng.randint(3, 12)))
    text += line + rng.choice([b";\n", b" {\n", b"}\n", b",\n"])
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
def mixed(count, total):
    size = total // count
    for i in range(count):
        d = os.path.join(root, f"assets/{i % 40:02d}/{i % 7}")
        if i % 3 == 0:
            write(os.path.join(d, f"img{i}.webp"), os.urandom(size))
        else:
            start = rng.randrange(len(text) - size)
            write(os.path.join(d, f"chunk{i}.js"), bytes(text[start:start + size]))
if kind == "front-end":
    mixed(2000, 40 << 20)
elif kind == "large":
    mixed(4000, 400 << 20)
else:
    for i in range(20000):
        start = rng.randrange(len(text) - 1024)
        write(os.path.join(root, f"pages/{i % 100:02d}/p{i}.html"), bytes(text[start:start + 1024]))
PY
}

# "wall_seconds peak_kib user_seconds system_seconds" of one command, appended to $1.
measure() {
  local out=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o "$out" -a "$@"
}

remote_reset() {
  ssh "${ssh_opts[@]}" "$user@127.0.0.1" "rm -rf $state/work/dest" </dev/null
}

echo "Wall time and throughput are medians of $runs runs; CPU is user + system time; RSS is the"
echo "highest peak resident memory seen (for the pipeline: tar with its gzip child, and ssh)."
printf '%-9s %6s %6s | %-31s | %-46s | %s\n' tree MB files \
  "UploadDir: s   MB/s  CPU   RSS" "tar -czf | ssh: s   MB/s  CPU  RSS tar+gz  ssh" ratio
for kind in $trees; do
  tree=$state/trees/$kind
  make_tree "$kind" "$tree"
  bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  files=$(find "$tree" -type f | wc -l)
  ours=$state/ours.$kind theirs=$state/theirs.$kind tar_rss=$state/tar.$kind ssh_rss=$state/ssh.$kind
  remote_reset
  ssh "${ssh_opts[@]}" "$user@127.0.0.1" true </dev/null  # records the host key
  HOME=$state/home "$bench" upload 127.0.0.1 "$port" "$user" "$state/client_key" "$tree" \
    "$state/work/dest" >/dev/null  # the same for our side
  for _ in $(seq "$runs"); do
    remote_reset
    HOME=$state/home measure "$ours" "$bench" upload 127.0.0.1 "$port" "$user" \
      "$state/client_key" "$tree" "$state/work/dest"
    remote_reset
    start=$(date +%s%N)
    (cd "$tree" && measure "$tar_rss" tar -czf - . |
      measure "$ssh_rss" ssh "${ssh_opts[@]}" "$user@127.0.0.1" \
        "mkdir -p $state/work/dest && tar -xzf - -C $state/work/dest")
    end=$(date +%s%N)
    printf '%d.%03d\n' $(((end - start) / 1000000000)) $(((end - start) / 1000000 % 1000)) >>"$theirs"
  done
  python3 - "$kind" "$bytes" "$files" "$ours" "$theirs" "$tar_rss" "$ssh_rss" <<'PY'
import statistics, sys
kind, size, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def rows(path):  # /usr/bin/time adds a text line before the figures when a command fails
    return [list(map(float, l.split())) for l in open(path) if l.strip() and l[0].isdigit()]
ours, theirs, tar, ssh = (rows(p) for p in sys.argv[4:8])
mb = size / 1e6
median = lambda rs, i: statistics.median(r[i] for r in rs)
peak = lambda rs: max(r[1] for r in rs) / 1024
cpu = lambda rs: statistics.median(r[2] + r[3] for r in rs)
t_ours, t_theirs = median(ours, 0), median(theirs, 0)
print(f"{kind:<9} {mb:6.1f} {files:6d} | {'':9}{t_ours:6.2f} {mb / t_ours:5.1f} {cpu(ours):5.2f}"
      f" {peak(ours):5.1f}MB | {'':14}{t_theirs:6.2f} {mb / t_theirs:5.1f} {cpu(tar) + cpu(ssh):5.2f}"
      f"  {peak(tar):5.1f}MB {peak(ssh):5.1f}MB | {t_theirs / t_ours:4.2f}x")
PY
  rm -rf "$tree"
done
