#!/usr/bin/env bash
# `make install` into a temporary prefix: programs, data files and manual pages where they
# belong, and the installed braxstate makes a home from the installed data files.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/usr" >/dev/null
fail=0
for f in bin/braxmoor bin/braxstate share/braxmoor/BRAXTXT share/braxmoor/BRAXMOOR.HLP \
         share/braxmoor/BRAXMOOR.EXE share/man/man1/braxmoor.1 share/man/man1/braxstate.1 \
         lib/systemd/user/braxmoor-bridge.service; do
  [ -f "$tmp/usr/$f" ] || { echo "missing: $f"; fail=1; }
done
[ -x "$tmp/usr/bin/braxmoor" ] || { echo "braxmoor is not executable"; fail=1; }
cmp -s "$build/BRAXTXT" "$tmp/usr/share/braxmoor/BRAXTXT" || { echo "BRAXTXT differs"; fail=1; }
cmp -s "$build/BRAXMOOR.EXE" "$tmp/usr/share/braxmoor/BRAXMOOR.EXE" || { echo "BRAXMOOR.EXE differs"; fail=1; }
# Nothing else is installed: no test programs, no tools of the build.
extra=$(cd "$tmp/usr" && find . -type f | sort | grep -vE '^\./(bin/brax(moor|state)|share/braxmoor/(BRAXTXT|BRAXMOOR\.HLP|BRAXMOOR\.EXE)|share/man/man1/brax(moor|state)\.1|lib/systemd/user/braxmoor-bridge\.service)$' || true)
[ -z "$extra" ] || { echo "installed beyond the list:"; echo "$extra"; fail=1; }
# The bridge's user unit starts the installed program.
grep -qx "ExecStart=$tmp/usr/bin/braxmoor --bridge \$BRAXMOOR_BRIDGE_DIRS" \
  "$tmp/usr/lib/systemd/user/braxmoor-bridge.service" || { echo "unit starts no braxmoor"; fail=1; }
# The installed braxstate finds BRAXTXT and BRAXMOOR.HLP under its prefix.
"$tmp/usr/bin/braxstate" init "$tmp/home" >"$tmp/init.txt" || { cat "$tmp/init.txt"; fail=1; }
cmp -s "$tmp/usr/share/braxmoor/BRAXTXT" "$tmp/home/BRAXTXT" || { echo "home has no BRAXTXT"; fail=1; }
cmp -s "$tmp/usr/share/braxmoor/BRAXMOOR.HLP" "$tmp/home/BRAXMOOR.HLP" || { echo "home has no help"; fail=1; }
grep -q "$tmp/usr/bin/braxmoor /PACK MAIN" "$tmp/init.txt" || { echo "init names no braxmoor"; cat "$tmp/init.txt"; fail=1; }
exit $fail
