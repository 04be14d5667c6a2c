#!/usr/bin/env bash
# Import benchmark: a whole /IMPORT of a generated packet (stored with zip -0, 50 conferences,
# 1-20 text blocks a message) against the baseline `unzip` into a directory plus `cp` of its
# MESSAGES.DAT and index files and `sync` of the copies (the import flushes the base it wrote).
# Reports times, their ratio and peak RSS, headless and under a terminal (a pty made by `script`),
# and headless again with a DOS archiver configured, so that the program unpacks the packet itself
# ("built-in"). A second table sets the unpack alone beside `unzip`. Sizes in MiB:
# $BENCH_IMPORT_SIZES (default "20 200").
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
sizes=${BENCH_IMPORT_SIZES:-"20 200"}
root="$build/bench-import"
for tool in braxmoor braxstate make_packet unpack_packet BRAXTXT; do
  [ -e "$build/$tool" ] || { echo "bench: $build/$tool is missing" >&2; exit 1; }
done
command -v script >/dev/null || { echo "bench: script(1) is missing" >&2; exit 1; }

rm -rf "$root"
mkdir -p "$root"

# A reader home whose base and work directories are emptied before each run.
home="$root/home"
mkdir -p "$home"/{work,settings,attach,inbox,program,bbs}
cp "$build/BRAXTXT" "$home/program/"
"$build/braxstate" archiver "$home/READER.CFG" 1 'unzip -o -qq %1 -d %2 /NOCLS'
"$build/braxstate" write - "$home/API.\$\$\$" <<EOF
version = 200
string 2 = $home/attach/
string 5 = $home/program/
string 14 = $home/settings/
string 15 = $home/work/
string 27 = $home/
string 28 = $home/
string 117 = $home/bbs/BENCH/
string 136 = READER.CFG
integer 98 = 0
switch 4 = -1
EOF

# The ZIP command of the reader's configuration: a Linux one, or a DOS one that cannot run here.
configure() {
  if [ "$1" = built-in ]; then
    "$build/braxstate" archiver "$home/READER.CFG" 1 'PKUNZIP.EXE -o %1 %2 /NOCLS'
  else
    "$build/braxstate" archiver "$home/READER.CFG" 1 'unzip -o -qq %1 -d %2 /NOCLS'
  fi
}

reset_home() {
  rm -rf "$home/bbs/BENCH" "$home/settings/"* "$home/work/"* "$home/inbox/"*
}

# Runs a command, best of three by elapsed time, and prints "seconds peak_kib cpu_seconds".
measure() {
  local best="" rss="" cpu=""
  for _ in 1 2 3; do
    "$@"
    read -r secs kib user sys < "$root/time.out"
    if [ -z "$best" ] || awk "BEGIN { exit !($secs < $best) }"; then
      best=$secs; rss=$kib; cpu=$(awk "BEGIN { print $user + $sys }")
    fi
  done
  echo "$best $rss $cpu"
}

baseline_once() {
  local packet=$1 out="$root/baseline"
  rm -rf "$out" "$root/copy"
  mkdir -p "$out" "$root/copy"
  sync
  /usr/bin/time -o "$root/time.out" -f "%e %M %U %S" \
    sh -c "unzip -o -qq '$packet' -d '$out' && cp '$out/MESSAGES.DAT' '$out'/*.NDX '$root/copy/' && sync '$root/copy/'*"
}

unpack_once() {
  local packet=$1 tool=$2 out="$root/unpacked"
  rm -rf "$out"
  mkdir -p "$out"
  sync
  if [ "$tool" = unzip ]; then
    /usr/bin/time -o "$root/time.out" -f "%e %M %U %S" unzip -o -qq "$packet" -d "$out"
  else
    /usr/bin/time -o "$root/time.out" -f "%e %M %U %S" "$build/unpack_packet" "$packet" "$out"
  fi
}

import_once() {
  local packet=$1 mode=$2
  reset_home
  configure "$mode"
  cp "$packet" "$home/inbox/BENCH.QWK"
  sync
  local cmd="cd '$home' && /usr/bin/time -o '$root/time.out' -f '%e %M %U %S' '$build/braxmoor' /IMPORT '$home/inbox/BENCH.QWK'"
  if [ "$mode" = terminal ]; then
    TERM=${TERM:-xterm} script -qfc "$cmd" /dev/null > /dev/null
  else
    sh -c "$cmd" > /dev/null
  fi
  [ -s "$home/bbs/BENCH/MESSAGES.DAT" ] || { echo "bench: the import stored nothing" >&2; exit 1; }
}

printf "%-8s %9s %10s %7s | %-8s %8s %6s %7s %6s %11s\n" packet messages baseline_s cpu_s \
  mode import_s ratio cpu_s ratio peak_rss
for mib in $sizes; do
  stage="$root/stage-$mib"
  mkdir -p "$stage"
  stats=$("$build/make_packet" files "$stage" --megabytes "$mib" --conferences 50 \
    --personal-every 100 --seed "$mib")
  messages=$(awk '$1 == "messages" { print $2 }' <<< "$stats")
  packet="$root/packet-$mib.qwk"
  (cd "$stage" && zip -q -0 -X "$packet" ./*)
  rm -rf "$stage"

  read -r base_s base_kib base_cpu <<< "$(measure baseline_once "$packet")"
  for mode in headless terminal built-in; do
    read -r imp_s imp_kib imp_cpu <<< "$(measure import_once "$packet" "$mode")"
    ratio=$(awk "BEGIN { printf \"%.2f\", $imp_s / ($base_s > 0 ? $base_s : 0.01) }")
    cpu_ratio=$(awk "BEGIN { printf \"%.2f\", $imp_cpu / ($base_cpu > 0 ? $base_cpu : 0.01) }")
    printf "%-8s %9s %10s %7s | %-8s %8s %6s %7s %6s %7d KiB\n" "${mib}MiB" "$messages" \
      "$base_s" "$base_cpu" "$mode" "$imp_s" "$ratio" "$imp_cpu" "$cpu_ratio" "$imp_kib"
  done
  stored=$(( $(stat -c %s "$home/bbs/BENCH/MESSAGES.DAT") / 128 ))
  echo "         base: $stored blocks, baseline peak RSS ${base_kib} KiB"
  for tool in unzip built-in; do
    read -r un_s un_kib un_cpu <<< "$(measure unpack_once "$packet" "$tool")"
    printf "%-8s unpack only, %-8s %6s s %6s cpu_s %7d KiB\n" "${mib}MiB" "$tool" "$un_s" \
      "$un_cpu" "$un_kib"
  done
  rm -rf "$root/unpacked"
  rm -f "$packet"
done
rm -rf "$root"
