#!/usr/bin/env bash
# Reads a built module DLL with objdump and checks what the COM loader and the
# target machine see of it: exactly the four server entry points, exported by
# their plain names, and imports of system DLLs only (the C and C++ runtimes
# are linked in, so no mingw runtime DLL needs to be shipped beside it). With
# an allow-list (lines "<dll> <function> # who calls it"), every imported
# function must be on it.
#   check-dll-exports.sh <objdump> <dll> [<allow-list>]
set -euo pipefail
objdump="$1"
dll="$2"
allowed_file="${3:-}"

dump="$("$objdump" -p "$dll")"
status=0

exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -nE 's/^[[:space:]]*\[ *[0-9]+\] //p' | sort)"
expected="$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)"
if [ "$exports" != "$expected" ]; then
  echo "exports of $dll are not exactly the four entry points:" >&2
  echo "${exports:-<none>}" >&2
  status=1
fi

imports="$(sed -nE 's/^[[:space:]]*DLL Name: //p' <<<"$dump")"
if [ -z "$imports" ]; then
  echo "no import table found in $dll" >&2
  status=1
fi
while read -r name; do
  [ -n "$name" ] || continue
  case "${name,,}" in
    kernel32.dll | advapi32.dll | ole32.dll | msvcrt.dll | user32.dll) ;;
    *)
      echo "$dll imports $name, which is not a system DLL" >&2
      status=1
      ;;
  esac
done <<<"$imports"

if [ -n "$allowed_file" ]; then
  # "dll function" pairs, the DLL name in lower case as the loader compares it.
  imported="$(awk '
    /^[[:space:]]*DLL Name: / { dll = tolower($3); next }
    dll != "" && /^[[:space:]]*$/ { dll = ""; next }
    dll != "" && $1 ~ /^[0-9a-fA-F]+$/ && NF >= 3 { print dll, $3 }
  ' <<<"$dump" | sort -u)"
  allowed="$(sed -e 's/#.*//' "$allowed_file" | awk 'NF >= 2 { print tolower($1), $2 }' | sort -u)"
  if [ -z "$imported" ]; then
    echo "no imported function found in $dll" >&2
    status=1
  fi
  unlisted="$(comm -23 <(echo "$imported") <(echo "$allowed"))"
  if [ -n "$unlisted" ]; then
    echo "$dll imports functions that are not on $allowed_file:" >&2
    sed 's/^/  /' <<<"$unlisted" >&2
    status=1
  fi
  unused="$(comm -13 <(echo "$imported") <(echo "$allowed"))"
  if [ -n "$unused" ]; then
    echo "listed but not imported by this build: $(tr '\n' ' ' <<<"$unused")"
  fi
fi

if [ "$status" = 0 ]; then
  echo "exports: $(tr '\n' ' ' <<<"$exports")"
  echo "imports: $(tr '\n' ' ' <<<"$imports")"
fi
exit "$status"
