#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's private prefix; the
# Windows builds use this as their CMAKE_CROSSCOMPILING_EMULATOR.
#   scripts/wine-run.sh build/windows-x64/bin/some_test.exe [args...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
mvb_wine_prefix_ready
exec wine "$@"
