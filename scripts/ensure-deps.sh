#!/usr/bin/env bash
# Installs what the build and the tests need when the machine lacks it (Debian packages).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v pkg-config >/dev/null || need+=(pkg-config)
command -v zip >/dev/null || need+=(zip)
command -v unzip >/dev/null || need+=(unzip)
command -v tmux >/dev/null || need+=(tmux)
command -v arj >/dev/null || need+=(arj)
command -v strace >/dev/null || need+=(strace)
# The manual pages' check, and `make package` (dependencies from dpkg-shlibdeps, which uses file).
command -v groff >/dev/null || need+=(groff-base)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
command -v nomarch >/dev/null || need+=(nomarch)
# The LHA tests compare the built-in unpacking with lhasa.
command -v lhasa >/dev/null || need+=(lhasa)
command -v flock >/dev/null || need+=(util-linux)
# The DOS end of the bridge is assembled with nasm; its tests run it in DOSBox.
command -v nasm >/dev/null || need+=(nasm)
command -v dosbox >/dev/null || need+=(dosbox)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
pkg-config --exists ncursesw 2>/dev/null || need+=(libncurses-dev)
pkg-config --exists libarchive 2>/dev/null || need+=(libarchive-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}" >/dev/null
fi
