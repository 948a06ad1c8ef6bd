#!/usr/bin/env bash
# Soak run: every test program of the chosen configurations N times, many at
# once, the way the test command runs them (ctest's command lines,
# environment, timeouts, fixtures and resource locks; one shared prefix per
# fixture, as in a ctest run). Each failed run keeps its full output under
# build/soak/<configuration>/logs, and a Wine crash its record, core file and
# backtrace under build/soak/<configuration>/wine-evidence.
#
#   bash scripts/soak.sh [options] [configuration...]
#     -n RUNS         runs of each test program (default 20)
#     -j JOBS         runs at once, per configuration (default 8)
#     -J JOBS         runs at once of the tests that need a fixture, in a
#                     pool of their own (default: as -j); the end-to-end
#                     tests mostly wait, so many of them cost little
#     -b BATCH        dependants per fixture cycle: a fixture's set-up and
#                     clean-up run once per BATCH runs of its tests (default 25)
#     -s SLOTS        private prefixes per fixture and per resource lock
#                     (default 1): each slot takes its share of the runs in a
#                     copy of the prefix, as if SLOTS test commands ran at once,
#                     so that tests that take turns in one prefix need not
#                     take turns across all the runs
#     -R REGEX        only the tests matching REGEX (and the fixtures they need)
#     -E REGEX        not the tests matching REGEX
#     --args TEST=ARGS      extra arguments for one test, e.g. its full form
#     --program CONFIG:NAME=COMMAND
#                     one more program to soak with CONFIG's tests (run by
#                     bash from the repository root, RUNS times)
#     --debug CHANNELS  Wine debug channels for every run (default
#                     +seh,+process,+loaddll,+thread: what shows the exit path)
#     --contain       allow the test command's one retry of a run that passed
#                     and then died on exit (counted in the summary)
#     --together      soak the configurations at the same time, not in turn
#     --keep          keep the output of passed runs too
#     --no-build      use the configurations as they are built
# Configurations default to the Windows ones of the test command; any preset
# of the test command can be named (host ones too). Exits non-zero if any run
# failed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1

# Programs soaked with a configuration's tests unless -R/-E leave them out:
# "CONFIG:NAME=COMMAND", as for --program, for instance the full form of a
# test that ctest runs short:
#   "windows-x64:cycles_full=scripts/wine-run.sh build/windows-x64/bin/<test>.exe --cycles=5000"
extras=()

runs=20 jobs=8 fixture_jobs="" batch=25 slots=1 include="" exclude="" debug="+seh,+process,+loaddll,+thread"
contain=0 together=0 keep=0 build=1
runner_args=()
configs=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    -j) jobs="$2"; shift 2 ;;
    -J) fixture_jobs="$2"; shift 2 ;;
    -b) batch="$2"; shift 2 ;;
    -s) slots="$2"; shift 2 ;;
    -R) include="$2"; shift 2 ;;
    -E) exclude="$2"; shift 2 ;;
    --args) runner_args+=(--args "$2"); shift 2 ;;
    --program) extras+=("$2"); shift 2 ;;
    --debug) debug="$2"; shift 2 ;;
    --contain) contain=1; shift ;;
    --together) together=1; shift ;;
    --keep) keep=1; shift ;;
    --no-build) build=0; shift ;;
    -h | --help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "soak: unknown option $1" >&2; exit 2 ;;
    *) configs+=("$1"); shift ;;
  esac
done

# The test command's configurations are the ones that can be soaked.
known="$(sed -n '/^configurations=(/,/^)/p' scripts/test.sh | sed -nE 's/^ *"([^" ]+).*/\1/p')"
if [ ${#configs[@]} = 0 ]; then
  mapfile -t configs < <(grep '^windows-' <<<"$known")
fi
for config in "${configs[@]}"; do
  if ! grep -qx "$config" <<<"$known"; then
    echo "soak: '$config' is not a configuration of scripts/test.sh" >&2
    exit 2
  fi
done

soak_one() {
  local config="$1" out="$root/build/soak/$1" args=()
  if [ "$build" = 1 ]; then
    local build_log="$root/build/soak-$config-build.log"
    mkdir -p "$root/build"
    cmake --preset "$config" >"$build_log" 2>&1 && cmake --build --preset "$config" -j 6 >>"$build_log" 2>&1 || {
      tail -n 30 "$build_log" >&2
      echo "soak: $config does not build (log: $build_log)" >&2
      return 1
    }
  fi
  if [[ "$config" == windows-* ]]; then
    # A prefix that is only ever booted: the shared one holds whatever the
    # main job or a test left registered in it, which a test in a private
    # copy would meet (the other architecture's registration keeps the
    # handler key on removal).
    local template
    template="$(MVB_WINEPREFIX="$root/build/soak-prefix-template" bash scripts/wine-prefix.sh)" || return 1
    args+=(--slots "$slots" --prefix-template "$template")
  fi
  rm -rf "$out"
  mkdir -p "$out"
  local extra
  for extra in "${extras[@]}"; do
    [ "${extra%%:*}" = "$config" ] && args+=(--program "${extra#*:}")
  done
  [ -n "$fixture_jobs" ] && args+=(--fixture-jobs "$fixture_jobs")
  [ -n "$include" ] && args+=(--include "$include")
  [ -n "$exclude" ] && args+=(--exclude "$exclude")
  [ "$keep" = 1 ] && args+=(--keep)
  (
    [ -n "$debug" ] && export MVB_WINE_DEBUG="$debug" MVB_WINE_DEBUG_SHOW=1
    if [ "$contain" = 1 ]; then
      export MVB_WINE_RETRY_LEDGER="$out/retries.txt"
      : >"$MVB_WINE_RETRY_LEDGER"
    else
      unset MVB_WINE_RETRY_LEDGER
    fi
    python3 scripts/soak-runner.py --build-dir "build/$config" --name "$config" --runs "$runs" \
      --jobs "$jobs" --batch "$batch" --out "$out" "${runner_args[@]}" "${args[@]}"
  )
}

status=0
if [ "$together" = 1 ]; then
  pids=()
  for config in "${configs[@]}"; do
    soak_one "$config" > >(sed -u "s/^/[$config] /") 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
else
  for config in "${configs[@]}"; do
    soak_one "$config" || status=1
  done
fi
echo
for config in "${configs[@]}"; do
  tail -n 1 "build/soak/$config/summary.txt" 2>/dev/null || echo "soak: $config: no summary (did not run)"
done
exit $status
