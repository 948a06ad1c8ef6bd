#!/usr/bin/env bash
# The ARM64X forwarder's structure, both views as llvm-readobj 22 reads them:
# a hybrid image whose raw header says ARM64; in each view exactly the four
# exports with ordinals 1 to 4, each forwarded to the same name in that view's
# DLL, no entry point and no code; the EC view an x64 image to the loader; and
# the version resource. Given the target DLLs (or the native one alone), also their machines and
# that they carry the forwarder's version. One ok/FAIL line per check.
#   check-forwarder.sh <llvm-readobj-22> <orvmvb.dll> <native-target> <ec-target> <version>
#                      [<native-target.dll> <ec-target.dll>]
set -uo pipefail
readobj="$1" forwarder="$2" native_target="$3" ec_target="$4" version="$5"
native_dll="${6:-}" ec_dll="${7:-}"
failed=0
fail() { failed=$((failed + 1)); echo "FAIL  $*"; }
ok() { echo "ok    $*"; }
check() { # check WHAT EXPECTED FOUND
  if [ "$2" = "$3" ]; then ok "$1: $3"; else fail "$1: expected '$2', found '$3'"; fi
}

dump="$("$readobj" --file-headers --coff-exports --coff-load-config "$forwarder" 2>&1)" ||
  { fail "llvm-readobj cannot read $forwarder: $dump"; exit 1; }
# The native view is the top level; the EC view is the HybridObject block.
native="$(sed '/^HybridObject {/,$d' <<<"$dump")"
ec="$(sed -n '/^HybridObject {/,$p' <<<"$dump")"

check "the image's format" "COFF-ARM64X" "$(sed -nE 's/^Format: (.*)/\1/p' <<<"$native")"
# What the loader reads before it knows of views: the raw header's machine.
pe_offset="$(od -An -tu4 -j 60 -N 4 "$forwarder" | tr -d ' ')"
raw_machine="$(od -An -tx2 -j $((pe_offset + 4)) -N 2 "$forwarder" | tr -d ' ')"
check "the raw header's machine" "aa64" "$raw_machine"
check "the EC view's format" "COFF-ARM64EC" "$(sed -nE 's/^ *Format: (.*)/\1/p' <<<"$ec")"
# The EC view's dynamic relocations rewrite the header's machine to AMD64.
machine_reloc="$(grep -A3 "RVA: 0x$(printf '%X' $((pe_offset + 4)))\$" <<<"$native" | sed -nE 's/^ *Value: (.*)/\1/p')"
check "the EC view's machine, as an x64 process's loader sees it" "0x8664" "$machine_reloc"

expected_exports() { # the four lines "ordinal name forward" of a view whose target is $1
  printf '%s\n' "1 DllCanUnloadNow $1.DllCanUnloadNow" "2 DllGetClassObject $1.DllGetClassObject" \
    "3 DllRegisterServer $1.DllRegisterServer" "4 DllUnregisterServer $1.DllUnregisterServer"
}
exports_of() { # a view's exports, one "ordinal name forward" a line; "-" for an export that is not forwarded
  awk '/Export \{/ { o = ""; n = ""; f = "-" }
       /Ordinal:/ { o = $2 } /Name:/ { n = $2 } /ForwardedTo:/ { f = $2 }
       /^ *\}/ && o != "" { print o, n, f; o = "" }' <<<"$1"
}
for view in native ec; do
  text="$native" target="$native_target"
  [ "$view" = ec ] && text="$ec" target="$ec_target"
  found="$(exports_of "$text")"
  if [ "$found" = "$(expected_exports "$target")" ]; then
    ok "$view view: the four exports, ordinals 1 to 4, forwarded to $target"
  else
    fail "$view view's exports, expected ordinal, name and forward:"
    diff <(expected_exports "$target") <(echo "$found") | sed -n 's/^[<>]/      &/p'
  fi
  check "$view view's entry point" "0x0" "$(sed -nE 's/^ *AddressOfEntryPoint: (.*)/\1/p' <<<"$text" | head -n 1)"
  check "$view view's code" "0" "$(sed -nE 's/^ *SizeOfCode: (.*)/\1/p' <<<"$text" | head -n 1)"
done

# VS_FIXEDFILEINFO: signature 0xFEEF04BD, the struct version, then the file
# version as MS (major.minor) and LS (patch.build) words.
fixed_version() {
  perl -0777 -ne 'my $i = index($_, "\xBD\x04\xEF\xFE"); exit 1 if $i < 0;
    my (undef, undef, $ms, $ls) = unpack("V4", substr($_, $i, 16));
    printf "%d.%d.%d.%d\n", $ms >> 16, $ms & 0xFFFF, $ls >> 16, $ls & 0xFFFF' "$1"
}
check "the forwarder's file version" "$version.0" "$(fixed_version "$forwarder")"
if [ -n "$native_dll" ]; then
  for pair in "$native_dll:$native_target:IMAGE_FILE_MACHINE_ARM64 (0xAA64)" \
    "$ec_dll:$ec_target:IMAGE_FILE_MACHINE_AMD64 (0x8664)"; do
    IFS=: read -r dll target machine <<<"$pair"
    [ -n "$dll" ] || continue
    check "$target.dll's name" "$target.dll" "$(basename "$dll")"
    check "$target.dll's machine" "$machine" \
      "$("$readobj" --file-headers "$dll" | sed -nE 's/^ *Machine: (.*)/\1/p' | head -n 1)"
    check "$target.dll's file version" "$version.0" "$(fixed_version "$dll")"
  done
fi
[ "$failed" = 0 ]
