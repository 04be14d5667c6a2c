#!/usr/bin/env bash
# Runs every fuzz target for the given seconds on a copy of its seed corpus and reports
# executions and findings. Usage: fuzz/run.sh BUILD_DIR SECONDS
set -u
build=${1:?build dir}
seconds=${2:-60}
root=$(cd "$(dirname "$0")" && pwd)
out=${FUZZ_OUT:-$root/../fuzz-out}
mkdir -p "$out"
status=0
for bin in "$build"/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work="$out/$name"
  mkdir -p "$work/corpus" "$work/artifacts"
  [ -d "$root/corpus/$name" ] && cp -n "$root/corpus/$name"/* "$work/corpus/" 2>/dev/null
  "$bin" "$work/corpus" -max_total_time="$seconds" -artifact_prefix="$work/artifacts/" \
    -print_final_stats=1 >"$work/log" 2>&1
  rc=$?
  execs=$(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}')
  found=$(ls "$work/artifacts" | wc -l)
  printf '%-28s executions %-12s findings %s\n' "$name" "${execs:-?}" "$found"
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    status=1
    echo "  see $work/log and $work/artifacts/"
  fi
done
exit $status
