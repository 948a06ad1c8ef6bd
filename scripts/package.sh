#!/usr/bin/env bash
# Builds the release package from the current tree: Release builds of x64
# and x86 (the DLL and mvbcheck) and of the ARM64 DLL, laid out as
#   build/package/orvmvb-<VERSION>/{orvmvb.inf,INSTALL.txt,SHA256SUMS,x64/,x86/,arm64/}
# and zipped into build/package/orvmvb-<VERSION>.zip.
#   bash scripts/package.sh [BUILD_ROOT [OUT_DIR]]
# The zip is reproducible: no link time stamps in the PE files, build paths
# mapped away, and every zip entry with the commit's time, fixed modes and in
# sorted order, so two builds of one commit give the same bytes.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${1:-$root/build/package-build}"
out_dir="${2:-$root/build/package}"
version="$(head -n 1 "$root/VERSION" | tr -d '[:space:]')"
name="orvmvb-$version"
jobs="${MVB_JOBS:-6}"

# The INF states the version itself; it must be this one.
if ! grep -Eq "^DriverVer *= *[0-9/]+, *${version//./\\.}\\.0 *\$" "$root/packaging/orvmvb.inf"; then
  echo "package: packaging/orvmvb.inf's DriverVer is not $version.0" >&2
  exit 1
fi

# The commit's time, or a fixed one outside a git checkout.
: "${SOURCE_DATE_EPOCH:=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}"
export SOURCE_DATE_EPOCH

for arch in x64 x86; do
  dir="$build_root/$arch"
  mkdir -p "$build_root"
  cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMVB_BUILD_TESTS=OFF \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$root=." -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root=." \
    -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--no-insert-timestamp -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-insert-timestamp \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; exit 1; }
  cmake --build "$dir" -j "$jobs" --target orvmvb mvbcheck
done
# ARM64: the DLL only (mvbcheck needs a C++ runtime this target lacks). The
# flags come through the environment, which CMake adds to the toolchain's own
# (its SDK include folders) rather than replacing them.
dir="$build_root/arm64"
CFLAGS="-ffile-prefix-map=$root=." CXXFLAGS="-ffile-prefix-map=$root=." LDFLAGS=-Wl,--no-insert-timestamp \
  cmake -S "$root" -B "$dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-clang-mingw-arm64.cmake" -DCMAKE_BUILD_TYPE=Release \
  >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; exit 1; }
cmake --build "$dir" -j "$jobs" --target orvmvb

stage="$out_dir/$name"
rm -rf "$stage" "$out_dir/$name.zip"
mkdir -p "$stage/x64" "$stage/x86" "$stage/arm64"
cp "$build_root/x64/bin/orvmvb.dll" "$stage/x64/orvmvb_x64.dll"
cp "$build_root/x86/bin/orvmvb.dll" "$stage/x86/orvmvb_x86.dll"
cp "$build_root/arm64/bin/orvmvb.dll" "$stage/arm64/orvmvb_arm64.dll"
cp "$build_root/x64/bin/mvbcheck.exe" "$stage/x64/mvbcheck.exe"
cp "$build_root/x86/bin/mvbcheck.exe" "$stage/x86/mvbcheck.exe"
# Text files with Windows line ends, as Notepad and setupapi take them anywhere.
sed 's/\r$//; s/$/\r/' "$root/packaging/orvmvb.inf" >"$stage/orvmvb.inf"
sed "s/@VERSION@/$version/; s/\r\$//; s/\$/\r/" "$root/packaging/INSTALL.txt" >"$stage/INSTALL.txt"
(cd "$stage" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)

find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$out_dir" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$name.zip")
echo "package: $out_dir/$name.zip"
(cd "$out_dir" && sha256sum "$name.zip")
