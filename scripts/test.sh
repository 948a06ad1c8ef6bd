#!/usr/bin/env bash
# The whole test run: installs what is missing, then configures, builds and
# tests every configuration below and runs every check, and ends with one line
# "N passed, N failed" summed over all of them. Exits non-zero if anything
# failed.
#   bash scripts/test.sh             every configuration and every check
#   bash scripts/test.sh NAME...     only the named configurations (their build
#                                    and test stages; windows-arm64: its stage)
#                                    or stages of the plan, each with the
#                                    stages it comes after
set -uo pipefail

# Every configuration the test command builds and tests (CMake preset names).
configurations=(
  "windows-x64"
  "windows-x86"
  "windows-clang-x64"
  "windows-clang-x86"
  "host"
  "host-asan"
  "host-tsan"
)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1
jobs="$(nproc)"
version="$(head -n 1 VERSION | tr -d '[:space:]')"
# Wine's view of a Windows program's exit path, kept by scripts/wine-run.sh
# with the evidence of a failed run only (set it empty for none).
export MVB_WINE_DEBUG="${MVB_WINE_DEBUG-+seh,+process,+loaddll,+thread}"

# The stages, one a line: LANE NAME AFTER KIND [ARGUMENTS...]
#   LANE   lanes run side by side, each its stages in the order below. The
#          compile lane keeps every core busy and runs below normal priority;
#          the wine lane's stages mostly wait (on Wine, on polls), so they run
#          meanwhile, and at normal priority they are never starved of the
#          little CPU they need. A new lane is a new name here.
#   AFTER  stages of earlier lines that must have passed first, comma-separated,
#          or "-"; a stage after one that failed does not run (that failure
#          is counted where it happened).
#   KIND   build PRESET   configure and build; a failure counts as one
#          test PRESET    ctest; each test counts
#          step COMMAND   must pass for what comes after; a failure counts as one
#          check COMMAND  counts as one test
# Nothing of the wine lane runs two Wine programs of one prefix at once beyond
# what ctest -j runs in one configuration, as in a run with one lane.
# Plan lines are split on blanks: a path in one comes through a variable or a
# function, never pasted in, so that a checkout path may hold a space.
plan=(
  "compile  windows-x64:build        -                             build windows-x64"
  "compile  windows-x86:build        -                             build windows-x86"
  "compile  windows-clang-x64:build  -                             build windows-clang-x64"
  "compile  windows-clang-x86:build  -                             build windows-clang-x86"
  "compile  package-check            -                             check bash tests/install/package-check.sh"
  "compile  host:build               -                             build host"
  "compile  host:test                host:build                    test host"
  "compile  host-asan:build          -                             build host-asan"
  "compile  host-asan:test           host-asan:build               test host-asan"
  "compile  host-tsan:build          -                             build host-tsan"
  "compile  host-tsan:test           host-tsan:build               test host-tsan"
  "compile  static-analysis          -                             check bash scripts/static-analysis.sh"
  "compile  fuzz                     -                             check bash scripts/fuzz.sh 60"
  "compile  model-check              -                             check bash scripts/model-check.sh"
  # The ARM64 DLL: its build, the arm64 root (built once per machine) and its
  # black-box tests under ARM64 Wine through qemu, beside everything else.
  "arm64    arm64-stage              -                             check bash scripts/arm64-stage.sh"
  "wine     wine-prefix              -                             step bash scripts/wine-prefix.sh --check"
  "wine     windows-x64:test         windows-x64:build,wine-prefix test windows-x64"
  "wine     windows-x86:test         windows-x86:build,wine-prefix test windows-x86"
  "wine     windows-clang-x64:test   windows-clang-x64:build,wine-prefix test windows-clang-x64"
  "wine     windows-clang-x86:test   windows-clang-x86:build,wine-prefix test windows-clang-x86"
  # The installation tests use the package that the package check built.
  "wine     install-tests            windows-x64:build,windows-x86:build,package-check,wine-prefix check on_checked_package bash tests/install/run.sh"
  # Symbols and signatures of the same package.
  "wine     support-check            windows-x64:build,windows-x86:build,package-check,wine-prefix check on_checked_package bash tests/install/support-check.sh"
)
niced_lanes=" compile arm64 "
# The package that package-check builds first of its two, left in its folder.
checked_package="$root/build/package-check/out-a/orvmvb-$version"
on_checked_package() { MVB_PACKAGE_DIR="$checked_package" "$@"; }

now_ms() { date +%s%3N; }
# member WORD LIST...: WORD is one of LIST.
member() {
  local word="$1" item
  shift
  for item in "$@"; do [ "$item" = "$word" ] && return 0; done
  return 1
}
seconds() { printf '%d.%ds' $(($1 / 1000)) $(($1 % 1000 / 100)); }

