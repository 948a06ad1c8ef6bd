#!/usr/bin/env bash
# The release package: built twice, from two copies of the tree in different
# folders and into two fresh build folders, the zips (package and symbols)
# must be the same bytes; its files are those docs/installing.md lists, SHA256SUMS
# holds for them, and the version resources of the DLLs, the ARM64X forwarder
# and both check tools carry the VERSION file's number. Each DLL names its PDB
# by its bare name, with the GUID and age of the PDB filed under that key in
# the symbols zip, carries no DWARF, and stays within the lean-DLL bar beside
# its stub. The forwarder's two views forward the four exports to the ARM64
# and x64 DLLs of the package (tests/install/check-forwarder.sh), and it
# stays a forwarder without code in size.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root" || exit 1
version="$(head -n 1 VERSION | tr -d '[:space:]')"
name="orvmvb-$version"
work="$root/build/package-check"
rm -rf "$work"
mkdir -p "$work"
failed=0
fail() { failed=$((failed + 1)); echo "FAIL  $*"; }
ok() { echo "ok    $*"; }

# Copies of the tree have no git history: both builds take the commit's time.
: "${SOURCE_DATE_EPOCH:=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}"
export SOURCE_DATE_EPOCH
for run in a b; do
  start="$(date +%s)"
  tree="$work/tree-$run"
  mkdir -p "$tree"
  tar --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
  if ! bash "$tree/scripts/package.sh" "$work/build-$run" "$work/out-$run" >"$work-$run.log" 2>&1; then
    tail -n 30 "$work-$run.log"
    echo "package check: build $run failed"
    exit 1
  fi
  echo "      package build $run: $(($(date +%s) - start)) s"
done
zip_a="$work/out-a/$name.zip"
zip_b="$work/out-b/$name.zip"
for zip in "$name" "$name-symbols"; do
  if cmp -s "$work/out-a/$zip.zip" "$work/out-b/$zip.zip"; then
    ok "two builds in other folders give the same $zip.zip ($(sha256sum "$work/out-a/$zip.zip" | cut -c1-16)...)"
  else
    fail "the two $zip.zip differ"
    for f in $(cd "$work/out-a/$zip" && find . -type f | LC_ALL=C sort); do
      cmp -s "$work/out-a/$zip/$f" "$work/out-b/$zip/$f" || echo "      differs: $f"
    done
  fi
done

expected="$name/INSTALL.txt
$name/SHA256SUMS
$name/arm64/orvmvb.dll
$name/arm64/orvmvb_arm64.dll
$name/orvmvb.inf
$name/x64/mvbcheck.exe
$name/x64/orvmvb_x64.dll
$name/x86/mvbcheck.exe
$name/x86/orvmvb_x86.dll"
listed="$(unzip -Z1 "$zip_a" 2>/dev/null || zipinfo -1 "$zip_a")"
if [ "$listed" = "$expected" ]; then ok "the zip holds exactly the package's files, sorted"; else
  fail "zip entries:"
  echo "$listed" | sed 's/^/      | /'
fi

if (cd "$work/out-a/$name" && sha256sum --quiet -c SHA256SUMS); then ok "SHA256SUMS holds"; else fail "SHA256SUMS"; fi
[ "$(wc -l <"$work/out-a/$name/SHA256SUMS")" = 8 ] && ok "SHA256SUMS lists the eight other files" || fail "SHA256SUMS lines"

# VS_FIXEDFILEINFO: signature 0xFEEF04BD, then the struct version, then the
# file version as MS (major.minor) and LS (patch.build) words.
fixed_version() {
  perl -0777 -ne 'my $i = index($_, "\xBD\x04\xEF\xFE"); exit 1 if $i < 0;
    my (undef, undef, $ms, $ls, $pms, $pls) = unpack("V6", substr($_, $i, 24));
    printf "%d.%d.%d.%d %d.%d.%d.%d\n", $ms >> 16, $ms & 0xFFFF, $ls >> 16, $ls & 0xFFFF,
      $pms >> 16, $pms & 0xFFFF, $pls >> 16, $pls & 0xFFFF' "$1"
}
for f in x64/orvmvb_x64.dll x86/orvmvb_x86.dll arm64/orvmvb_arm64.dll arm64/orvmvb.dll x64/mvbcheck.exe \
  x86/mvbcheck.exe; do
  found="$(fixed_version "$work/out-a/$name/$f")"
  if [ "$found" = "$version.0 $version.0" ]; then ok "$f: file and product version $version.0"; else
    fail "$f: version resource says '$found', VERSION says $version"
  fi
  # The "FileVersion" text, UTF-16 as the resource holds it, after its name,
  # terminator and alignment padding.
  if MVB_VERSION="$version" perl -0777 -ne 'sub wide { join("", map { "$_\x00" } split(//, $_[0])) }
      exit(!/\Q@{[wide("FileVersion")]}\E(?:\x00\x00){1,2}\Q@{[wide($ENV{MVB_VERSION})]}\E\x00\x00/)' \
    "$work/out-a/$name/$f"; then
    ok "$f: FileVersion text $version"
  else
    fail "$f: no FileVersion text $version"
  fi
