#!/usr/bin/env bash
# Import benchmark: a whole /IMPORT of a generated packet (stored with zip -0, 50 conferences,
# 1-20 text blocks a message) against the baseline `unzip` into a directory plus `cp` of its
# MESSAGES.DAT and index files and `sync` of the copies (the import flushes the base it wrote).
# Each packet comes in two orders: "grouped" (each conference's messages together, as a board's
# mail door writes them) and "interleaved" (the conferences in turn, so each conference's index
# walks the whole message file). Baseline and import run in pairs, one after the other, and the
# table gives the medians of the pairs: times, their ratio and peak RSS, headless and under a
# terminal (a pty made by `script`), and headless again with a DOS archiver configured, so that
# the program unpacks the packet itself ("built-in"). Beside them, the bytes the import read from
# the packet's MESSAGES.DAT (one more run under strace, summing what the reads returned) against
# the file's size, and the flushes (fsync) it made. A second table sets the unpack alone beside
# `unzip`.
# Sizes in MiB: $BENCH_IMPORT_SIZES (default "20 200"); orders: $BENCH_IMPORT_ORDERS (default
# "grouped interleaved"); pairs: $BENCH_PAIRS (default 5).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
sizes=${BENCH_IMPORT_SIZES:-"20 200"}
orders=${BENCH_IMPORT_ORDERS:-"grouped interleaved"}
pairs=${BENCH_PAIRS:-5}
# shellcheck source=bench/common.bash
. "$(dirname "$0")/common.bash"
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

# Runs the baseline and the import one after the other, $pairs times, and prints the medians:
# "baseline_s baseline_cpu import_s import_cpu ratio import_peak_kib baseline_peak_kib".
measure_pairs() {
  local packet=$1 mode=$2 out="$root/pairs"
  : > "$out"
  for _ in $(seq "$pairs"); do
    read -r b_s b_kib b_cpu <<< "$(timed baseline_once "$packet")"
    read -r i_s i_kib i_cpu <<< "$(timed import_once "$packet" "$mode")"
    echo "$b_s $b_cpu $i_s $i_cpu $(awk "BEGIN { print $i_s / $b_s }") $i_kib $b_kib" >> "$out"
  done
  column_medians "$out"
}

