#!/usr/bin/env bash
# What support gets from the release package, under Wine, in a prefix of its
# own (build/wineprefix-support, made afresh every run):
#   - symbols: on both architectures a program loads the package's DLL,
#     creates a handler and walks its worker's stack with dbghelp, the
#     unpacked symbols zip on the search path; the DLL's frames must be the
#     ones below, with file and line, live and from a minidump. Wine's
#     dbghelp ignores srv* paths and does not look into a symbol store's
#     layout, so the path lists the store's PDB folders themselves; dbghelp
#     takes the one whose GUID and age the DLL's debug record names.
# Needs the package (scripts/package.sh, run first unless MVB_PACKAGE_DIR is
# set) and the helpers of both Windows builds. Every Wine step runs under a
# timeout.
set -uo pipefail

# The worker's frames in the DLL, innermost first, as dbghelp names them
# while the worker waits between two polls: "function source-file".
expected_frames=(
  "orvantek::PollLoop PollLoop.cpp"
  "orvantek::MacrovisionBroadcastHandler::PollLoop MacrovisionBroadcastHandler.cpp"
  "orvantek::WorkerThread::ThreadEntry WorkerThread.cpp"
)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root" || exit 1
source scripts/wine-prefix.sh
mvb_wine_unrandomised "$root/tests/install/support-check.sh" "$@"
version="$(head -n 1 VERSION | tr -d '[:space:]')"
started="$(date +%s)"

if [ -z "${MVB_PACKAGE_DIR:-}" ]; then
  bash scripts/package.sh >build/support-check.package.log 2>&1 || {
    tail -n 30 build/support-check.package.log
    echo "support check: the package did not build"
    exit 1
  }
fi
pkg="${MVB_PACKAGE_DIR:-$root/build/package/orvmvb-$version}"
for preset in windows-x64 windows-x86; do
  { [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset"; } >/dev/null &&
    cmake --build --preset "$preset" --target mvb_stack_walk >/dev/null || {
    echo "support check: the helpers of $preset did not build"
    exit 1
  }
done

export MVB_WINEPREFIX="$root/build/wineprefix-support"
mvb_wine_env
[ -d "$WINEPREFIX" ] && timeout 60 wineserver -k 2>/dev/null
rm -rf "$WINEPREFIX"
mvb_wine_prefix_ready || exit 1
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64="$(command -v wine64)"

out="$root/build/support-check"
rm -rf "$out"
mkdir -p "$out"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok    $*"; }
fail() { failed=$((failed + 1)); echo "FAIL  $*"; }
win() { winepath -w "$1" | tr -d '\r'; }
# run ARCH NAME PROGRAM ARGS...: runs a program of that architecture, keeps its
# output in $out/NAME.txt, returns its exit code.
run() {
  local arch="$1" name="$2" status loader=wine
  shift 2
  [ "$arch" = x64 ] && loader="$wine64"
  mvb_wine_server_up
  timeout 120 "$loader" "$@" >"$out/$name.txt" 2>&1
  status=$?
  tr -d '\r' <"$out/$name.txt" >"$out/$name.tmp" && mv "$out/$name.tmp" "$out/$name.txt"
  return $status
}
shows() { # shows NAME: prints a program's output indented, for the log
  sed 's/^/      | /' "$out/$1.txt"
}

echo "== symbols: the worker's stack named by dbghelp from the symbols zip"
symbols="$out/symbols"
mkdir -p "$symbols"
unzip -q "$(dirname "$pkg")/orvmvb-$version-symbols.zip" -d "$symbols"
search_path=""
for folder in "$symbols"/orvmvb.pdb/*/; do
  search_path+="${search_path:+;}$(win "$folder")"
done
for arch in x64 x86; do
  walker="$root/build/windows-$arch/bin/mvb_stack_walk.exe"
  dll="$(win "$pkg/$arch/orvmvb_$arch.dll")"
  dump="$(win "$out/worker-$arch.dmp")"
  if run "$arch" "walk-live-$arch" "$walker" live "$dll" "$search_path" "$dump" "${expected_frames[@]}"; then
    pass "$arch: live walk names the DLL's frames"
  else
    fail "$arch: live walk names the DLL's frames"
  fi
  shows "walk-live-$arch"
  if run "$arch" "walk-dump-$arch" "$walker" dump "$dump" "$dll" "$search_path" "${expected_frames[@]}"; then
    pass "$arch: walk from the minidump names the DLL's frames"
  else
    fail "$arch: walk from the minidump names the DLL's frames"
  fi
  shows "walk-dump-$arch"
done

echo "support check: $passed passed, $failed failed in $(($(date +%s) - started)) s (outputs in build/support-check)"
[ "$failed" = 0 ]
