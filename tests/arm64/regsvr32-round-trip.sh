#!/usr/bin/env bash
# The ARM64 DLL through ARM64 regsvr32 and back, in one prefix of its own:
# registration (exit 0), the registry as the black-box program reads it, a
# relay from a handler that COM makes from the registered file, which is then
# unloaded, unregistration (exit 0), and nothing left. The DLL given is the
# orvmvb.dll beside the program: the DLL itself, or the ARM64X forwarder with
# the ARM64 DLL beside it. Run under scripts/arm64-stage.sh.
#   regsvr32-round-trip.sh <orvmvb.dll> <arm64_black_box.exe>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/arm64-root.sh"
dll="$(realpath "$1")"
program="$(realpath "$2")"
prefixes="$(dirname "$program")/../arm64-prefixes"
prefix="$(realpath -m "$prefixes/${MVB_ARM64_PREFIX_NAME:-regsvr32}")"
if [ ! -f "$prefixes/booted/.mvb-ready" ] || [ ! -e "$mvb_arm64_root$program" ]; then
  echo "regsvr32-round-trip: the arm64 root is not set up; run scripts/arm64-stage.sh" >&2
  exit 1
fi
rm -rf "$prefix"
cp -a "$prefixes/booted" "$prefix"

failed=0
step() {
  local what="$1" status
  shift
  mvb_arm64_wine "$prefix" "$@"
  status=$?
  if [ "$status" = 0 ]; then
    echo "ok: $what"
  else
    echo "FAILED: $what (exit $status)"
    failed=1
  fi
}
# regsvr32's exit codes: 3 the DLL did not load, 4 an entry point is missing,
# 5 the registration function failed. It runs in the DLL's folder: the loader
# looks for a forwarder's target along the search path, which on ARM64
# Windows has the forwarder's own folder, System32, in it.
in_dll_folder=(/bin/sh -c 'cd "$0" && exec "$@"' "$(dirname "$dll")")
step "regsvr32 registers the DLL" "${in_dll_folder[@]}" wine regsvr32 /s "$dll"
step "the registry after registration" wine "$program" registered
step "a relay through the registered file" wine "$program" registry-relay
step "regsvr32 /u unregisters it" "${in_dll_folder[@]}" wine regsvr32 /s /u "$dll"
step "the registry after unregistration" wine "$program" unregistered
mvb_arm64_wine "$prefix" wineserver -w
exit "$failed"
