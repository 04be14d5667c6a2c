# Helpers of the benchmark scripts (sourced; each sets $root and runs its commands under
# /usr/bin/time -o "$root/time.out" -f "%e %M %U %S").

# Runs a command and prints "seconds peak_kib cpu_seconds"; the elapsed time is taken around it,
# finer than time(1) gives it.
timed() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  read -r _ kib user sys < "$root/time.out"
  awk "BEGIN { printf \"%.3f %d %.2f\\n\", $end - $start, $kib, $user + $sys }"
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
