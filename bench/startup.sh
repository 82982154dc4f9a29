#!/usr/bin/env bash
# Start-up cost of brenvik: `brenvik --version` and `brenvik --help` against /bin/true and
# `git --version`, measured with hyperfine, then the ratios to both references.
#   bench/startup.sh                 builds into $BRENVIK_BUILD_DIR (default: build) first
#   BRENVIK_BINARY=path bench/startup.sh    measures that binary instead
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${BRENVIK_BINARY:-}" ]; then
  build_dir=${BRENVIK_BUILD_DIR:-build}
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build_dir" --target brenvik >/dev/null
  BRENVIK_BINARY=$build_dir/brenvik
fi

results=$(mktemp)
trap 'rm -f "$results"' EXIT

# No shell between hyperfine and the programs, so that only their own start-up is measured.
hyperfine --shell=none --warmup 20 --min-runs 300 --export-json "$results" \
  --command-name true /bin/true \
  --command-name git-version "git --version" \
  --command-name brenvik-version "$BRENVIK_BINARY --version" \
  --command-name brenvik-help "$BRENVIK_BINARY --help"

python3 - "$results" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
true, git = runs["true"]["mean"], runs["git-version"]["mean"]
cpu = {name: r["user"] + r["system"] for name, r in runs.items()}
# CPU time (user + system) is less disturbed than wall time on a busy machine.
print()
print(f"{'command':<16} {'wall':>9} {'vs true':>8} {'vs git':>7} {'cpu':>9} {'vs true':>8} {'vs git':>7}")
for name in ("true", "git-version", "brenvik-version", "brenvik-help"):
    mean = runs[name]["mean"]
    print(f"{name:<16} {mean * 1e3:7.3f}ms {mean / true:7.2f}x {mean / git:6.2f}x"
          f" {cpu[name] * 1e3:7.3f}ms {cpu[name] / cpu['true']:7.2f}x {cpu[name] / cpu['git-version']:6.2f}x")
PY
