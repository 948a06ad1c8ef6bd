#!/usr/bin/env bash
# Runs a Windows ARM64 program under ARM64 Wine in the arm64 root, through
# qemu; the windows-arm64 build's CMAKE_CROSSCOMPILING_EMULATOR. Each run gets
# a fresh copy of the booted prefix named by MVB_ARM64_PREFIX_NAME (a run that
# registers the DLL changes what the others would see). Expects what
# scripts/arm64-stage.sh sets up: the emulation, the root's mounts and the
# build folder at its own path inside the root.
#   scripts/arm64-wine-run.sh <program.exe> [args...]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/arm64-root.sh"

program="$(realpath "$1")"
shift
build="$(realpath "$(dirname "$program")/..")"
if ! mountpoint -q "$mvb_arm64_root/proc" || [ ! -e "$mvb_arm64_root$program" ]; then
  echo "arm64-wine-run: the arm64 root is not set up for $build; run scripts/arm64-stage.sh" >&2
  exit 1
fi
prefixes="$build/arm64-prefixes"
prefix="$prefixes/${MVB_ARM64_PREFIX_NAME:-default}"
if [ ! -f "$prefixes/booted/.mvb-ready" ]; then
  echo "arm64-wine-run: no booted prefix in $prefixes" >&2
  exit 1
fi
rm -rf "$prefix"
cp -a "$prefixes/booted" "$prefix"

mvb_arm64_wine "$prefix" wine "$program" "$@"
status=$?
# The prefix's server goes with its last program; wait for it, so that the
# copy can be removed by the next run.
mvb_arm64_wine "$prefix" wineserver -w
exit "$status"
