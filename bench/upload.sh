#!/usr/bin/env bash
# Upload throughput and memory on the sandbox's OpenSSH server: UploadDir against the two shell
# pipelines a user could type instead,
#   tar -czf - . | ssh … 'mkdir -p D && tar -xzf - -C D'           (gzip on one core)
#   tar -cf - . | pigz -6 | ssh … 'mkdir -p D && tar -xzf - -C D'  (gzip on every core)
# for trees made under /tmp and deleted afterwards:
#   front-end  ~40 MB, 2,000 files, a third of the bytes incompressible (a Laravel asset build)
#   site       ~200 MB, 4,000 files, text-heavy, one file in ten incompressible (a static site)
#   small      20,000 files of 1 KB
#   redeploy   the site tree deployed again after a rebuild (below)
# The three sides run in one batch per run, one after the other in an order that turns with each
# run; each process is measured by /usr/bin/time (CPU and peak resident memory), each run is timed
# whole (connection included). Ratios (their time / ours) are taken run by run, so that a load
# that comes and goes weighs on both sides alike; medians are shown with the lowest and highest
# value. The goals are checked on the medians:
#   site   at least 2.0x the gzip pipeline and 1.5x the pigz one
#   small  at least 1.0x the gzip pipeline
#   every tree: UploadDir's peak resident memory under 64 MB
# The redeploy case measures the static deploy (upload_bench deploy: what the deploy command runs
# on the server, sending only what changed) against `rsync -az --delete` over the same ssh. Each
# run rebuilds the site first: 1% of the files changed, 0.5% deleted, 0.5% added, every
# modification time touched. Goals, on the medians: the re-deploy at least as fast as rsync
# (1.0x) and at most 0.2 of a first deploy of the same tree into an empty document root; both
# document roots are compared with the tree at the end.
# The machine should be otherwise idle: the load average is shown before and after.
#   bench/upload.sh                       builds into $BRENVIK_BUILD_DIR (default: build) first
#   RUNS=5 TREES="site small" bench/upload.sh
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in /usr/bin/time pigz rsync; do
  if ! command -v "$tool" >/dev/null; then
    echo "bench/upload.sh needs $tool (scripts/install-deps installs it)" >&2
    exit 1
  fi
done

build_dir=${BRENVIK_BUILD_DIR:-build}
runs=${RUNS:-3}
trees=${TREES:-front-end site small redeploy}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target upload_bench >/dev/null
bench=$(realpath "$build_dir/bench/upload_bench")

source sandbox/lib.sh
state=$(mktemp -d /tmp/brenvik-bench-XXXXXX)
sandbox_sshd_pid=""
cleanup() {
  sandbox_stop "$sandbox_sshd_pid"
  rm -rf "$state"
}
trap cleanup EXIT
trap "exit 130" INT TERM

user=$(sandbox_account)
chmod 0755 "$state"
mkdir -p "$state/home" "$state/trees" "$state/work"
[ "$(id -u)" -eq 0 ] && chown "$user" "$state/work"
"$bench" keygen "$state/client_key"
install -m 0644 "$state/client_key.pub" "$state/authorized_keys"
port=$(sandbox_free_port)
sandbox_start_sshd "$state" "$port" "$state/authorized_keys" "$user"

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
# Source-like text: identifiers, punctuation and line breaks; about 2.2:1 under gzip -6.
text = bytearray()
while len(text) < 4 << 20:
    line = b" ".join(rng.choice(words) for _ in range(rng.randint(3, 12)))
    text += line + rng.choice([b";\n", b" {\n", b"}\n", b",\n"])
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
def mixed(count, total, incompressible_every):
    size = total // count
    for i in range(count):
        d = os.path.join(root, f"assets/{i % 40:02d}/{i % 7}")
        if i % incompressible_every == 0:
            write(os.path.join(d, f"img{i}.webp"), os.urandom(size))
        else:
            start = rng.randrange(len(text) - size)
            write(os.path.join(d, f"chunk{i}.js"), bytes(text[start:start + size]))
if kind == "front-end":
    mixed(2000, 40 << 20, 3)
elif kind == "site":
    mixed(4000, 200 << 20, 10)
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

unpack="mkdir -p $state/work/dest && tar -xzf - -C $state/work/dest"

