#!/usr/bin/env bash
# The demo: a reader home under BUILD/demo made by braxstate init, two packets of made-up mail
# made on the spot, a real /IMPORT of both (in this terminal, or headless when there is none), and
# an account of the base.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
demo="$build/demo"
home="$demo/home"
inbox="$home/inbox"
base="$home/BBS/HARBOUR/DATABASE/"

for tool in braxmoor braxstate make_packet BRAXTXT; do
  [ -e "$build/$tool" ] || { echo "demo: $build/$tool is missing; run make first" >&2; exit 1; }
done
command -v zip >/dev/null && command -v unzip >/dev/null || scripts/ensure-deps.sh

rm -rf "$demo"
mkdir -p "$demo/stage1" "$demo/stage2"

# A reader home for the board HARBOUR, made the way the README's set-up makes one.
echo "+ braxstate init $home --board HARBOUR"
"$build/braxstate" init "$home" --board HARBOUR
echo
# The reader's configuration is shared with the DOS reader: its ZIP command names PKUNZIP.EXE,
# which cannot run here, so braxmoor unpacks the ZIP packets itself.
echo "+ braxstate archiver $home/READER.CFG 1 'PKUNZIP.EXE -o %1 %2 /NOCLS'"
"$build/braxstate" archiver "$home/READER.CFG" 1 'PKUNZIP.EXE -o %1 %2 /NOCLS'
echo

# Packet 1: five conferences, mail for the user, some already read, an attachment, new files.
"$build/make_packet" files "$demo/stage1" --conferences 0,1,2,3,4 --messages 120 --seed 7 \
  --personal-every 9 --read-every 15 --attachment --newfiles --date "12-01-26,21:15:00" >/dev/null
# Packet 2, a day later: new conferences, read marks in a bitmap behind the archive. It lists
# the conferences of packet 1 too, since the bitmap area's size follows the merged list.
"$build/make_packet" files "$demo/stage2" --conferences 0,1,2,3,4,5,7,12 --messages 96 --seed 8 \
  --personal-every 7 --read-every 10 --bitmap "$demo/bitmap.area" \
  --date "12-02-26,21:20:00" >/dev/null
(cd "$demo/stage1" && zip -q -X "$inbox/HARBOUR1.QWK" ./*)
(cd "$demo/stage2" && zip -q -X "$inbox/HARBOUR2.QWK" ./*)
"$build/make_packet" trailer "$inbox/HARBOUR2.QWK" "$demo/bitmap.area"

echo "Importing $inbox/HARBOUR1.QWK and HARBOUR2.QWK:"
echo "+ cd $home && braxmoor /IMPORT '$inbox/*.QWK'"
(cd "$home" && "$build/braxmoor" /IMPORT "$inbox/*.QWK")
echo

count() { [ -f "$1" ] && echo $(( $(stat -c %s "$1") / $2 )) || echo 0; }

echo "The message base is in $base"
echo "  MESSAGES.DAT: $(stat -c %s "$base/MESSAGES.DAT") bytes"
echo "  Messages by conference (from the index files and the merged CONTROL.DAT):"
# Conference names from the base's control file: pairs of lines after line 11.
awk 'NR == 11 { n = $1 + 1 } NR > 11 && n > 0 { sub(/\r$/, ""); if ((NR - 12) % 2 == 0) num = $0;
     else { name[num] = $0; if (--n == 0) exit } } END { for (c in name) print c "\t" name[c] }' \
  "$base/CONTROL.DAT" | sort -n > "$demo/names.txt"
total=0
while IFS=$'\t' read -r number name; do
  file=$(printf "%03d.NDX" "$number")
  n=$(count "$base/$file" 5)
  total=$((total + n))
  printf "    %5s  %-16s %4d\n" "$number" "$name" "$n"
done < "$demo/names.txt"
echo "    total                   $total"
echo "  Personal messages (PERSONAL.NDX): $(count "$base/PERSONAL.NDX" 5)"
echo "  Import log (IMPORT):"
sed 's/\r$//; s/^/    /' "$base/IMPORT"
echo "  Attachments in $home/attach/: $(ls "$home/attach" | tr '\n' ' ')"
echo "  New-files list NEWFILES.DAT: $(wc -l < "$base/NEWFILES.DAT") lines"
echo "  Conference settings: $home/BBS/HARBOUR/DATABASE.DAT ($(count "$home/BBS/HARBOUR/DATABASE.DAT" 10) records)"
echo "  Packets now: $(ls "$inbox" | tr '\n' ' ')"
echo "  Files of the base: $(ls "$base" | tr '\n' ' ')"
echo
# Commands that work as they are pasted: braxmoor is not on the PATH before it is installed.
program="$build/braxmoor"
echo "Try next:"
echo "  cd $home"
echo "  $program /SETUP         # the conference settings, F1 for help"
echo "  $program /PACK HARBOUR  # pack the base"
