#!/usr/bin/env bash
# Pack and folder purge benchmark: /PACK of a generated base (50 conferences, 1-20 blocks a
# message, a third to go) and /FOLDERS /AGE 60 of 20 generated folders (a third to go), each
# against `cp` of the same files (and `cp` followed by `sync` of the copies, since both modes flush
# their new files to disk before they take the old names). `cp`, `cp` + `sync` and the job run one
# after the other, $BENCH_PAIRS times (default 5); the table gives the medians: times, the ratios
# to `cp` and to `cp` + `sync` (the median of each round's ratio) and peak RSS. Both modes leave
# the freeing of the files they replaced to a child process ("braxmoor-free") that outlives them;
# each round waits for it before going on, and free_s gives how long it ran after the job.
# Sizes in MiB: $BENCH_MAINT_SIZES (default "20 200").
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
sizes=${BENCH_MAINT_SIZES:-"20 200"}
pairs=${BENCH_PAIRS:-5}
# shellcheck source=bench/common.bash
. "$(dirname "$0")/common.bash"
root="$build/bench-maint"
for tool in braxmoor braxstate make_base BRAXTXT; do
  [ -e "$build/$tool" ] || { echo "bench: $build/$tool is missing" >&2; exit 1; }
done

rm -rf "$root"
mkdir -p "$root"
home="$root/home"
base="$home/BBS/BENCH/DATABASE"
mkdir -p "$home"/{settings,program,folders} "$base"
cp "$build/BRAXTXT" "$home/program/"
printf '%s\n' "version = 200" "string 5 = $home/program/" "string 14 = $home/settings/" \
  "string 18 = $home/folders/" "string 28 = $home/" "integer 189 = 0" "switch 4 = -1" |
  "$build/braxstate" write - "$home/API.\$\$\$"
export BRAXMOOR_CLOCK="2026-12-12 08:30:00"

# Runs `cp`, `cp` + `sync` and the job (the remaining arguments) one after the other, $pairs
# times, and prints the medians: "cp_s cp_cpu cp_sync_s run_s run_kib run_cpu ratio_cp
# ratio_sync free_s".
measure_rounds() {  # $1: the directory copied
  local src=$1 out="$root/rounds"
  shift
  : > "$out"
  for _ in $(seq "$pairs"); do
    read -r c_s _ c_cpu <<< "$(timed copy_once "$src" nosync)"
    read -r cs_s _ _ <<< "$(timed copy_once "$src" sync)"
    read -r r_s r_kib r_cpu <<< "$(timed "$@")"
    free_s=$(wait_for_freeing)
    echo "$c_s $c_cpu $cs_s $r_s $r_kib $r_cpu $(awk "BEGIN { print $r_s / $c_s, $r_s / $cs_s }")" \
      "$free_s" >> "$out"
  done
  column_medians "$out"
}

copy_once() {  # $1: source dir, $2: "sync" to flush as well
  rm -rf "$root/copy"
  mkdir -p "$root/copy"
  sync
  local then=""
  if [ "$2" = sync ]; then then="&& sync '$root/copy/'*"; fi
  clocked sh -c "cp '$1'/* '$root/copy/' $then"
}

pack_once() {  # $1: generated base
  rm -rf "${base:?}"/* "$home/settings/"*
  cp "$1"/*.NDX "$1"/MESSAGES.DAT "$1"/NAMES.DAT "$base/"
  cp "$1/DATABASE.DAT" "$home/settings/"
  sync
  (cd "$home" && BRAXMOOR_KEYS= clocked "$build/braxmoor" /PACK BENCH > /dev/null)
}

folders_once() {  # $1: generated folders
  rm -rf "$home/folders/"*
  cp "$1"/* "$home/folders/"
  sync
  (cd "$home" && BRAXMOOR_KEYS= clocked "$build/braxmoor" /FOLDERS /AGE 60 > /dev/null)
}

report() {  # mode size messages going, then the fields of measure_rounds
  printf "%-8s %7s %9s %7s | %6s %9s | %6s %8.2f %10.2f | %7s %7s | %7d KiB | %6s\n" "$1" \
    "${2}MiB" "$3" "$4" "$5" "$7" "$8" "${11}" "${12}" "$6" "${10}" "$9" "${13}"
}

echo "$(machine_load) at the start"
printf "%-8s %7s %9s %7s | %6s %9s | %6s %8s %10s | %7s %7s | %11s | %s\n" mode size messages \
  going cp_s cp+sync_s run_s ratio_cp ratio_sync cp_cpu run_cpu peak_rss free_s
for mib in $sizes; do
  gen="$root/gen-base-$mib"
  mkdir -p "$gen"
  stats=$("$build/make_base" base "$gen" --megabytes "$mib" --seed "$mib")
  messages=$(awk '$1 == "messages" { print $2 }' <<< "$stats")
  going=$(awk '$1 == "going" { print $2 }' <<< "$stats")
  mkdir -p "$root/files-$mib"
  cp "$gen"/MESSAGES.DAT "$gen"/*.NDX "$root/files-$mib/"
  rounds=$(measure_rounds "$root/files-$mib" pack_once "$gen")
  [ -s "$base/MESSAGES.DAT" ] || { echo "bench: the pack left no base" >&2; exit 1; }
  # shellcheck disable=SC2086
  report pack "$mib" "$messages" "$going" $rounds
  echo "         base after: $(( $(stat -c %s "$base/MESSAGES.DAT") / 1048576 )) MiB of" \
    "$(( $(stat -c %s "$gen/MESSAGES.DAT") / 1048576 )) MiB"
  rm -rf "$gen" "$root/files-$mib"

  gen="$root/gen-folders-$mib"
  mkdir -p "$gen"
  stats=$("$build/make_base" folders "$gen" --megabytes "$mib" --seed "$mib")
  messages=$(awk '$1 == "messages" { print $2 }' <<< "$stats")
  going=$(awk '$1 == "going" { print $2 }' <<< "$stats")
  rounds=$(measure_rounds "$gen" folders_once "$gen")
  # shellcheck disable=SC2086
  report folders "$mib" "$messages" "$going" $rounds
  echo "         folders after: $(( $(du -sb "$home/folders" | cut -f1) / 1048576 )) MiB of" \
    "$(( $(du -sb "$gen" | cut -f1) / 1048576 )) MiB"
  rm -rf "$gen"
done
echo "$(machine_load) at the end"
rm -rf "$root/copy"
