#!/usr/bin/env bash
# The project's private Wine prefix: never the user's ~/.wine, always inside
# the build tree (override with MVB_WINEPREFIX). WoW64, so 64- and 32-bit
# programs share it.
#
# Sourced: defines mvb_wine_env (the prefix's environment), mvb_wine_start
#          and mvb_wine_unrandomised (Wine without address-space
#          randomisation), mvb_wine_server_up (a server that outlives a
#          program's end), mvb_wine_prefix_ready (boots the prefix once) and
#          mvb_wine_check_architectures (proves both architectures run).
# Run:     scripts/wine-prefix.sh [--check]
#          boots the prefix if needed; --check also builds and runs a trivial
#          program with both mingw compilers to prove both architectures run.

mvb_wine_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

mvb_wine_env() {
  export WINEPREFIX="${MVB_WINEPREFIX:-$mvb_wine_root/build/wineprefix}"
  export WINEARCH=win64
  export WINEDEBUG="${WINEDEBUG:--all}"
  # Empty overrides keep Wine from offering the Mono and Gecko installers.
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
}

# What every Wine start goes through. Wine's 64-bit loader sits at 0x7d000000
# and, without the preloader (which Debian ships apart), maps the shared user
# data at 0x7ffe0000 only after the C library has set up its heap; the kernel
# puts a 64-bit program's heap anywhere in the GiB above the loader, so now and
# then over that page. The process then exits with status 1 before the program
# starts, its only word an err: line that WINEDEBUG=-all hides, and a parent's
# CreateProcess fails with ERROR_INTERNAL_ERROR. Without address-space
# randomisation, which every process that Wine starts inherits, the heap
# follows the loader.
mvb_wine_start=()
setarch -R true 2>/dev/null && mvb_wine_start=(setarch -R)

# For a script that starts Wine itself (winepath included): runs the script
# again, once, without randomisation, so that everything it starts inherits
# that. Call as  mvb_wine_unrandomised "${BASH_SOURCE[0]}" "$@"
mvb_wine_unrandomised() {
  [ "${#mvb_wine_start[@]}" -gt 0 ] || return 0
  local personality
  personality="$(cat /proc/self/personality 2>/dev/null)" || return 0
  (((16#$personality & 16#0040000) != 0)) && return 0
  exec "${mvb_wine_start[@]}" bash "$@"
}

# Debian's wineserver wrapper passes -p0: a prefix's server shuts down the
# moment its last program ends, and a program that connects in that instant
# has its connection reset ("recvmsg: Connection reset by peer") and exits
# with status 1. Called before a Wine start: a server that stays 3 s after its
# last program (Wine's own default) is started, or found running (status 2),
# so that programs that follow one another never meet one shutting down.
mvb_wine_server_up() {
  "${mvb_wine_start[@]}" wineserver -p3 >/dev/null 2>&1 || true
}

# Boots the prefix once. Many test programs start at once under ctest -j, so
# the first one boots while the others wait on the lock; the marker is written
# only after a complete boot, so an interrupted one is simply redone.
mvb_wine_prefix_ready() {
  mvb_wine_env
  local marker="$WINEPREFIX/.mvb-ready"
  [ -f "$marker" ] && return 0

  local lock="$WINEPREFIX.lock" log="$WINEPREFIX.boot.log"
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock -x 9
    [ -f "$marker" ] && exit 0
    mkdir -p "$WINEPREFIX"
    # Wine starts a wineserver that outlives this shell: it must not inherit
    # the lock's descriptor, or the lock would stay held until it exits.
    if ! timeout 600 "${mvb_wine_start[@]}" wineboot -i >"$log" 2>&1 9>&-; then
      echo "wine-prefix: wineboot failed for $WINEPREFIX (log: $log)" >&2
      tail -n 20 "$log" >&2
      exit 1
    fi
    # Waiting for the server flushes the registry to disk before anyone uses it.
    timeout 600 wineserver -w 9>&- || true
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine-prefix: $WINEPREFIX has no registry after wineboot (log: $log)" >&2
      exit 1
    fi
    touch "$marker"
  ) 9>"$lock"
}

mvb_wine_check_architectures() {
  mvb_wine_prefix_ready || return 1
  local dir="$mvb_wine_root/build/wine-check"
  mkdir -p "$dir"
  cat >"$dir/hello.c" <<'EOF'
#include <stdio.h>
int main(void) { printf("hello %d-bit\n", (int)(sizeof(void *) * 8)); return 0; }
EOF
  local triple bits out status=0
  for triple in x86_64-w64-mingw32:64 i686-w64-mingw32:32; do
    bits="${triple#*:}"
    triple="${triple%%:*}"
    if ! "$triple-gcc-posix" -O0 -o "$dir/hello$bits.exe" "$dir/hello.c"; then
      echo "wine-prefix: $triple-gcc-posix cannot build a trivial program" >&2
      status=1
      continue
    fi
    mvb_wine_server_up
    out="$("${mvb_wine_start[@]}" wine "$dir/hello$bits.exe" 2>&1 | tr -d '\r')"
    if [ "$out" = "hello $bits-bit" ]; then
      echo "wine-prefix: $bits-bit programs run"
    else
      echo "wine-prefix: $bits-bit program did not run in $WINEPREFIX: $out" >&2
      [ "$bits" = 32 ] && echo "wine-prefix: is wine32 (i386) installed?" >&2
      status=1
    fi
  done
  return $status
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    --check) mvb_wine_check_architectures ;;
    "") mvb_wine_prefix_ready && echo "$WINEPREFIX" ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
  esac
fi
