#!/usr/bin/env bash
# Benchmarks: every bench/*.sh part in turn, each given the build directory.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
for part in "$here"/*.sh; do
  [ "$(basename "$part")" = run.sh ] && continue
  echo "== $(basename "$part" .sh)"
  "$part" "$build"
done
