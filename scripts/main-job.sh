#!/usr/bin/env bash
# The main job: builds the DLL for both architectures, registers each one in
# the private Wine prefix and runs the demo against it, which prints the
# timeline of levels relayed from a scripted driver to the renderers.
# Exits non-zero if a build, a registration or a demo run fails.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1
source scripts/wine-prefix.sh
mvb_wine_unrandomised "$root/scripts/main-job.sh" "$@"

architectures=(x64 x86)

bash scripts/install-deps.sh || exit 1

for arch in "${architectures[@]}"; do
  preset="windows-$arch"
  echo "==> $preset: configure and build"
  cmake --preset "$preset" >/dev/null || { echo "main-job: configuring $preset failed" >&2; exit 1; }
  # The DLL and the demo, and what they are made of; not the test programs.
  cmake --build --preset "$preset" -j "$(nproc)" --target orvmvb mvb_demo ||
    { echo "main-job: building $preset failed" >&2; exit 1; }
done

echo "==> wine prefix"
mvb_wine_prefix_ready || exit 1
echo "    $WINEPREFIX"

regsvr32_meaning() {
  case "$1" in
    3) echo "the DLL could not be loaded" ;;
    4) echo "an entry point is missing" ;;
    5) echo "DllRegisterServer returned a failure code" ;;
    *) echo "unexpected exit code" ;;
  esac
}

failures=0
for arch in "${architectures[@]}"; do
  bin="build/windows-$arch/bin"
  dll="$bin/orvmvb.dll"
  demo="$bin/mvb_demo.exe"
  # Each architecture registers with its own regsvr32, as on Windows.
  if [ "$arch" = x64 ]; then
    regsvr32='C:\windows\system32\regsvr32.exe'
  else
    regsvr32='C:\windows\syswow64\regsvr32.exe'
  fi

  echo
  echo "==> $arch"
  missing=0
  for file in "$dll" "$demo"; do
    if [ ! -f "$file" ]; then
      echo "main-job: $file is missing: its target is not in the tree yet or did not build" >&2
      missing=1
    fi
  done
  if [ "$missing" = 1 ]; then
    failures=$((failures + 1))
    continue
  fi

  mvb_wine_server_up
  wine_dll="$(winepath -w "$root/$dll" 2>/dev/null | tr -d '\r')"
  wine "$regsvr32" /s "$wine_dll"
  status=$?
  if [ "$status" != 0 ]; then
    echo "main-job: regsvr32 /s $dll failed with $status: $(regsvr32_meaning "$status")" >&2
    failures=$((failures + 1))
    continue
  fi
  echo "registered $dll"

  mvb_wine_server_up
  wine "$demo"
  status=$?
  if [ "$status" != 0 ]; then
    echo "main-job: $demo exited with $status" >&2
    failures=$((failures + 1))
    continue
  fi
  echo "<== $arch: ok"
done

echo
if [ "$failures" = 0 ]; then
  echo "main-job: both architectures registered and relayed as scripted"
else
  echo "main-job: $failures of ${#architectures[@]} architectures failed" >&2
fi
[ "$failures" = 0 ]
