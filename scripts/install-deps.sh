#!/usr/bin/env bash
# Installs what the builds and tests need on Debian bookworm (run as root).
# Quick and silent when everything is already there: apt is not touched then.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev lld-14 llvm-14
  googletest libbenchmark-dev
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64 wine32:i386
  clang-tidy cppcheck clang-format
  zip unzip procps
  lld osslsigncode openssl
  spin
  # The rewrite of lld's export table.
  python3
  # The backtrace of a core file that scripts/wine-run.sh keeps when Wine dies
  # by a signal.
  gdb file
  # The ARM64 stage: an arm64 Debian root run through qemu user-mode
  # emulation.
  qemu-user-static binfmt-support debootstrap
  # The ARM64X forwarder: lld 22 links it, llvm-readobj 22 reads both of its
  # views (bookworm's security updates carry both).
  lld-22 llvm-22
)

# wine32 lives in the i386 architecture; without it 32-bit programs cannot run.
need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi

missing=()
for package in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)"
  [ "$status" = installed ] || missing+=("$package")
done

if [ "$need_i386" = 0 ] && [ "${#missing[@]}" = 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  echo "install-deps: missing: ${missing[*]}; run as root to install" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$need_i386" = 1 ]; then
  echo "install-deps: adding the i386 architecture"
  dpkg --add-architecture i386
fi
echo "install-deps: installing ${missing[*]}"
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
