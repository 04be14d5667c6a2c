#!/usr/bin/env bash
# Installs what the build and the tests need when the machine lacks it (Debian packages).
set -euo pipefail
# Usage: ensure-deps.sh [programs|package]: what building the programs needs (make install),
# that and the Debian packaging tools (make package), or everything the tests need too (default).
what=${1:-all}
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v pkg-config >/dev/null || need+=(pkg-config)
# nasm assembles the DOS end of the bridge, which install and package carry.
command -v nasm >/dev/null || need+=(nasm)
# Configuring finds GoogleTest even when only the programs are built.
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
pkg-config --exists ncursesw 2>/dev/null || need+=(libncurses-dev)
pkg-config --exists libarchive 2>/dev/null || need+=(libarchive-dev)
if [ "$what" != programs ]; then
  # `make package` takes the dependencies from dpkg-shlibdeps, which uses file.
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  command -v file >/dev/null || need+=(file)
fi
if [ "$what" = all ]; then
  command -v zip >/dev/null || need+=(zip)
  command -v unzip >/dev/null || need+=(unzip)
  command -v tmux >/dev/null || need+=(tmux)
  command -v arj >/dev/null || need+=(arj)
  command -v strace >/dev/null || need+=(strace)
  # The manual pages' check.
  command -v groff >/dev/null || need+=(groff-base)
  command -v nomarch >/dev/null || need+=(nomarch)
  # The LHA tests compare the built-in unpacking with lhasa.
  command -v lhasa >/dev/null || need+=(lhasa)
  command -v flock >/dev/null || need+=(util-linux)
  # The DOS end of the bridge is tested in DOSBox.
  command -v dosbox >/dev/null || need+=(dosbox)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}" >/dev/null
fi
