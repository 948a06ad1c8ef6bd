#!/usr/bin/env bash
# Builds the release package from the current tree: Release builds by clang
# and lld of x64 and x86 (the DLL with its PDB, and mvbcheck) and of the ARM64
# DLL with its PDB and the ARM64X forwarder (lld 22; no code, so no PDB), laid out as
#   build/package/orvmvb-<VERSION>/{orvmvb.inf,INSTALL.txt,SHA256SUMS,x64/,x86/,arm64/}
# and zipped into build/package/orvmvb-<VERSION>.zip, with the PDBs and DLLs
# in symbol-store layout in build/package/orvmvb-<VERSION>-symbols.zip.
#   bash scripts/package.sh [BUILD_ROOT [OUT_DIR]]
# Both zips are reproducible: two builds of one commit give the same bytes,
# from any checkout. clang and lld write the compile and link command lines,
# with their absolute paths, into the PDB; so the tree is copied to one fixed
# path and built there (one package build at a time on a machine), and the
# build trees are then moved to BUILD_ROOT. The PE files carry a time stamp
# that is a hash of their contents (DLL) or none (mvbcheck), source paths are
# mapped to the tree's root, and every zip entry has the commit's time, fixed
# modes and sorted order.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/package-zip.sh"
build_root="${1:-$root/build/package-build}"
out_dir="${2:-$root/build/package}"
version="$(head -n 1 "$root/VERSION" | tr -d '[:space:]')"
name="orvmvb-$version"
jobs="${MVB_JOBS:-6}"
fixed=/tmp/orvmvb-package-build
readobj=llvm-readobj-14

# The INF states the version itself; it must be this one.
if ! grep -Eq "^DriverVer *= *[0-9/]+, *${version//./\\.}\\.0 *\$" "$root/packaging/orvmvb.inf"; then
  echo "package: packaging/orvmvb.inf's DriverVer is not $version.0" >&2
  exit 1
fi

# The commit's time, or a fixed one outside a git checkout.
: "${SOURCE_DATE_EPOCH:=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}"
export SOURCE_DATE_EPOCH

exec 9>"$fixed.lock"
flock 9
rm -rf "$fixed"
mkdir -p "$fixed/src" "$build_root"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$fixed/src" -xf -
for arch in x64 x86 arm64; do
  dir="$fixed/$arch"
  # mvbcheck needs a C++ runtime that the ARM64 target lacks.
  targets=(orvmvb orvmvb_facts mvbcheck)
  [ "$arch" = arm64 ] && targets=(orvmvb orvmvb_arm64x)
  # The Release flags, not the toolchain's own (CMAKE_CXX_FLAGS would replace those).
  cmake -S "$fixed/src" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$fixed/src/cmake/toolchain-clang-mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMVB_BUILD_TESTS=OFF \
    -DCMAKE_C_FLAGS_RELEASE="-O3 -DNDEBUG -ffile-prefix-map=$fixed/src=." \
    -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -ffile-prefix-map=$fixed/src=." \
    -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-Wl,--no-insert-timestamp \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; exit 1; }
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  rm -rf "${build_root:?}/$arch"
  mv "$dir" "$build_root/$arch"
done

mkdir -p "$out_dir"
out_dir="$(cd "$out_dir" && pwd)"
stage="$out_dir/$name"
rm -rf "$stage" "$out_dir/$name.zip"
mkdir -p "$stage/x64" "$stage/x86" "$stage/arm64"
cp "$build_root/x64/bin/orvmvb.dll" "$stage/x64/orvmvb_x64.dll"
cp "$build_root/x86/bin/orvmvb.dll" "$stage/x86/orvmvb_x86.dll"
cp "$build_root/arm64/bin/orvmvb.dll" "$stage/arm64/orvmvb_arm64.dll"
cp "$build_root/arm64/arm64x/orvmvb.dll" "$stage/arm64/orvmvb.dll"
cp "$build_root/x64/bin/mvbcheck.exe" "$stage/x64/mvbcheck.exe"
cp "$build_root/x86/bin/mvbcheck.exe" "$stage/x86/mvbcheck.exe"

# The symbol store's keys: a PDB under its GUID and age, a DLL under its time
# stamp and image size, as a debugger asks for them.
pdb_key() {
  "$readobj" --coff-debug-directory "$1" | perl -ne '
    if (/PDBGUID: \(([0-9A-F ]+)\)/) { @b = split / /, $1 }
    if (/PDBAge: (\d+)/) { $age = $1 }
    END { die "no CodeView record\n" unless @b == 16 && defined $age;
      printf "%s%s%s%s%x\n", join("", @b[3, 2, 1, 0]), join("", @b[5, 4]), join("", @b[7, 6]), join("", @b[8 .. 15]), $age }'
}
image_key() {
  "$readobj" --file-headers "$1" | perl -ne '
    if (/TimeDateStamp: .*\(0x([0-9A-Fa-f]+)\)/) { $time = hex $1 }
    if (/SizeOfImage: (\d+)/) { $size = $1 }
    END { die "no headers\n" unless defined $time && defined $size; printf "%08X%x\n", $time, $size }'
}
symbols="$out_dir/$name-symbols"
rm -rf "$symbols" "$symbols.zip"
for arch in x64 x86 arm64; do
  dll="$build_root/$arch/bin/orvmvb.dll"
  pdb_dir="$symbols/orvmvb.pdb/$(pdb_key "$dll")"
  dll_dir="$symbols/orvmvb.dll/$(image_key "$dll")"
  mkdir -p "$pdb_dir" "$dll_dir"
  cp "$build_root/$arch/bin/orvmvb.pdb" "$pdb_dir/orvmvb.pdb"
  cp "$dll" "$dll_dir/orvmvb.dll"
done
# The forwarder's image too, which a dump of an ARM64 process lists as orvmvb.dll.
forwarder="$build_root/arm64/arm64x/orvmvb.dll"
mkdir -p "$symbols/orvmvb.dll/$(image_key "$forwarder")"
cp "$forwarder" "$symbols/orvmvb.dll/$(image_key "$forwarder")/orvmvb.dll"
# Text files with Windows line ends, as Notepad and setupapi take them anywhere.
sed 's/\r$//; s/$/\r/' "$root/packaging/orvmvb.inf" >"$stage/orvmvb.inf"
sed "s/@VERSION@/$version/; s/\r\$//; s/\$/\r/" "$root/packaging/INSTALL.txt" >"$stage/INSTALL.txt"
mvb_package_sums "$stage"

mvb_package_zip "$out_dir" "$name" "$out_dir/$name.zip"
mvb_package_zip "$symbols" . "$out_dir/$name-symbols.zip"
echo "package: $out_dir/$name.zip, $out_dir/$name-symbols.zip"
(cd "$out_dir" && sha256sum "$name.zip" "$name-symbols.zip")
