#!/usr/bin/env bash
# The Debian package of `make package`: its files, its dependencies from the libraries the
# programs link, and a home made by the braxstate it carries.
# Usage: package_test.sh BUILD_DIR DPKG_DEB
set -euo pipefail
build=$1
dpkg_deb=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.txt" 2>&1 || { cat "$tmp/cpack.txt"; exit 1; }
deb=$(ls "$tmp"/out/braxmoor_*.deb)
fail=0
"$dpkg_deb" -c "$deb" | awk '{print $6}' | sort >"$tmp/contents.txt"
for f in ./usr/bin/braxmoor ./usr/bin/braxstate ./usr/share/braxmoor/BRAXTXT \
         ./usr/share/braxmoor/BRAXMOOR.HLP ./usr/share/braxmoor/BRAXMOOR.EXE \
         ./usr/share/man/man1/braxmoor.1 ./usr/share/man/man1/braxstate.1 \
         ./usr/lib/systemd/user/braxmoor-bridge.service; do
  grep -qxF "$f" "$tmp/contents.txt" || { echo "package lacks $f"; fail=1; }
done
grep -q 'test_\|make_braxtxt\|make_packet' "$tmp/contents.txt" && { echo "package carries build tools"; fail=1; }
# dpkg keeps the list of a package's files; the one for `make uninstall` stays out.
grep -q 'install_manifest' "$tmp/contents.txt" && { echo "package carries the install manifest"; fail=1; }
depends=$("$dpkg_deb" -f "$deb" Depends)
for lib in libc6 libstdc++6 'libncursesw6\|libtinfo6' libarchive13; do
  echo "$depends" | grep -q "$lib" || { echo "Depends lacks $lib: $depends"; fail=1; }
done
[ "$("$dpkg_deb" -f "$deb" Package)" = braxmoor ] || { echo "wrong package name"; fail=1; }
"$dpkg_deb" -x "$deb" "$tmp/root"
grep -qx 'ExecStart=/usr/bin/braxmoor --bridge $BRAXMOOR_BRIDGE_DIRS' \
  "$tmp/root/usr/lib/systemd/user/braxmoor-bridge.service" || { echo "unit starts no /usr/bin/braxmoor"; fail=1; }
"$tmp/root/usr/bin/braxstate" init "$tmp/home" --board PKG >/dev/null || fail=1
cmp -s "$tmp/root/usr/share/braxmoor/BRAXTXT" "$tmp/home/BRAXTXT" || { echo "home has no BRAXTXT"; fail=1; }
exit $fail
