#!/usr/bin/env bash
# Runs every fuzz target for the given seconds on a copy of its seed corpus and reports
# executions and findings. Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# FUZZ_JOBS targets run side by side (default 1); FUZZ_OUT holds corpora, logs and findings.
# An input that runs longer than 30 seconds counts as a finding (a loop).
set -u
build=${1:?build dir}
seconds=${2:-60}
shift 2 2>/dev/null || shift $#
root=$(cd "$(dirname "$0")" && pwd)
out=${FUZZ_OUT:-$root/../fuzz-out}
jobs=${FUZZ_JOBS:-1}
mkdir -p "$out"

targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do targets+=("$build/$name"); done
else
  for bin in "$build"/*_fuzz; do [ -x "$bin" ] && targets+=("$bin"); done
fi

run_one() {
  local bin=$1 name work
  name=$(basename "$bin")
  work="$out/$name"
  rm -rf "$work/artifacts"
  mkdir -p "$work/corpus" "$work/artifacts"
  [ -d "$root/corpus/$name" ] && cp -n "$root/corpus/$name"/* "$work/corpus/" 2>/dev/null
  "$bin" "$work/corpus" -max_total_time="$seconds" -timeout=30 -max_len=16384 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 >"$work/log" 2>&1
  echo $? >"$work/rc"
}

running=0
for bin in "${targets[@]}"; do
  run_one "$bin" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
for bin in "${targets[@]}"; do
  name=$(basename "$bin")
  work="$out/$name"
  execs=$(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}')
  found=$(ls "$work/artifacts" | wc -l)
  rc=$(cat "$work/rc" 2>/dev/null || echo 1)
  printf '%-28s executions %-12s findings %s\n' "$name" "${execs:-?}" "$found"
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    status=1
    echo "  see $work/log and $work/artifacts/"
  fi
done
exit $status
