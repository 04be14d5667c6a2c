#!/usr/bin/env bash
# Pack and folder purge benchmark: /PACK of a generated base (50 conferences, 1-20 blocks a
# message, a third to go) and /FOLDERS /AGE 60 of 20 generated folders (a third to go), each
# against `cp` of the same files (and `cp` followed by `sync`, since both modes flush their new
# files to disk before they take the old names). Reports times, their ratio to `cp` and peak RSS.
# Sizes in MiB: $BENCH_MAINT_SIZES (default "20 200").
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
sizes=${BENCH_MAINT_SIZES:-"20 200"}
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
"$build/braxstate" write - "$home/API.\$\$\$" <<EOF
version = 200
string 5 = $home/program/
string 14 = $home/settings/
string 18 = $home/folders/
string 28 = $home/
integer 189 = 0
switch 4 = -1
