# Sourced by the installation and support checks: what both need around their
# Wine steps. The caller has cd'd to the tree's root, set $root and sourced
# scripts/wine-prefix.sh.

# mvb_install_package NAME: the package that MVB_PACKAGE_DIR names, or one
# built now; sets $pkg. NAME prefixes the log and the failure line.
mvb_install_package() {
  local name="$1" version
  version="$(head -n 1 VERSION | tr -d '[:space:]')"
  if [ -z "${MVB_PACKAGE_DIR:-}" ]; then
    bash scripts/package.sh >"build/$name.package.log" 2>&1 || {
      tail -n 30 "build/$name.package.log"
      echo "$name: the package did not build"
      return 1
    }
  fi
  pkg="${MVB_PACKAGE_DIR:-$root/build/package/orvmvb-$version}"
}

# mvb_install_helpers NAME TARGET...: the helper programs of both Windows
# builds, configured first where needed.
mvb_install_helpers() {
  local name="$1" preset
  shift
  for preset in windows-x64 windows-x86; do
    { [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset"; } >/dev/null &&
      cmake --build --preset "$preset" --target "$@" >/dev/null || {
      echo "$name: the helpers of $preset did not build"
      return 1
    }
  done
}

# mvb_install_prefix NAME: a fresh, booted Wine prefix build/wineprefix-NAME
# with its server up. Sets $sys32 and $wow64, its two system folders, and
# $wine64: Debian's `wine` is the 32-bit loader, from which
# C:\windows\system32\x.exe is the 32-bit program (WoW64 redirection); the
# 64-bit system programs need the 64-bit loader.
mvb_install_prefix() {
  export MVB_WINEPREFIX="$root/build/wineprefix-$1"
  mvb_wine_env
  [ -d "$WINEPREFIX" ] && timeout 60 wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"
  mvb_wine_prefix_ready || return 1
  mvb_wine_server_up
  sys32="$WINEPREFIX/drive_c/windows/system32"
  wow64="$WINEPREFIX/drive_c/windows/syswow64"
  wine64=/usr/lib/wine/wine64
  [ -x "$wine64" ] || wine64="$(command -v wine64)"
}

# mvb_install_outputs NAME: a fresh build/NAME for the programs' outputs,
# $out; the counters start at 0.
mvb_install_outputs() {
  out="$root/build/$1"
  rm -rf "$out"
  mkdir -p "$out"
  passed=0
  failed=0
}
pass() { passed=$((passed + 1)); echo "ok    $*"; }
fail() { failed=$((failed + 1)); echo "FAIL  $*"; }
expect() { # expect DESCRIPTION COMMAND...: passes when the command succeeds
  local what="$1"
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# Every Wine step runs under a timeout: a CopyFiles whose source is missing,
# for one, waits on a dialog forever.
w64() { mvb_wine_server_up; timeout 120 "$wine64" "$@"; }
w32() { mvb_wine_server_up; timeout 120 wine "$@"; }
regsvr_x64() { w64 'C:\windows\system32\regsvr32.exe' /s "$@" 'C:\windows\system32\orvmvb.dll'; }
regsvr_x86() { w32 'C:\windows\syswow64\regsvr32.exe' /s "$@" 'C:\windows\syswow64\orvmvb.dll'; }

# run ARCH NAME PROGRAM ARGS...: runs a program of that architecture, keeps
# its output in $out/NAME.txt, returns its exit code.
run() {
  local arch="$1" name="$2" status
  shift 2
  if [ "$arch" = x64 ]; then w64 "$@"; else w32 "$@"; fi >"$out/$name.txt" 2>&1
  status=$?
  tr -d '\r' <"$out/$name.txt" >"$out/$name.tmp" && mv "$out/$name.tmp" "$out/$name.txt"
  return $status
}
shows() { sed 's/^/      | /' "$out/$1.txt"; } # shows NAME: a program's output, indented, for the log
has_line() { grep -qF -- "$2" "$out/$1.txt" || { echo "      $1.txt lacks: $2"; shows "$1"; return 1; }; }

# mvb_install_summary WHAT STARTED: the closing line; fails if a check failed.
mvb_install_summary() {
  echo "$1: $passed passed, $failed failed in $(($(date +%s) - $2)) s (outputs in ${out#"$root"/})"
  [ "$failed" = 0 ]
}
