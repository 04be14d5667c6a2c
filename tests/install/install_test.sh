#!/usr/bin/env bash
# `make install` into a temporary prefix: programs, data files and manual pages where they
# belong, and the installed braxstate makes a home from the installed data files. `make install`
# builds only what it installs, and `make uninstall` takes away what it put and the directories
# it made, nothing else.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/usr" >/dev/null
fail=0
installed='bin/braxmoor bin/braxstate share/braxmoor/BRAXTXT share/braxmoor/BRAXMOOR.HLP
           share/braxmoor/BRAXMOOR.EXE
           share/man/man1/braxmoor.1 share/man/man1/braxstate.1
           lib/systemd/user/braxmoor-bridge.service'
for f in $installed share/braxmoor/install_manifest.txt; do
  [ -f "$tmp/usr/$f" ] || { echo "missing: $f"; fail=1; }
done
[ -x "$tmp/usr/bin/braxmoor" ] || { echo "braxmoor is not executable"; fail=1; }
cmp -s "$build/BRAXTXT" "$tmp/usr/share/braxmoor/BRAXTXT" || { echo "BRAXTXT differs"; fail=1; }
cmp -s "$build/BRAXMOOR.EXE" "$tmp/usr/share/braxmoor/BRAXMOOR.EXE" || { echo "BRAXMOOR.EXE differs"; fail=1; }
# Nothing else is installed: no test programs, no tools of the build.
extra=$(cd "$tmp/usr" && find . -type f | sort | grep -vE '^\./(bin/brax(moor|state)|share/braxmoor/(BRAXTXT|BRAXMOOR\.HLP|BRAXMOOR\.EXE|install_manifest\.txt)|share/man/man1/brax(moor|state)\.1|lib/systemd/user/braxmoor-bridge\.service)$' || true)
[ -z "$extra" ] || { echo "installed beyond the list:"; echo "$extra"; fail=1; }
# The bridge's user unit starts the installed program.
grep -qx "ExecStart=$tmp/usr/bin/braxmoor --bridge \$BRAXMOOR_BRIDGE_DIRS" \
  "$tmp/usr/lib/systemd/user/braxmoor-bridge.service" || { echo "unit starts no braxmoor"; fail=1; }
# The manifest lists every file put there and every directory made, the prefix included.
sort >"$tmp/want.txt" <<LIST
dir .
dir bin
dir lib
dir lib/systemd
dir lib/systemd/user
dir share
dir share/braxmoor
dir share/man
dir share/man/man1
file bin/braxmoor
file bin/braxstate
file lib/systemd/user/braxmoor-bridge.service
file share/braxmoor/BRAXMOOR.EXE
file share/braxmoor/BRAXMOOR.HLP
file share/braxmoor/BRAXTXT
file share/braxmoor/install_manifest.txt
file share/man/man1/braxmoor.1
file share/man/man1/braxstate.1
LIST
grep -v '^#' "$tmp/usr/share/braxmoor/install_manifest.txt" | sort | diff "$tmp/want.txt" - \
  || { echo "the install manifest differs"; fail=1; }
# The installed braxstate finds BRAXTXT and BRAXMOOR.HLP under its prefix.
"$tmp/usr/bin/braxstate" init "$tmp/home" >"$tmp/init.txt" || { cat "$tmp/init.txt"; fail=1; }
cmp -s "$tmp/usr/share/braxmoor/BRAXTXT" "$tmp/home/BRAXTXT" || { echo "home has no BRAXTXT"; fail=1; }
cmp -s "$tmp/usr/share/braxmoor/BRAXMOOR.HLP" "$tmp/home/BRAXMOOR.HLP" || { echo "home has no help"; fail=1; }
grep -q "$tmp/usr/bin/braxmoor /PACK MAIN" "$tmp/init.txt" || { echo "init names no braxmoor"; cat "$tmp/init.txt"; fail=1; }

# Installed twice, uninstalled once: the prefix the first install made is gone.
cmake --install "$build" --prefix "$tmp/usr" >/dev/null
make -s -C "$source" uninstall PREFIX="$tmp/usr" >"$tmp/uninstall.txt" || { cat "$tmp/uninstall.txt"; fail=1; }
[ ! -e "$tmp/usr" ] || { echo "uninstall left:"; find "$tmp/usr"; fail=1; }
grep -q "Removed: $tmp/usr/bin/braxmoor" "$tmp/uninstall.txt" || { cat "$tmp/uninstall.txt"; fail=1; }

# A prefix that holds other things: they stay, and so do the directories that were there before,
# empty ones included; a directory the install made and something else filled stays too.
mkdir -p "$tmp/local/bin" "$tmp/local/share/man/man1"
echo other >"$tmp/local/bin/other"
cmake --install "$build" --prefix "$tmp/local" >/dev/null
echo mine >"$tmp/local/share/braxmoor/.notes"
make -s -C "$source" uninstall PREFIX="$tmp/local" >"$tmp/uninstall.txt" || { cat "$tmp/uninstall.txt"; fail=1; }
left=$(cd "$tmp/local" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./bin ./bin/other ./share ./share/braxmoor ./share/braxmoor/.notes ./share/man ./share/man/man1 " ] \
  || { echo "uninstall of a shared prefix left: $left"; fail=1; }

# Nothing installed there: it says so and fails.
if make -s -C "$source" uninstall PREFIX="$tmp/none" >"$tmp/none.txt" 2>&1; then
  echo "uninstall of an empty prefix succeeded"; fail=1
fi
grep -q "nothing of braxmoor is installed under $tmp/none" "$tmp/none.txt" || { cat "$tmp/none.txt"; fail=1; }

# `make install` and `make package` build the programs and the data files, not the tests.
recipes=$(make -n -s -C "$source" install package BUILD="$build" PREFIX="$tmp/dry" 2>&1)
grep -q 'scripts/ensure-deps.sh programs' <<<"$recipes" || { echo "install: $recipes"; fail=1; }
grep -q 'scripts/ensure-deps.sh package' <<<"$recipes" || { echo "package: $recipes"; fail=1; }
while read -r line; do
  case "$line" in
    *"cmake --build"*"--target braxmoor braxstate braxdata") ;;
    *"cmake --build"*) echo "install builds more: $line"; fail=1 ;;
  esac
done <<<"$recipes"
if [ -f "$build/build.ninja" ]; then
  commands=$(ninja -C "$build" -t commands braxmoor braxstate braxdata)
  grep -q 'src/main.cpp' <<<"$commands" || { echo "no commands for braxmoor: $commands"; fail=1; }
  if grep -q 'gtest\|tests/' <<<"$commands"; then echo "the programs' targets build tests"; fail=1; fi
fi
exit $fail
