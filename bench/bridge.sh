#!/usr/bin/env bash
# Bridge benchmark, with a real DOSBox (headless) and the service `braxmoor --bridge`:
# - /IMPORT of a generated packet started from DOS, timed from the start of BRAXMOOR.EXE to its
#   return (bridge_watch: its request's creation to its status's removal), against the same
#   import started directly; best of three each. Sizes in MiB: $BENCH_BRIDGE_SIZES ("20 200");
#   BENCH_KEEP=1 leaves build/bench-bridge behind.
# - keys typed on the DOS side in the set-up editor (the key feeder, Down and Up in turn): the
#   time from a key entering the BIOS keyboard buffer to the frame showing its effect on the DOS
#   screen, median of 20 keys, in timer ticks of 54.9 ms as the feeder counts them: the feeder
#   types at a tick, and the DOS side shows a new frame right away or at a later tick.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
sizes=${BENCH_BRIDGE_SIZES:-"20 200"}
root="$build/bench-bridge"
for tool in braxmoor braxstate make_packet bridge_watch BRAXTXT BRAXMOOR.HLP BRAXMOOR.EXE \
            tests/KEYFEED.COM tests/SCRDUMP.COM; do
  [ -e "$build/$tool" ] || { echo "bench: $build/$tool is missing" >&2; exit 1; }
done
command -v dosbox >/dev/null || { echo "bench: dosbox is missing" >&2; exit 1; }

rm -rf "$root"
c="$root/c"
mail="$c/MAIL"
mkdir -p "$mail"/{WORK,ATTACH,INBOX} "$c/TOOLS"
cp "$build/BRAXTXT" "$build/BRAXMOOR.HLP" "$build/BRAXMOOR.EXE" "$mail/"
cp "$build/tests/KEYFEED.COM" "$build/tests/SCRDUMP.COM" "$c/TOOLS/"
# The reader's DOS unpack command, which braxmoor carries out itself.
"$build/braxstate" archiver "$mail/READER.CFG" 1 'PKUNZIP %1 %2'
"$build/braxstate" write - "$mail/API.\$\$\$" <<'EOF'
version = 200
string 2 = C:\MAIL\ATTACH\
string 5 = C:\MAIL\
string 10 = BENCH
string 14 = C:\MAIL\BBS\BENCH\
string 15 = C:\MAIL\WORK\
string 27 = C:\MAIL\
string 28 = C:\MAIL\
string 117 = C:\MAIL\BBS\BENCH\DATABASE\
string 136 = READER.CFG
switch 4 = -1
EOF
export BRAXMOOR_DRIVE_C="$c"
printf '[sdl]\nusescancodes=false\n[cpu]\ncore=normal\ncycles=fixed 10000\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[dos]\nkeyboardlayout=none\n' \
  > "$root/dosbox.conf"

"$build/braxmoor" --bridge "$mail" > "$root/service.out" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; [ -n "${BENCH_KEEP:-}" ] || rm -rf "$root"' EXIT

# DOSBox runs the batch lines given, in C:\MAIL.
dosbox_run() {
  printf '%s\r\n' '@ECHO OFF' 'CD \MAIL' "$@" EXIT > "$c/RUN.BAT"
  HOME="$root" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 \
    dosbox -conf "$root/dosbox.conf" -noconsole -c "mount c $c" -c "c:" -c "RUN.BAT" \
    > /dev/null 2>&1
}

reset_base() {
  rm -rf "$mail/BBS" "$mail/WORK/"* "$mail/INBOX/"*
  mkdir -p "$mail/BBS/BENCH/DATABASE"
  cp "$1" "$mail/INBOX/BENCH.QWK"
  sync
  sleep 1  # as long as DOSBox takes to start, so both kinds of run meet a disk at rest
}

direct_once() {
  reset_base "$1"
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$mail" && "$build/braxmoor" /IMPORT 'C:\MAIL\INBOX\*.QWK' > /dev/null 2>&1)
  t1=$(date +%s.%N)
  [ -s "$mail/BBS/BENCH/DATABASE/MESSAGES.DAT" ] || { echo "bench: nothing stored" >&2; exit 1; }
  awk "BEGIN { printf \"%.3f\", $t1 - $t0 }"
}