# One run of one side on tree $2, appending "wall_seconds cpu_seconds peak_kib" to $3: CPU summed
# over the local processes, the highest of their peaks.
run_side() {
  local side=$1 tree=$2 out=$3 t=$state/proc
  rm -f "$t".*
  remote_reset
  local start end
  start=$(date +%s%N)
  case $side in
    ours)
      HOME=$state/home measure "$t.ours" "$bench" upload 127.0.0.1 "$port" "$user" \
        "$state/client_key" "$tree" "$state/work/dest" >/dev/null ;;
    gzip)
      (cd "$tree" && measure "$t.tar" tar -czf - . |
        measure "$t.ssh" ssh "${ssh_opts[@]}" "$user@127.0.0.1" "$unpack") ;;
    pigz)
      (cd "$tree" && measure "$t.tar" tar -cf - . | measure "$t.pigz" pigz -6 |
        measure "$t.ssh" ssh "${ssh_opts[@]}" "$user@127.0.0.1" "$unpack") ;;
  esac
  end=$(date +%s%N)
  # /usr/bin/time adds a text line before the figures when a command fails.
  cat "$t".* | awk -v wall=$(((end - start) / 1000000)) '
    /^[0-9]/ { cpu += $3 + $4; if ($2 > peak) peak = $2 }
    END { printf "%.3f %.2f %d\n", wall / 1000, cpu, peak }' >>"$out"
}

# A rebuild of the tree $1 (run $2): 1% of the files rewritten, 0.5% deleted, 0.5% added, every
# modification time set to now.
rebuild_tree() {
  python3 - "$1" "$2" <<'PY'
import os, random, sys, time
root, run = sys.argv[1], int(sys.argv[2])
rng = random.Random(run)
files = sorted(os.path.join(d, f) for d, _, names in os.walk(root) for f in names)
picked = rng.sample(files, len(files) // 50)
changed, deleted = picked[: len(files) // 100], picked[len(files) // 100:]
for path in changed:
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.seek(rng.randrange(max(size, 1)))
        f.write(os.urandom(64))
for path in deleted:
    os.remove(path)
for i, path in enumerate(deleted):
    with open(os.path.join(os.path.dirname(path), f"new{run}-{i}.js"), "wb") as f:
        f.write(os.urandom(os.path.getsize(changed[i % len(changed)])))
now = time.time()
for d, _, names in os.walk(root):
    for name in names:
        os.utime(os.path.join(d, name), (now, now))
PY
}

# One timed run of a re-deploy side ("first", "ours" or "rsync") of tree $2, appending
# "wall_seconds cpu_seconds peak_kib" to $3.
deploy_side() {
  local side=$1 tree=$2 out=$3 t=$state/proc start end
  rm -f "$t".*
  start=$(date +%s%N)
  case $side in
    first | ours)
      HOME=$state/home measure "$t.ours" "$bench" deploy 127.0.0.1 "$port" "$user" \
        "$state/client_key" "$tree" "$state/work/site" >/dev/null ;;
    rsync)
      measure "$t.rsync" rsync -az --delete -e "ssh ${ssh_opts[*]}" "$tree/" \
        "$user@127.0.0.1:$state/work/rsynced/" ;;
  esac
  end=$(date +%s%N)
  cat "$t".* | awk -v wall=$(((end - start) / 1000000)) '
    /^[0-9]/ { cpu += $3 + $4; if ($2 > peak) peak = $2 }
    END { printf "%.3f %.2f %d\n", wall / 1000, cpu, peak }' >>"$out"
}

# What a directory holds, by path and content, for the comparison of the two sides with the tree.
digest_of() {  # dir, run in that directory's shell
  echo "cd $1 && find . -type f ! -path './.well-known/*' | LC_ALL=C sort | xargs -d '\n' md5sum"
}

