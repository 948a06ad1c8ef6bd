#!/usr/bin/env bash
# The release package: built twice from the same tree in two fresh build
# folders, the two zips must be the same bytes; its files are those the
# README lists, SHA256SUMS holds for them, and the version resources of both
# DLLs and both check tools carry the VERSION file's number.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root" || exit 1
version="$(head -n 1 VERSION | tr -d '[:space:]')"
name="orvmvb-$version"
work="$root/build/package-check"
rm -rf "$work"
failed=0
fail() { failed=$((failed + 1)); echo "FAIL  $*"; }
ok() { echo "ok    $*"; }

for run in a b; do
  start="$(date +%s)"
  if ! bash scripts/package.sh "$work/build-$run" "$work/out-$run" >"$work-$run.log" 2>&1; then
    tail -n 30 "$work-$run.log"
    echo "package check: build $run failed"
    exit 1
  fi
  echo "      package build $run: $(($(date +%s) - start)) s"
done
zip_a="$work/out-a/$name.zip"
zip_b="$work/out-b/$name.zip"
if cmp -s "$zip_a" "$zip_b"; then
  ok "two builds give the same zip ($(sha256sum "$zip_a" | cut -c1-16)...)"
else
  fail "the two zips differ"
  for f in $(cd "$work/out-a/$name" && find . -type f | LC_ALL=C sort); do
    cmp -s "$work/out-a/$name/$f" "$work/out-b/$name/$f" || echo "      differs: $f"
  done
fi

expected="$name/INSTALL.txt
$name/SHA256SUMS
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
[ "$(wc -l <"$work/out-a/$name/SHA256SUMS")" = 7 ] && ok "SHA256SUMS lists the seven other files" || fail "SHA256SUMS lines"

# VS_FIXEDFILEINFO: signature 0xFEEF04BD, then the struct version, then the
# file version as MS (major.minor) and LS (patch.build) words.
fixed_version() {
  perl -0777 -ne 'my $i = index($_, "\xBD\x04\xEF\xFE"); exit 1 if $i < 0;
    my (undef, undef, $ms, $ls, $pms, $pls) = unpack("V6", substr($_, $i, 24));
    printf "%d.%d.%d.%d %d.%d.%d.%d\n", $ms >> 16, $ms & 0xFFFF, $ls >> 16, $ls & 0xFFFF,
      $pms >> 16, $pms & 0xFFFF, $pls >> 16, $pls & 0xFFFF' "$1"
}
for f in x64/orvmvb_x64.dll x86/orvmvb_x86.dll arm64/orvmvb_arm64.dll x64/mvbcheck.exe x86/mvbcheck.exe; do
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
[ "$failed" = 0 ] && echo "package check: passed" || echo "package check: $failed failed"
[ "$failed" = 0 ]
