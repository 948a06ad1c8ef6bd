#!/usr/bin/env bash
# check-forwarder.sh refuses a broken forwarder: from the build's own link
# inputs it links the forwarder as built (which must pass), then one with a
# native target wrong and one with an EC ordinal wrong; each must fail with
# the line that names the fault. Prints what the check printed for each.
#   check-forwarder-refusals.sh <llvm-readobj-22> <lld-link-22> <forwarder-inputs-dir> <version>
set -uo pipefail
readobj="$1" lld_link="$2" inputs="$3" version="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

# variant NAME NATIVE_SED EC_SED EXPECTED_STATUS EXPECTED_LINE
variant() {
  local name="$1" native_edit="$2" ec_edit="$3" want_status="$4" want_line="$5" status
  mkdir -p "$work/$name"
  sed "$native_edit" "$inputs/native.def" >"$work/$name/native.def"
  sed "$ec_edit" "$inputs/ec.def" >"$work/$name/ec.def"
  if ! "$lld_link" /nologo /dll /noentry /machine:arm64x /brepro /noimplib "/defarm64native:$work/$name/native.def" \
    "/def:$work/$name/ec.def" "$inputs/load-config-native.obj" "$inputs/load-config-ec.obj" "$inputs/version.res" \
    "/out:$work/$name/orvmvb.dll"; then
    echo "FAILED: $name: the variant did not link"
    failed=1
    return
  fi
  bash "$here/check-forwarder.sh" "$readobj" "$work/$name/orvmvb.dll" orvmvb_arm64 orvmvb_x64 "$version" \
    >"$work/$name.txt" 2>&1
  status=$?
  echo "== $name (exit $status):"
  sed 's/^/   | /' "$work/$name.txt"
  if [ "$status" != "$want_status" ] || ! grep -qxF -- "$want_line" "$work/$name.txt"; then
    echo "FAILED: $name: expected exit $want_status and the line '$want_line'"
    failed=1
  fi
}

variant as-built '' '' 0 "ok    native view: the four exports, ordinals 1 to 4, forwarded to orvmvb_arm64"
variant native-target-wrong 's/=orvmvb_arm64\.DllRegisterServer/=orvmvb_x64.DllRegisterServer/' '' 1 \
  "      > 3 DllRegisterServer orvmvb_x64.DllRegisterServer"
variant ec-ordinal-wrong '' 's/DllUnregisterServer @4/DllUnregisterServer @5/' 1 \
  "      > 5 DllUnregisterServer orvmvb_x64.DllUnregisterServer"
[ "$failed" = 0 ] && echo "forwarder check refusals: passed"
exit "$failed"