# Bytes the import reads from the packet's MESSAGES.DAT (the sum of what its reads returned) and
# the flushes it makes (fsync and fdatasync, of files and directories), as "bytes flushes".
bytes_read() {
  local packet=$1
  command -v strace > /dev/null || { echo "- -"; return; }
  reset_home
  configure headless
  cp "$packet" "$home/inbox/BENCH.QWK"
  (cd "$home" && strace -f -qq -y -s 1 -e trace=read,pread64,readv,preadv,fsync,fdatasync \
    -o "$root/reads" "$build/braxmoor" /IMPORT "$home/inbox/BENCH.QWK" > /dev/null)
  awk -v dat="$home/work/MESSAGES.DAT>" 'index($0, dat) && $NF ~ /^[0-9]+$/ { sum += $NF }
    /fsync\(|fdatasync\(/ { flushes++ }
    END { printf "%.0f %d\n", sum, flushes }' "$root/reads"
  rm -f "$root/reads"
}

baseline_once() {
  local packet=$1 out="$root/baseline"
  rm -rf "$out" "$root/copy"
  mkdir -p "$out" "$root/copy"
  sync
  clocked sh -c "unzip -o -qq '$packet' -d '$out' && cp '$out/MESSAGES.DAT' '$out'/*.NDX '$root/copy/' && sync '$root/copy/'*"
}

unpack_once() {
  local packet=$1 tool=$2 out="$root/unpacked"
  rm -rf "$out"
  mkdir -p "$out"
  sync
  if [ "$tool" = unzip ]; then
    clocked unzip -o -qq "$packet" -d "$out"
  else
    clocked "$build/unpack_packet" "$packet" "$out"
  fi
}

import_once() {
  local packet=$1 mode=$2
  reset_home
  configure "$mode"
  cp "$packet" "$home/inbox/BENCH.QWK"
  sync
  local cmd="cd '$home' && /usr/bin/time -o '$root/time.out' -f '%e %M %U %S' '$build/braxmoor' /IMPORT '$home/inbox/BENCH.QWK'"
  # Timed around the run alone (time(1) inside gives the program's own peak memory).
  local start=$EPOCHREALTIME
  if [ "$mode" = terminal ]; then
    TERM=${TERM:-xterm} script -qfc "$cmd" /dev/null > /dev/null
  else
    sh -c "$cmd" > /dev/null
  fi
  awk "BEGIN { printf \"%.6f\\n\", $EPOCHREALTIME - $start }" > "$root/elapsed"
  [ -s "$home/bbs/BENCH/MESSAGES.DAT" ] || { echo "bench: the import stored nothing" >&2; exit 1; }
  # The unpacked files the import removed are freed by its child after it ends: not timed, but
  # waited for, so that the next step does not pay for it.
  wait_for_freeing > /dev/null
}

echo "$(machine_load) at the start"
printf "%-8s %-11s %8s %10s %7s | %-8s %8s %6s %7s %6s %11s\n" packet order messages baseline_s \
  cpu_s mode import_s ratio cpu_s ratio peak_rss
for mib in $sizes; do
  for order in $orders; do
    stage="$root/stage-$mib"
    mkdir -p "$stage"
    interleave=""
    [ "$order" = interleaved ] && interleave=--interleave
    stats=$("$build/make_packet" files "$stage" --megabytes "$mib" --conferences 50 \
      --personal-every 100 --seed "$mib" $interleave)
    messages=$(awk '$1 == "messages" { print $2 }' <<< "$stats")
    packet_bytes=$(stat -c %s "$stage/MESSAGES.DAT")
    packet="$root/packet-$mib.qwk"
    rm -f "$packet"
    (cd "$stage" && zip -q -0 -X "$packet" ./*)
    rm -rf "$stage"

    modes="headless terminal built-in"
    [ "$order" = interleaved ] && modes="headless built-in"
    for mode in $modes; do
      read -r base_s base_cpu imp_s imp_cpu ratio imp_kib base_kib \
        <<< "$(measure_pairs "$packet" "$mode")"
      cpu_ratio=$(awk "BEGIN { printf \"%.2f\", $imp_cpu / ($base_cpu > 0 ? $base_cpu : 0.01) }")
      printf "%-8s %-11s %8s %10s %7s | %-8s %8s %6.2f %7s %6s %7d KiB\n" "${mib}MiB" "$order" \
        "$messages" "$base_s" "$base_cpu" "$mode" "$imp_s" "$ratio" "$imp_cpu" "$cpu_ratio" \
        "$imp_kib"
    done
    stored=$(( $(stat -c %s "$home/bbs/BENCH/MESSAGES.DAT") / 128 ))
    read -r read_bytes flushes <<< "$(bytes_read "$packet")"
    echo "         base: $stored blocks, baseline peak RSS ${base_kib} KiB; MESSAGES.DAT of" \
      "$packet_bytes bytes, $read_bytes bytes read by the import" \
      "($(awk "BEGIN { printf \"%.2f\", ${read_bytes/-/0} / $packet_bytes }")x), $flushes flushes"
    if [ "$order" = grouped ]; then
      for tool in unzip built-in; do
        read -r un_s un_kib un_cpu <<< "$(timed unpack_once "$packet" "$tool")"
        printf "%-8s unpack only, %-8s %6s s %6s cpu_s %7d KiB\n" "${mib}MiB" "$tool" "$un_s" \
          "$un_cpu" "$un_kib"
      done
      rm -rf "$root/unpacked"
    fi
    rm -f "$packet"
  done
done
echo "$(machine_load) at the end"
rm -rf "$root"
