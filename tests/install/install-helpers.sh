# Sourced by the installation and support checks: what both need before their
# Wine steps. The caller has cd'd to the tree's root and set $root.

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
