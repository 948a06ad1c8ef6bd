#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's private prefix; the
# Windows builds use this as their CMAKE_CROSSCOMPILING_EMULATOR.
#   scripts/wine-run.sh build/windows-x64/bin/some_test.exe [args...]
#
# A run that fails leaves evidence in <build>/wine-evidence (MVB_WINE_EVIDENCE
# names another folder, "off" turns it off): the program's full output, and
# when Wine itself died by a signal, a record with its core file and a
# backtrace of every thread. MVB_WINE_DEBUG adds Wine debug channels to the
# run (for the exit path: +seh,+process,+loaddll,+thread); their trace lines
# go only to that evidence, unless MVB_WINE_DEBUG_SHOW=1 shows them too.
#
# MVB_WINE_RETRY_LEDGER names a file that allows one retry of a run whose own
# output ends with GoogleTest's "[  PASSED  ]" line and whose Wine process then
# died by a signal; each retry is appended there as one line, so the test
# command can count it. A failed assertion, a crash before the last line, a
# hang or a second crash is never retried.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
mvb_wine_prefix_ready || exit 1

# The 32-bit loader hands a 64-bit program on to a start.exe process, which
# under load now and then fails before the program starts ("ShellExecuteEx
# failed: Internal error"). The 64-bit loader starts such a program itself.
pe_machine() {
  local header
  header="$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')"
  [ -n "$header" ] && od -An -tx2 -j"$((header + 4))" -N2 "$1" 2>/dev/null | tr -d ' '
}
loader=wine
if [ -x /usr/lib/wine/wine64 ] && [ -f "$1" ] && [ "$(pe_machine "$1")" = 8664 ]; then
  loader=/usr/lib/wine/wine64
fi

if [ -n "${MVB_WINE_DEBUG:-}" ]; then
  export WINEDEBUG="$WINEDEBUG,$MVB_WINE_DEBUG"
fi

evidence="${MVB_WINE_EVIDENCE:-}"
if [ -z "$evidence" ]; then
  evidence="$(cd "$(dirname "$1")/.." 2>/dev/null && pwd)/wine-evidence"
fi
mvb_wine_server_up
[ "$evidence" = off ] && exec "${mvb_wine_start[@]}" "$loader" "$@"

program="$(basename "$1" .exe)"
mkdir -p "$evidence" || exec "${mvb_wine_start[@]}" "$loader" "$@"
# A core file tells more than anything else about a signal inside Wine; the
# kernel writes it as "core" in the current directory (the soft limit is
# usually 0, the hard one unlimited).
ulimit -c unlimited 2>/dev/null || true

finished_and_passed() { bash "$(dirname "${BASH_SOURCE[0]}")/finished-and-passed.sh" "$1"; }

# record_crash LOG STATUS: what is known of a run that ended by a signal.
record_crash() {
  local log="$1" status="$2" record="${1%.log}.crash" core="" exe
  local signal="$((status - 128))"
  {
    echo "program:  $program"
    echo "command:  ${mvb_wine_start[*]} $loader ${args[*]}"
    echo "signal:   $signal ($(kill -l "$signal" 2>/dev/null || echo '?'))"
    echo "ended:    $(date '+%F %T')"
    echo "WINEDEBUG=$WINEDEBUG"
    echo "load:     $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
    if finished_and_passed "$log"; then
      echo "output:   finished, every test passed (the crash came after the last line)"
    else
      echo "output:   did not finish with every test passed"
    fi
  } >"$record"
  # Only a core written during this run is ours.
  if [ -f core ] && [ "$(stat -c %Y core)" -ge "$run_started" ]; then
    core="${1%.log}.core"
    mv core "$core" && echo "core:     $core" >>"$record"
  fi
  if [ -z "$core" ]; then
    echo "backtrace: none, no core file was written (core limit $(ulimit -c), pattern $(cat /proc/sys/kernel/core_pattern 2>/dev/null))" >>"$record"
  elif ! command -v gdb >/dev/null; then
    echo "backtrace: skipped, gdb is not installed (scripts/install-deps.sh installs it)" >>"$record"
  else
    # The loader re-executes itself for 64-bit programs: read which one it was.
    exe=""
    if command -v file >/dev/null; then
      exe="$(file -b "$core" 2>/dev/null | sed -nE "s/.*execfn: '([^']*)'.*/\1/p")"
    else
      echo "backtrace: without the loader's symbols, file is not installed to name it" >>"$record"
    fi
    {
      echo
      echo "== backtrace (gdb) =="
      timeout 120 gdb -batch -nx -ex 'info sharedlibrary' -ex 'thread apply all bt' \
        ${exe:+"$exe"} -c "$core" 2>&1 | tail -n 400
    } >>"$record"
  fi
  echo "wine-run: $program: Wine died by signal $signal; evidence: $record" >&2
}

args=("$@")
attempt=1
while :; do
  log="$evidence/$program-$(date +%Y%m%d-%H%M%S)-$$-$attempt.log"
  run_started="$(date +%s)"
  # The program writes to the log, which is shown as it grows until the
  # program ends. Not through a pipe: the first program of a prefix's session
  # starts its services and desktop, which inherit its standard error and keep
  # it open until the prefix's last program ends; a pipe's reader would wait
  # for all of them, and past its timeout under load.
  # Made before the program starts, so that tail never looks for it in vain.
  : >"$log"
  "${mvb_wine_start[@]}" "$loader" "$@" >>"$log" 2>&1 &
  loader_pid=$!
  if [ -n "${MVB_WINE_DEBUG:-}" ] && [ "${MVB_WINE_DEBUG_SHOW:-0}" != 1 ]; then
    tail -n +1 -s 0.2 --pid="$loader_pid" -f "$log" | grep --line-buffered -vE '^[0-9a-f]{4,8}:trace:'
  else
    tail -n +1 -s 0.2 --pid="$loader_pid" -f "$log"
  fi
  wait "$loader_pid"
  status=$?
  if [ "$status" = 0 ]; then
    rm -f "$log"
    [ "$attempt" -gt 1 ] && echo "wine-run: $program: passed on its retry" >&2
    exit 0
  fi
  if [ "$status" -le 128 ] || [ "$status" -gt 160 ]; then
    exit "$status"
  fi
  record_crash "$log" "$status"
  if [ "$attempt" = 1 ] && [ -n "${MVB_WINE_RETRY_LEDGER:-}" ] && finished_and_passed "$log"; then
    echo "$program: passed, then Wine died by signal $((status - 128)) on exit; retried once (evidence: ${log%.log}.crash)" \
      >>"$MVB_WINE_RETRY_LEDGER"
    echo "wine-run: $program: passed, then died by a signal on its way out: retrying once" >&2
    attempt=2
    mvb_wine_server_up
    continue
  fi
  # Die the same way, so ctest reports the signal as it saw it.
  ulimit -c 0
  trap - "$((status - 128))"
  kill -s "$((status - 128))" $$
  exit "$status"
done
