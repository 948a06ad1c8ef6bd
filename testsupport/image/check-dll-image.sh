#!/usr/bin/env bash
# Reads a built module DLL with llvm-readobj (which reads every architecture's
# PE files, ARM64 too) and checks what the loader, COM and the host see of it:
#   - the machine, and ASLR (high-entropy on 64-bit) and DEP in DllCharacteristics;
#   - exactly the four server entry points, by their plain names, at ordinals
#     1 to 4 (base 1, no empty slot);
#   - imports of system DLLs only, each function on the allow-list (lines
#     "<dll> <function> # who calls it");
#   - no C runtime start-up: no TLS directory, no .tls or .CRT section, and the
#     entry point is the function the link map names (the project's own);
#   - the version resource.
#   check-dll-image.sh <llvm-readobj> <dll> <machine> <allow-list> <link-map> <entry-symbol>
set -euo pipefail
readobj="$1"
dll="$2"
machine="$3"
allowed_file="$4"
map="$5"
entry_symbol="$6"

dump="$("$readobj" --file-headers --sections --coff-exports --coff-imports --coff-resources "$dll")"
status=0
fail() {
  echo "$dll: $*" >&2
  status=1
}

field() { sed -nE "s/^[[:space:]]*$1: ([^ ]+).*/\1/p" <<<"$dump" | head -n 1; }

actual_machine="$(sed -nE 's/^[[:space:]]*Machine: .*\((0x[0-9A-Fa-f]+)\)$/\1/p' <<<"$dump")"
[ "$((actual_machine))" = "$((machine))" ] || fail "machine $actual_machine, not $machine"

wanted_flags=(DYNAMIC_BASE NX_COMPAT)
[ "$(field AddressSize)" = 64bit ] && wanted_flags+=(HIGH_ENTROPY_VA)
for flag in "${wanted_flags[@]}"; do
  grep -q "IMAGE_DLL_CHARACTERISTICS_$flag " <<<"$dump" || fail "DllCharacteristics without $flag"
done

# "ordinal name rva" per export, as the export table lists them.
exports="$(awk '
  /^Export \{/ { inside = 1; ordinal = ""; name = "-"; rva = ""; next }
  inside && /^[[:space:]]*Ordinal:/ { ordinal = $2 }
  inside && /^[[:space:]]*Name:/ { name = $2 }
  inside && /^[[:space:]]*RVA:/ { rva = $2 }
  inside && /^\}/ { print ordinal, name, rva; inside = 0 }
' <<<"$dump")"
names="$(awk '{ print $2 }' <<<"$exports" | sort | tr '\n' ' ')"
[ "$names" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ] ||
  fail "exports are not exactly the four entry points: ${names:-<none>}"
ordinals="$(awk '{ print $1 }' <<<"$exports" | sort -n | tr '\n' ' ')"
[ "$ordinals" = "1 2 3 4 " ] || fail "export ordinals are not 1 to 4 (base 1, no empty slot): $ordinals"

imports="$(awk '
  /^Import \{/ { dll = ""; next }
  /^[[:space:]]*Name: / && dll == "" { dll = tolower($2); next }
  /^[[:space:]]*Symbol: / { print dll, $2 }
  /^\}/ { dll = "" }
' <<<"$dump" | sort -u)"
[ -n "$imports" ] || fail "no imported function found"
while read -r name; do
  case "$name" in
    kernel32.dll | advapi32.dll | ole32.dll | msvcrt.dll) ;;
    *) fail "imports $name, which is not one of the system DLLs the module may use" ;;
  esac
done < <(awk '{ print $1 }' <<<"$imports" | sort -u)
# The list's DLL names are compared in lower case, as the loader compares them.
allowed="$(sed -e 's/#.*//' "$allowed_file" | awk 'NF >= 2 { print tolower($1), $2 }' | sort -u)"
unlisted="$(comm -23 <(echo "$imports") <(echo "$allowed"))"
[ -z "$unlisted" ] || fail "imports functions that are not on $allowed_file:
$(sed 's/^/  /' <<<"$unlisted")"
unused="$(comm -13 <(echo "$imports") <(echo "$allowed"))"
[ -z "$unused" ] || echo "listed but not imported by this build: $(tr '\n' ' ' <<<"$unused")"

[ "$(field TLSTableRVA)" = 0x0 ] || fail "has a TLS directory (C runtime start-up code: TLS callbacks)"
sections="$(sed -nE 's/^[[:space:]]*Name: ([^ ]+) \(.*/\1/p' <<<"$dump" | tr '\n' ' ')"
for section in .tls .CRT; do
  case " $sections" in *" $section "*) fail "has a $section section (C runtime start-up code)" ;; esac
done

# GNU ld's map: "0x<address>  <symbol>", a virtual address (the image base
# included); lld's: "<address> <size> <align> <symbol>", relative to the base,
# with x86's leading underscore that GNU ld's map drops.
entry_va="$(awk -v symbol="$entry_symbol" '
  ($NF == symbol || $NF == "_" symbol) && $1 ~ /^(0x)?[0-9A-Fa-f]+$/ { address = $1; sub(/^0x/, "", address); print address; exit }
' "$map")"
entry_rva="$(field AddressOfEntryPoint)"
image_base="$(field ImageBase)"
if [ -z "$entry_va" ]; then
  fail "$entry_symbol is not in $map"
elif [ "$((16#$entry_va < image_base ? 16#$entry_va : 16#$entry_va - image_base))" != "$((entry_rva))" ]; then
  fail "entry point $entry_rva is not $entry_symbol (at 0x$entry_va, image base $image_base)"
fi

grep -q 'Type: VERSIONINFO (ID 16)' <<<"$dump" || fail "has no version resource"

if [ "$status" = 0 ]; then
  echo "machine $actual_machine; exports: $(awk '{ printf "%s@%s ", $2, $1 }' <<<"$exports")"
  echo "imports: $(tr '\n' ' ' <<<"$imports")"
  echo "entry point $entry_rva: $entry_symbol; no TLS directory; sections: $sections"
fi
exit "$status"
