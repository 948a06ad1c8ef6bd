#!/usr/bin/env bash
# The ARM64 stage of the test command, self-contained: builds the
# windows-arm64 configuration, builds the arm64 root once per machine if it is
# not there (scripts/arm64-root.sh), boots a prefix, and runs the
# configuration's tests (the DLL's image, and the black-box program under
# ARM64 Wine through qemu). Needs root (mounts, binfmt_misc); takes down every
# mount and registration it made. Ends with ctest's summary and the times.
#   bash scripts/arm64-stage.sh [jobs]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/arm64-root.sh"
cd "$mvb_arm64_repo" || exit 1
jobs="${1:-$(nproc)}"
preset=windows-arm64
build="$mvb_arm64_repo/build/$preset"

now_ms() { date +%s%3N; }
seconds() { printf '%d.%ds' $(($1 / 1000)) $(($1 % 1000 / 100)); }
times=()
timed() {
  local name="$1" start status
  shift
  start="$(now_ms)"
  "$@"
  status=$?
  times+=("$name $(seconds $(($(now_ms) - start)))$([ $status = 0 ] || echo " (FAILED $status)")")
  return $status
}

cleanup() {
  mvb_arm64_unmount
  mvb_arm64_emulation_down
  echo "arm64 stage: ${times[*]}"
}
trap cleanup EXIT

timed build bash -c "cmake --preset $preset >/dev/null && cmake --build --preset $preset -j $jobs" || exit 1
# One stage at a time on a machine: each takes down the emulation it set up,
# which would pull it from under another stage's programs.
exec 8>/run/orvmvb-arm64-stage.lock
timed wait flock 8 || exit 1
timed emulation mvb_arm64_emulation_up || exit 1
timed root mvb_arm64_root_ready || exit 1
{ mvb_arm64_mount && mvb_arm64_bind "$build"; } || exit 1

boot_prefix() {
  local prefix="$build/arm64-prefixes/booted"
  [ -f "$prefix/.mvb-ready" ] && return 0
  rm -rf "$prefix"
  mkdir -p "$prefix"
  mvb_arm64_wine "$prefix" wineboot -i && mvb_arm64_wine "$prefix" wineserver -w && touch "$prefix/.mvb-ready"
}
timed prefix boot_prefix || exit 1
timed tests ctest --preset "$preset" -j "$jobs"
