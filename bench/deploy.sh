#!/usr/bin/env bash
# The Laravel deploy of examples/laravel on the sandbox hosting account (Debian's PHP, Composer
# and Laravel behind the sandbox's OpenSSH server), three ways, alternated in one batch:
#   ours      the eight-step pipeline over one connection (bench/deploy_bench: maintenance on,
#             pull, assets upload, composer install, migrations, caches, workers, maintenance off)
#   chain     the same eight commands as one `ssh host 'cmd1 && … && cmd8'`, the assets going
#             through `tar -czf - | …` on its standard input
#   separate  the same eight commands as eight `ssh` runs
# Before every run a new commit is pushed to the application's origin, so that each pull has
# work to do. Each run is timed whole, connection included.
#   bench/deploy.sh                  builds into $BRENVIK_BUILD_DIR (default: build) first
#   RUNS=9 bench/deploy.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source sandbox/lib.sh

build_dir=${BRENVIK_BUILD_DIR:-build}
runs=${RUNS:-5}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target deploy_bench >/dev/null
bench=$(realpath "$build_dir/bench/deploy_bench")

state=$(mktemp -d /tmp/brenvik-bench-deploy-XXXXXX)
sandbox_sshd_pid=""
cleanup() {
  sandbox_stop "$sandbox_sshd_pid"
  rm -rf "$state"
}
trap cleanup EXIT
trap "exit 130" INT TERM

user=$(sandbox_account)
chmod 0755 "$state"
mkdir -p "$state/home" "$state/work/app" "$state/assets"
[ "$(id -u)" -eq 0 ] && chown -R "$user" "$state/work"
ssh-keygen -q -t ed25519 -N '' -C '' -f "$state/client_key"
install -m 0644 "$state/client_key.pub" "$state/authorized_keys"
port=$(sandbox_free_port)
sandbox_start_sshd "$state" "$port" "$state/authorized_keys" "$user"

# Same key exchange as the library's default (OpenSSH 9's own default costs ~90 ms more).
ssh_opts=(-i "$state/client_key" -p "$port" -o BatchMode=yes -o LogLevel=ERROR
  -o KexAlgorithms=curve25519-sha256
  -o StrictHostKeyChecking=accept-new -o UserKnownHostsFile="$state/known_hosts")
remote() { ssh "${ssh_opts[@]}" "$user@127.0.0.1" "$@"; }

# The developer's side: the example as a repository with a bare origin the account can read.
git_local() { git -C "$state/project" -c user.name=bench -c user.email=bench@example.test "$@"; }
cp -a examples/laravel "$state/project"
git init -q --bare -b main "$state/origin.git"
git_local init -q -b main
git_local add --all
git_local commit -q -m "first version"
git_local remote add origin "$state/origin.git"
git_local push -q origin main
chmod -R a+rX "$state/origin.git"
push_change() {
  echo "<!-- change $1 -->" >>"$state/project/resources/views/home.blade.php"
  git_local commit -q -am "change $1"
  git_local push -q origin main
  chmod -R a+rX "$state/origin.git"
}

# Front-end assets as a build would leave them: a few hundred KB of script, style and a manifest.
python3 - "$state/assets" <<'PY'
import os, random, sys
root, rng = sys.argv[1], random.Random(7)
os.makedirs(os.path.join(root, "assets"))
words = ["const", "function", "return", "export", "import", "render", "state", "props", "=>", "{}"]
def text(size):
    out = []
    while sum(map(len, out)) < size:
        out.append(" ".join(rng.choice(words) for _ in range(12)) + ";\n")
    return "".join(out)
open(os.path.join(root, "assets/app.js"), "w").write(text(300_000))
open(os.path.join(root, "assets/app.css"), "w").write(text(60_000))
open(os.path.join(root, "manifest.json"), "w").write('{"app.js": "assets/app.js"}\n')
PY

app=$state/work/app
export HOME=$state/home  # the program's known-hosts file
"$bench" setup 127.0.0.1 "$port" "$user" "$state/client_key" "$app" php main "$state/origin.git" >/dev/null
remote true </dev/null  # records the host key for ssh

# The pipeline's eight commands, as it builds them (quoted values, plain-text tools).
q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
A=$(q "$app") P=$(q php) B=$(q main) E="TERM=dumb NO_COLOR=1 " N=" --no-ansi"
steps=(
  "cd $A && $E$P artisan down --retry=10$N"
  "cd $A && ${E}git pull origin $B"
  "mkdir -p $A/public/build && tar -xzf - -C $A/public/build"
  "cd $A && ${E}composer install --optimize-autoloader --no-dev --no-interaction --no-scripts$N"
  "cd $A && $E$P artisan migrate --force$N"
  "cd $A && $E$P artisan optimize$N && $P artisan config:clear$N && $P artisan cache:clear$N && $P artisan route:clear$N && $P artisan view:clear$N"
  "{ cd $A && $E$P artisan queue:restart$N 2>/dev/null || true; }"
  "cd $A && $E$P artisan up$N"
)
chain=$(printf ' && %s' "${steps[@]}")
chain=${chain# && }
assets_tar() { tar -czf - -C "$state/assets" .; }

run_ours() {
  "$bench" deploy 127.0.0.1 "$port" "$user" "$state/client_key" "$app" php main \
    "$state/assets" public/build
}
run_chain() { assets_tar | remote "$chain" >/dev/null 2>&1; }
run_separate() {
  local i
  for i in "${!steps[@]}"; do
    if [ "$i" -eq 2 ]; then
      assets_tar | remote "${steps[$i]}" >/dev/null 2>&1
    else
      remote "${steps[$i]}" </dev/null >/dev/null 2>&1
    fi
  done
}

seconds() { # command... ; appends its wall time to $state/<command>
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo "$(((end - start) / 1000))" >>"$state/$1"
}

echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
run=0
for i in $(seq "$runs"); do
  # Each run starts the rotation with another method, so none always goes first.
  methods=(run_ours run_chain run_separate)
  for j in 0 1 2; do
    method=${methods[$(((i + j) % 3))]}
    run=$((run + 1))
    push_change "$run"
    seconds "$method"
  done
done
echo "Load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
remote "cd $A && ${E}git log --oneline -1 && test ! -f storage/framework/down" </dev/null >/dev/null

python3 - "$runs" "$state/run_ours" "$state/run_chain" "$state/run_separate" <<'PY'
import statistics, sys
runs = sys.argv[1]
ours, chain, separate = ([int(l) / 1e6 for l in open(p)] for p in sys.argv[2:5])
def row(name, times):
    print(f"{name:<36} {statistics.median(times):6.2f} s   (min {min(times):5.2f}, max {max(times):5.2f})")
print(f"Median wall time of {runs} runs each, eight steps, connection(s) included:")
row("brenvik pipeline (one connection)", ours)
row("ssh 'cmd1 && … && cmd8' (one)", chain)
row("eight ssh runs", separate)
m = statistics.median
print(f"ratio chain / ours:    {m(chain) / m(ours):4.2f}x")
print(f"ratio separate / ours: {m(separate) / m(ours):4.2f}x")
PY