done
# The symbols: what a debugger reads of each DLL and finds in the store.
symbols="$work/out-a/$name-symbols"
for arch in x64 x86 arm64; do
  dll="$work/out-a/$name/$arch/orvmvb_$arch.dll"
  debug="$(llvm-readobj-14 --coff-debug-directory "$dll")"
  headers="$(llvm-readobj-14 --file-headers --sections "$dll")"
  guid="$(sed -nE 's/.*PDBGUID: \((.*)\)/\1/p' <<<"$debug")"
  age="$(sed -nE 's/.*PDBAge: ([0-9]+)/\1/p' <<<"$debug")"
  pdb_name="$(sed -nE 's/.*PDBFileName: (.*)/\1/p' <<<"$debug")"
  time_stamp="$(sed -nE 's/^ *TimeDateStamp: .*\(0x([0-9A-Fa-f]+)\)/\1/p' <<<"$headers" | head -n 1)"
  image_size="$(sed -nE 's/^ *SizeOfImage: ([0-9]+)/\1/p' <<<"$headers")"
  # The GUID as llvm-readobj prints its bytes, in the store's text form.
  read -r -a b <<<"$guid"
  key="${b[3]}${b[2]}${b[1]}${b[0]}${b[5]}${b[4]}${b[7]}${b[6]}${b[8]}${b[9]}${b[10]}${b[11]}${b[12]}${b[13]}${b[14]}${b[15]}$(printf '%x' "${age:-0}")"
  image_key="$(printf '%08X%x' "0x${time_stamp:-0}" "${image_size:-0}")"
  [ "$pdb_name" = orvmvb.pdb ] && ok "$arch: the DLL names its PDB orvmvb.pdb, no build path" ||
    fail "$arch: the DLL's debug record names '$pdb_name'"
  [ "${time_stamp:-0}" != 0 ] && ok "$arch: time stamp 0x$time_stamp (a hash of the DLL)" || fail "$arch: no time stamp"
  grep -q 'Name: \.debug_' <<<"$headers" && fail "$arch: the DLL carries DWARF sections" || ok "$arch: no DWARF in the DLL"
  pdb="$symbols/orvmvb.pdb/$key/orvmvb.pdb"
  summary="$(llvm-pdbutil-14 dump --summary "$pdb" 2>&1)"
  pdb_guid="$(sed -nE 's/^ *GUID: \{(.*)\}/\1/p' <<<"$summary" | tr -d '-')"
  pdb_age="$(sed -nE 's/^ *Age: ([0-9]+)/\1/p' <<<"$summary")"
  if [ -n "$pdb_guid" ] && [ "$pdb_guid$(printf '%x' "${pdb_age:-0}")" = "$key" ]; then
    ok "$arch: orvmvb.pdb/$key holds the PDB of GUID {$pdb_guid} age $pdb_age, the DLL's"
  else
    fail "$arch: no PDB of the DLL's GUID and age $key in the symbols zip"
  fi
  if cmp -s "$dll" "$symbols/orvmvb.dll/$image_key/orvmvb.dll"; then
    ok "$arch: orvmvb.dll/$image_key holds the package's DLL"
  else
    fail "$arch: the symbols zip has no orvmvb.dll/$image_key that is the package's DLL"
  fi
  # The lean DLL's bar, beside the floor of its toolchain (ARM64 has no
  # start-up code to build that floor with).
  [ "$arch" = arm64 ] && continue
  size="$(stat -c %s "$dll")"
  stub="$(stat -c %s "$work/build-a/$arch/stub/orvmvb_stub.dll")"
  hundredths=$(((size * 200 + stub) / (stub * 2)))
  ratio="$((hundredths / 100)).$(printf '%02d' $((hundredths % 100)))"
  if [ "$hundredths" -le 230 ]; then
    ok "$arch: orvmvb.dll $size bytes, stub $stub bytes: $ratio times (at most 2.30)"
  else
    fail "$arch: orvmvb.dll $size bytes, stub $stub bytes: $ratio times, over 2.30"
  fi
done

# The ARM64X forwarder: both views, and the two DLLs of the package it names.
forwarder="$work/out-a/$name/arm64/orvmvb.dll"
structure="$(bash tests/install/check-forwarder.sh llvm-readobj-22 "$forwarder" orvmvb_arm64 orvmvb_x64 "$version" \
  "$work/out-a/$name/arm64/orvmvb_arm64.dll" "$work/out-a/$name/x64/orvmvb_x64.dll")" || failed=$((failed + 1))
sed 's/^/      arm64\/orvmvb.dll: /' <<<"$structure"
grep -q '^FAIL' <<<"$structure" && echo "FAIL  arm64/orvmvb.dll: the forwarder's structure" ||
  ok "arm64/orvmvb.dll: the forwarder's structure, both views"
# A pure forwarder is a few KiB; code linked in by mistake would be far more.
size="$(stat -c %s "$forwarder")"
if [ "$size" -le 8192 ]; then ok "arm64/orvmvb.dll: $size bytes (at most 8192)"; else
  fail "arm64/orvmvb.dll: $size bytes, over 8192: not a pure forwarder"
fi
if cmp -s "$forwarder" "$symbols/orvmvb.dll/$(printf '%08X%x' \
  "0x$(llvm-readobj-22 --file-headers "$forwarder" | sed -nE 's/^ *TimeDateStamp: .*\(0x([0-9A-Fa-f]+)\)/\1/p' | head -n 1)" \
  "$(llvm-readobj-22 --file-headers "$forwarder" | sed -nE 's/^ *SizeOfImage: ([0-9]+)/\1/p' | head -n 1)")/orvmvb.dll"; then
  ok "arm64/orvmvb.dll: the symbols zip holds the forwarder's image (it has no PDB: no code)"
else
  fail "arm64/orvmvb.dll: the symbols zip has no copy of the forwarder under its time stamp and image size"
fi

[ "$failed" = 0 ] && echo "package check: passed" || echo "package check: $failed failed"
[ "$failed" = 0 ]
