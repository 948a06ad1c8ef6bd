#!/usr/bin/env bash
# Registers or removes the DLL in the private prefix with the regsvr32 of its
# own architecture, as on Windows.
#   tests/wine/regsvr32.sh register|unregister x64|x86 path/to/orvmvb.dll
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-prefix.sh"
mvb_wine_unrandomised "${BASH_SOURCE[0]}" "$@"
mvb_wine_prefix_ready
mvb_wine_server_up

action="$1" arch="$2" dll="$3"
case "$arch" in
  x64) regsvr32='C:\windows\system32\regsvr32.exe' ;;
  x86) regsvr32='C:\windows\syswow64\regsvr32.exe' ;;
  *) echo "regsvr32.sh: unknown architecture '$arch'" >&2; exit 2 ;;
esac
flags=(/s)
[ "$action" = unregister ] && flags+=(/u)

windows_dll="$(winepath -w "$dll" | tr -d '\r')"
status=0
wine "$regsvr32" "${flags[@]}" "$windows_dll" || status=$?
case "$status" in
  0) echo "regsvr32.sh: ${action}ed $windows_dll ($arch)" ;;
  3) echo "regsvr32.sh: $dll could not be loaded" >&2 ;;
  4) echo "regsvr32.sh: $dll lacks an entry point" >&2 ;;
  5) echo "regsvr32.sh: the $action function of $dll returned a failure code" >&2 ;;
  *) echo "regsvr32.sh: regsvr32 exited with $status" >&2 ;;
esac
exit "$status"
