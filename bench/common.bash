# Helpers of the benchmark scripts (sourced; each sets $root and runs its commands under
# /usr/bin/time -o "$root/time.out" -f "%e %M %U %S", or through `clocked`).

# Runs the measured command itself under time(1) and notes its elapsed time in $root/elapsed,
# finer than time(1) gives it, so that what a step does to set up its inputs is not counted.
clocked() {
  local start=$EPOCHREALTIME status=0
  /usr/bin/time -o "$root/time.out" -f "%e %M %U %S" "$@" || status=$?
  awk "BEGIN { printf \"%.6f\\n\", $EPOCHREALTIME - $start }" > "$root/elapsed"
  return $status
}

# Runs a step and prints "seconds peak_kib cpu_seconds": the elapsed time of its `clocked`
# command, or, for a step that clocks nothing, the time taken around the whole step.
timed() {
  rm -f "$root/elapsed"
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME seconds
  seconds=$(awk "BEGIN { print $end - $start }")
  [ -s "$root/elapsed" ] && seconds=$(cat "$root/elapsed")
  read -r _ kib user sys < "$root/time.out"
  awk "BEGIN { printf \"%.3f %d %.2f\\n\", $seconds, $kib, $user + $sys }"
}

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The medians of the columns of a file of rows of numbers, on one line.
column_medians() {
  local columns fields=""
  columns=$(awk 'NR == 1 { print NF }' "$1")
  for column in $(seq "$columns"); do
    fields+="$(awk -v c="$column" '{ print $c }' "$1" | median) "
  done
  echo "$fields"
}

# How loaded the machine was: its load average over the last minute and the cores it has.
machine_load() {
  echo "load average $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
}

# Waits until no child of the job frees old files any more; prints how long that took.
wait_for_freeing() {
  local start=$EPOCHREALTIME tries=0
  # A zombie (ended, not yet reaped by init) no longer frees anything.
  while ps -C braxmoor-free -o stat= | grep -qv '^Z' && [ $((tries += 1)) -lt 1000 ]; do
    sleep 0.005
  done
  awk "BEGIN { printf \"%.3f\n\", $EPOCHREALTIME - $start }"
}