dos_once() {
  reset_base "$1"
  "$build/bridge_watch" "$mail" 1 > "$root/watch.out" &
  local watch=$!
  until grep -q watching "$root/watch.out" 2>/dev/null; do sleep 0.01; done
  dosbox_run 'BRAXMOOR /IMPORT C:\MAIL\INBOX\*.QWK'
  wait $watch
  [ -s "$mail/BBS/BENCH/DATABASE/MESSAGES.DAT" ] || { echo "bench: nothing stored" >&2; exit 1; }
  tail -1 "$root/watch.out"
}

# Direct and DOS runs in turn, three of each (the flushes of a busy disk vary); the best of each.
best_of_three() {
  local best_direct="" best_dos="" s
  for _ in 1 2 3; do
    s=$(direct_once "$1")
    if [ -z "$best_direct" ] || awk "BEGIN { exit !($s < $best_direct) }"; then best_direct=$s; fi
    s=$(dos_once "$1")
    if [ -z "$best_dos" ] || awk "BEGIN { exit !($s < $best_dos) }"; then best_dos=$s; fi
  done
  echo "$best_direct $best_dos"
}

printf "%-8s %9s | %9s %9s %6s %8s\n" packet messages direct_s dos_s ratio extra_s
for mib in $sizes; do
  stage="$root/stage-$mib"
  mkdir -p "$stage"
  stats=$("$build/make_packet" files "$stage" --megabytes "$mib" --conferences 50 \
    --personal-every 100 --seed "$mib")
  messages=$(awk '$1 == "messages" { print $2 }' <<< "$stats")
  packet="$root/packet-$mib.qwk"
  (cd "$stage" && zip -q -0 -X "$packet" ./*)
  rm -rf "$stage"
  read -r direct dos <<< "$(best_of_three "$packet")"
  printf "%-8s %9s | %9s %9s %6s %8s\n" "${mib}MiB" "$messages" "$direct" "$dos" \
    "$(awk "BEGIN { printf \"%.2f\", $dos / $direct }")" \
    "$(awk "BEGIN { printf \"%+.3f\", $dos - $direct }")"
  keep_packet=$packet
done

# Keys in the set-up editor of a base of 50 conferences: Down and Up in turn, then Esc.
reset_base "$keep_packet"
(cd "$mail" && "$build/braxmoor" /IMPORT 'C:\MAIL\INBOX\*.QWK' /BATCH > /dev/null 2>&1)
for _ in $(seq 10); do printf -- '-80\r\n-72\r\n'; done > "$c/TOOLS/KEYS.TXT"
printf '27\r\n27\r\n' >> "$c/TOOLS/KEYS.TXT"
dosbox_run 'C:\TOOLS\KEYFEED 2 C:\TOOLS\KEYS.TXT' 'BRAXMOOR /SETUP' 'C:\TOOLS\SCRDUMP C:\TOOLS\KEYS.SCR'
# The feeder's records follow the 4008 bytes of screen, cursor and tick: count, then per key
# the tick it was sent, the tick of the first frame after it, a screen hash.
read -r -a words <<< "$(od -An -tu2 -v -j 4008 "$c/TOOLS/KEYS.SCR" | tr '\n' ' ')"
sent=${words[0]}
latencies=()
for ((i = 0; i < sent && i < 20; i++)); do
  at=${words[$((1 + 3 * i))]}
  shown=${words[$((2 + 3 * i))]}
  latencies+=($(( (shown - at + 65536) % 65536 )))
done
[ ${#latencies[@]} -eq 20 ] || { echo "bench: the feeder sent ${sent} keys" >&2; exit 1; }
# The feeder types just after a tick, and the DOS side shows a frame just after a tick (or at
# once, when the run's answer is there before it looks): d ticks is about d * 55 ms, 0 under 55.
median=$(printf '%s\n' "${latencies[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (v[10] > v[11] ? v[10] : v[11]) }')
same=$(printf '%s\n' "${latencies[@]}" | grep -cx 0 || true)
if [ "$median" -eq 0 ]; then figure="under 55 ms"; else figure="about $((median * 55)) ms"; fi
echo "key in the set-up editor, DOS side: median $figure ($median ticks;" \
  "$same of 20 in the tick typed; each key: ${latencies[*]})"