stages=()
for entry in "${plan[@]}"; do
  read -r -a words <<<"$entry"
  # An AFTER name that matches no earlier stage would let the stage run
  # without what it needs.
  if [ "${words[2]}" != - ]; then
    for dependency in ${words[2]//,/ }; do
      if ! member "$dependency" "${stages[@]}"; then
        echo "test.sh: the plan's stage ${words[1]} comes after '$dependency', which is no stage of an earlier line" >&2
        exit 2
      fi
    done
  fi
  stages+=("${words[1]}")
done

# Which stages run: all, or those the arguments name (see the top) and every
# stage they come after.
selected=()
if [ $# = 0 ]; then
  selected=("${stages[@]}")
else
  for wanted in "$@"; do
    if member "$wanted" "${configurations[@]}"; then
      selected+=("$wanted:build" "$wanted:test")
    elif [ "$wanted" = windows-arm64 ]; then
      selected+=(arm64-stage)
    elif member "$wanted" "${stages[@]}"; then
      selected+=("$wanted")
    else
      echo "test.sh: '$wanted' is neither a configuration (${configurations[*]} windows-arm64) nor a stage (${stages[*]})" >&2
      exit 2
    fi
  done
  # From the last line up: what a stage comes after is on an earlier line.
  for ((line = ${#plan[@]} - 1; line >= 0; line--)); do
    read -r -a words <<<"${plan[line]}"
    member "${words[1]}" "${selected[@]}" && [ "${words[2]}" != - ] || continue
    for dependency in ${words[2]//,/ }; do
      member "$dependency" "${selected[@]}" || selected+=("$dependency")
    done
  done
fi
is_selected() { member "$1" "${selected[@]}"; }

state="$root/build/test-run"
rm -rf "$state"
mkdir -p "$state"
run_start="$(now_ms)"

echo "==> install dependencies"
start="$(now_ms)"
if ! bash scripts/install-deps.sh; then
  echo "<== install dependencies: FAILED"
  echo "0 passed, 1 failed"
  exit 1
fi
dependencies_ms=$(($(now_ms) - start))
echo "<== install dependencies: ok in $(seconds $dependencies_ms)"

# result NAME STATUS PASSED FAILED SKIPPED RETRIED TEXT: what the summary
# reads of a stage; STATUS is ok, failed or notrun.
result() {
  local name="$1"
  shift
  echo "$*" >"$state/$name.result.tmp" && mv "$state/$name.result.tmp" "$state/$name.result"
}

build_stage() { # build_stage PRESET
  local preset="$1" start configure_ms
  start="$(now_ms)"
  if ! cmake --preset "$preset"; then
    result "$preset:build" failed 0 1 0 0 "configure FAILED"
    return 1
  fi
  configure_ms=$(($(now_ms) - start))
  start="$(now_ms)"
  if ! cmake --build --preset "$preset" -j "$jobs"; then
    result "$preset:build" failed 0 1 0 0 "configure $(seconds $configure_ms), build FAILED"
    return 1
  fi
  result "$preset:build" ok 0 0 0 0 "configure $(seconds $configure_ms), build $(seconds $(($(now_ms) - start)))"
}

test_stage() { # test_stage PRESET
  local preset="$1" start status log="$root/build/$1/ctest.log"
  # wine-run.sh may run a Windows program once more when its output ended with
  # every test passed and Wine then died by a signal on the way out; each such
  # retry is a line in this ledger and is counted below, never silent.
  local ledger="$root/build/$preset/wine-retries.txt"
  : >"$ledger"
  start="$(now_ms)"
  MVB_WINE_RETRY_LEDGER="$ledger" ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  status="${PIPESTATUS[0]}"
  local ms=$(($(now_ms) - start)) retried counts skipped passed failed total
  retried="$(wc -l <"$ledger")"
  cp "$ledger" "$state/$preset:test.retries"
  counts="$(sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log" | tail -n 1)"
  # ctest counts skipped tests among the passed ones (disabled ones in neither).
  skipped="$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log")"
  if [ -n "$counts" ]; then
    read -r failed total <<<"$counts"
    passed=$((total - failed - skipped))
  else
    # ctest stopped before running anything (or found no test): one failure.
    passed=0 failed=1 skipped=0
  fi
  [ "$status" != 0 ] && [ "$failed" = 0 ] && failed=1
  result "$preset:test" "$([ "$status" = 0 ] && echo ok || echo failed)" "$passed" "$failed" "$skipped" "$retried" \
    "test $(seconds $ms): $passed passed, $failed failed$([ "$skipped" = 0 ] || echo ", $skipped skipped")$([ "$retried" = 0 ] || echo ", $retried retried")"
  return "$status"
}

command_stage() { # command_stage NAME step|check COMMAND...
  local name="$1" kind="$2" start status counts
  shift 2
  start="$(now_ms)"
  "$@"
  status=$?
  local ms=$(($(now_ms) - start))
  if [ "$status" = 0 ]; then
    counts="0 0"
    [ "$kind" = check ] && counts="1 0"
    result "$name" ok $counts 0 0 "ok in $(seconds $ms)"
  else
    result "$name" failed 0 1 0 0 "FAILED in $(seconds $ms)"
  fi
  return "$status"
}

lane_of() { # lane_of STAGE
  local entry words
  for entry in "${plan[@]}"; do
    read -r -a words <<<"$entry"
    [ "${words[1]}" = "$1" ] && echo "${words[0]}" && return
  done
}

# run_lane LANE: the lane's selected stages in order, each once what it comes
# after has ended; its output is shown with the stage's name before each line.
run_lane() {
  local lane="$1" entry words name after kind dependency dependency_status blocked start
  [[ "$niced_lanes" == *" $lane "* ]] && renice -n 10 -p "$BASHPID" >/dev/null
  start="$(now_ms)"
  for entry in "${plan[@]}"; do
    read -r -a words <<<"$entry"
    [ "${words[0]}" = "$lane" ] || continue
    name="${words[1]}" after="${words[2]}" kind="${words[3]}"
    is_selected "$name" || continue
    blocked=""
    if [ "$after" != - ]; then
      for dependency in ${after//,/ }; do
        # A lane that ended without the stage's result never will give one.
        while [ ! -f "$state/$dependency.result" ] && [ ! -f "$state/lane-$(lane_of "$dependency").ms" ]; do
          sleep 1
        done
        dependency_status=failed
        [ -f "$state/$dependency.result" ] && read -r dependency_status _ <"$state/$dependency.result"
        [ "$dependency_status" = ok ] || blocked+="${blocked:+, }$dependency"
      done
    fi
    if [ -n "$blocked" ]; then
      echo "=== $name: not run, as $blocked did not pass"
      result "$name" notrun 0 0 0 0 "not run ($blocked did not pass)"
      continue
    fi
    echo "==> $name"
    case "$kind" in
      build) build_stage "${words[4]}" ;;
      test) test_stage "${words[4]}" ;;
      step | check) command_stage "$name" "$kind" "${words[@]:4}" ;;
    esac 2>&1 | sed -u "s|^|[$name] |"
    # A stage that ended without a word (killed, say) has failed.
    [ -f "$state/$name.result" ] || result "$name" failed 0 1 0 0 "FAILED (ended without a result)"
    echo "<== $name: $(cut -d' ' -f6- "$state/$name.result")"
  done
  echo "$(($(now_ms) - start))" >"$state/lane-$lane.ms"
}

lanes=()
for entry in "${plan[@]}"; do
  read -r -a words <<<"$entry"
  member "${words[0]}" "${lanes[@]}" || lanes+=("${words[0]}")
done
lane_pids=()
for lane in "${lanes[@]}"; do
  run_lane "$lane" &
  lane_pids+=($!)
done
wait "${lane_pids[@]}"

# The summary: a line per configuration, then one per other stage, each with
# its time; the lanes' times; the retries; the counts summed over everything.
text_of() { cut -d' ' -f6- "$state/$1.result"; }
summary=("dependencies   $(seconds $dependencies_ms)")
for preset in "${configurations[@]}"; do
  is_selected "$preset:build" || continue
  line="$(printf '%-14s' "$preset") $(text_of "$preset:build")"
  [ -f "$state/$preset:test.result" ] && line+=", $(text_of "$preset:test")"
  summary+=("$line")
done
total_passed=0 total_failed=0 total_skipped=0 total_retried=0 overall=0
retry_lines=()
for entry in "${plan[@]}"; do
  read -r -a words <<<"$entry"
  name="${words[1]}"
  is_selected "$name" && [ -f "$state/$name.result" ] || continue
  read -r status passed failed skipped retried _ <"$state/$name.result"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
  total_retried=$((total_retried + retried))
  [ "$status" = failed ] && overall=1
  [[ "$name" == *:build || "$name" == *:test ]] || summary+=("$(printf '%-14s' "$name") $(text_of "$name")")
  if [ -f "$state/$name.retries" ]; then
    while IFS= read -r retry; do retry_lines+=("$retry"); done <"$state/$name.retries"
  fi
done
lane_line="lanes         "
for lane in "${lanes[@]}"; do
  [ -f "$state/lane-$lane.ms" ] && lane_line+=" $lane $(seconds "$(cat "$state/lane-$lane.ms")"),"
done

echo
echo "== summary =="
printf '%s\n' "${summary[@]}"
echo "${lane_line%,}"
echo "total          $(seconds $(($(now_ms) - run_start)))"
[ ${#retry_lines[@]} = 0 ] || printf 'retried: %s\n' "${retry_lines[@]}"
[ "$overall" = 0 ] && [ "$total_failed" = 0 ] || overall=1
echo "$total_passed passed, $total_failed failed$([ "$total_skipped" = 0 ] || echo ", $total_skipped skipped")$([ "$total_retried" = 0 ] || echo ", $total_retried retried after passing (Wine died on exit)")"
exit "$overall"