redeploy_bench() {
  local tree=$state/trees/site
  make_tree site "$tree"
  rm -f "$state"/result.*
  ssh "${ssh_opts[@]}" "$user@127.0.0.1" true </dev/null
  deploy_side first "$tree" /dev/null  # warms the file cache
  for _ in $(seq "$runs"); do
    # The site and what the deploy keeps of it (src/deploy/private_dir.h names its directory).
    ssh "${ssh_opts[@]}" "$user@127.0.0.1" \
      "rm -rf $state/work/site ~/.brenvik/deploy/$(printf '%s' "${state#/}/work/site" |
        sed 's/%/%25/g; s|/|%2F|g')" </dev/null
    deploy_side first "$tree" "$state/result.first"
  done
  deploy_side rsync "$tree" /dev/null
  local sides=(ours rsync)
  for run in $(seq "$runs"); do
    rebuild_tree "$tree" "$run"
    for i in 0 1; do
      side=${sides[$(((run + i) % 2))]}
      deploy_side "$side" "$tree" "$state/result.$side"
    done
  done
  local want
  want=$(bash -c "$(digest_of "$tree")")
  for dir in site rsynced; do
    if [ "$(ssh "${ssh_opts[@]}" "$user@127.0.0.1" "$(digest_of "$state/work/$dir")" </dev/null)" \
      != "$want" ]; then
      echo "redeploy: $dir differs from the tree" >&2
      exit 1
    fi
  done
  python3 - "$runs" "$state"/result.{first,ours,rsync} <<'PY'
import statistics, sys
runs = sys.argv[1]
first, ours, rs = ([list(map(float, l.split())) for l in open(p)] for p in sys.argv[2:5])
median = lambda rows, i=0: statistics.median(r[i] for r in rows)
print(f"\nredeploy: the site tree after a rebuild, {runs} runs")
print(f"  {'':<26} {'wall s (min-max)':<22} {'CPU s':>6} {'peak RSS':>9}")
for name, rows in (("first deploy", first), ("re-deploy (ours)", ours),
                   ("rsync -az --delete", rs)):
    walls = [r[0] for r in rows]
    print(f"  {name:<26} {median(rows):.2f} ({min(walls):.2f}-{max(walls):.2f}){'':<8}"
          f" {median(rows, 1):6.2f} {max(r[2] for r in rows) / 1024:6.1f} MB")
ratios = [theirs[0] / mine[0] for theirs, mine in zip(rs, ours)]
vs_rsync = statistics.median(ratios)
of_first = median(ours) / median(first)
verdict = lambda met: "met" if met else "NOT MET"
print(f"  goals: at least 1.0x rsync: {verdict(vs_rsync >= 1.0)} ({vs_rsync:.2f}x, "
      f"{min(ratios):.2f}-{max(ratios):.2f}); at most 0.2 of a first deploy: "
      f"{verdict(of_first <= 0.2)} ({of_first:.2f})")
PY
  rm -rf "$tree"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for kind in $trees; do
  if [ "$kind" = redeploy ]; then
    redeploy_bench
    continue
  fi
  tree=$state/trees/$kind
  make_tree "$kind" "$tree"
  bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  files=$(find "$tree" -type f | wc -l)
  rm -f "$state"/result.*
  # Records the host key on both sides and warms the file cache.
  run_side ours "$tree" /dev/null
  ssh "${ssh_opts[@]}" "$user@127.0.0.1" true </dev/null
  sides=(ours gzip pigz)
  for run in $(seq "$runs"); do
    for i in 0 1 2; do
      side=${sides[$(((run + i) % 3))]}
      run_side "$side" "$tree" "$state/result.$side"
    done
  done
  python3 - "$kind" "$bytes" "$files" "$runs" "$state"/result.{ours,gzip,pigz} <<'PY'
import statistics, sys
kind, size, files, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
ours, gz, pz = ([list(map(float, l.split())) for l in open(p)] for p in sys.argv[5:8])
goals = {"site": {"gzip": 2.0, "pigz": 1.5}, "small": {"gzip": 1.0}}.get(kind, {})
max_rss_mb = 64

def spread(values, unit=""):
    return (f"{statistics.median(values):.2f}{unit} "
            f"({min(values):.2f}{unit}-{max(values):.2f}{unit})")

print(f"\n{kind}: {size / 1e6:.1f} MB in {files} files, {runs} runs")
print(f"  {'':<20} {'wall s (min-max)':<22} {'CPU s':>6} {'peak RSS':>9}  ratio (min-max)")
medians = {}
for name, key, rs in (("UploadDir", "ours", ours), ("tar -czf | ssh", "gzip", gz),
                      ("tar | pigz -6 | ssh", "pigz", pz)):
    line = (f"  {name:<20} {spread([r[0] for r in rs]):<22}"
            f" {statistics.median(r[1] for r in rs):6.2f} {max(r[2] for r in rs) / 1024:6.1f} MB")
    if key != "ours":
        ratios = [theirs[0] / mine[0] for theirs, mine in zip(rs, ours)]
        medians[key] = statistics.median(ratios)
        line += f"  {spread(ratios, 'x')}"
    print(line)
verdict = lambda met: "met" if met else "NOT MET"
checks = [f"{want:.1f}x the {key} pipeline: {verdict(medians[key] >= want)} ({medians[key]:.2f}x)"
          for key, want in goals.items()]
peak = max(r[2] for r in ours) / 1024
checks.append(f"peak memory under {max_rss_mb} MB: {verdict(peak < max_rss_mb)} ({peak:.1f} MB)")
print("  goals: " + "; ".join(checks))
PY
  rm -rf "$tree"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
