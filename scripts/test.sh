#!/usr/bin/env bash
# The whole test run: installs what is missing, then configures, builds and
# tests every configuration below, and ends with one line "N passed, N failed"
# summed over all of them. Exits non-zero if anything failed.
#   bash scripts/test.sh             every configuration
#   bash scripts/test.sh host        only the named ones
set -uo pipefail

# Every configuration the test command runs, in order: a CMake preset name,
# optionally followed by extra ctest arguments for it.
configurations=(
  "host"
  "host-asan"
  "host-tsan"
  "windows-x64"
  "windows-x86"
  "windows-clang-x64"
  "windows-clang-x86"
)

# Checks that are not ctest programs (a command line each), each counted as
# one test; they run when no configuration is named on the command line.
checks=(
  "bash scripts/static-analysis.sh"
  # The windows-arm64 configuration: its own build, the arm64 root (built once
  # per machine) and its tests under ARM64 Wine through qemu.
  "bash scripts/arm64-stage.sh"
  "bash scripts/fuzz.sh 60"
  "bash tests/install/package-check.sh"
  "bash tests/install/run.sh"
  "bash tests/install/support-check.sh"
  "bash scripts/model-check.sh"
)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 1
jobs="$(nproc)"
# Wine's view of a Windows program's exit path, kept by scripts/wine-run.sh
# with the evidence of a failed run only (set it empty for none).
export MVB_WINE_DEBUG="${MVB_WINE_DEBUG-+seh,+process,+loaddll,+thread}"

now_ms() { date +%s%3N; }
seconds() { printf '%d.%ds' $(($1 / 1000)) $(($1 % 1000 / 100)); }

summary=()
total_passed=0
total_failed=0
total_skipped=0
total_retried=0
retry_lines=()
overall=0
run_start="$(now_ms)"

# stage NAME COMMAND...: runs and times one step; its time goes to the summary.
stage_ms=0
stage() {
  local name="$1" start status
  shift
  echo "==> $name"
  start="$(now_ms)"
  "$@"
  status=$?
  stage_ms=$(($(now_ms) - start))
  echo "<== $name: $([ $status = 0 ] && echo ok || echo "FAILED ($status)") in $(seconds $stage_ms)"
  return $status
}

selected=("${configurations[@]}")
if [ $# -gt 0 ]; then
  selected=()
  for wanted in "$@"; do
    found=""
    for entry in "${configurations[@]}"; do
      [ "${entry%% *}" = "$wanted" ] && found="$entry"
    done
    if [ -z "$found" ]; then
      echo "test.sh: unknown configuration '$wanted'" >&2
      exit 2
    fi
    selected+=("$found")
  done
fi

if stage "install dependencies" bash scripts/install-deps.sh; then
  summary+=("dependencies   $(seconds $stage_ms)")
else
  summary+=("dependencies   FAILED")
  echo "0 passed, 1 failed"
  exit 1
fi

wine_ready=0
for entry in "${selected[@]}"; do
  read -r -a words <<<"$entry"
  preset="${words[0]}"
  ctest_extra=("${words[@]:1}")
  line="$(printf '%-14s' "$preset")"

  if ! stage "$preset: configure" cmake --preset "$preset"; then
    # A configuration that does not build counts as one failure, so the
    # closing line never reads as green for it.
    summary+=("$line configure FAILED")
    total_failed=$((total_failed + 1))
    overall=1
    continue
  fi
  line+=" configure $(seconds $stage_ms)"

  if ! stage "$preset: build" cmake --build --preset "$preset" -j "$jobs"; then
    summary+=("$line, build FAILED")
    total_failed=$((total_failed + 1))
    overall=1
    continue
  fi
  line+=", build $(seconds $stage_ms)"

  # Booting the prefix is its own timed stage, so the first test program
  # does not spend its timeout on it.
  if [[ "$preset" == windows-* ]] && [ "$wine_ready" = 0 ]; then
    if stage "wine prefix" bash scripts/wine-prefix.sh --check; then
      summary+=("wine prefix    $(seconds $stage_ms)")
      wine_ready=1
    else
      summary+=("wine prefix    FAILED")
      total_failed=$((total_failed + 1))
      overall=1
      break
    fi
  fi

  log="build/$preset/ctest.log"
  # wine-run.sh may run a Windows program once more when its output ended with
  # every test passed and Wine then died by a signal on the way out; each such
  # retry is a line in this ledger and is counted below, never silent.
  ledger="$root/build/$preset/wine-retries.txt"
  : >"$ledger"
  MVB_WINE_RETRY_LEDGER="$ledger" \
    stage "$preset: test" bash -c 'ctest --preset "$1" -j "$2" "${@:4}" 2>&1 | tee "$3"; exit "${PIPESTATUS[0]}"' \
    _ "$preset" "$jobs" "$log" "${ctest_extra[@]}"
  status=$?
  retried="$(wc -l <"$ledger")"
  total_retried=$((total_retried + retried))
  while IFS= read -r retry; do retry_lines+=("$retry"); done <"$ledger"
  counts="$(sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log" | tail -n 1)"
  # ctest counts skipped tests among the passed ones (disabled ones in neither).
  skipped="$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log")"
  if [ -n "$counts" ]; then
    read -r failed total <<<"$counts"
    passed=$((total - failed - skipped))
  else
    # ctest stopped before running anything (or found no test): one failure.
    passed=0
    failed=1
    skipped=0
  fi
  [ "$status" != 0 ] && [ "$failed" = 0 ] && failed=1
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
  [ "$status" != 0 ] && overall=1
  summary+=("$line, test $(seconds $stage_ms): $passed passed, $failed failed$([ "$skipped" = 0 ] || echo ", $skipped skipped")$([ "$retried" = 0 ] || echo ", $retried retried")")
done

if [ $# = 0 ]; then
  for check in "${checks[@]}"; do
    if stage "$check" bash -c "$check"; then
      summary+=("$(printf '%-14s' "$check") ok in $(seconds $stage_ms)")
      total_passed=$((total_passed + 1))
    else
      summary+=("$(printf '%-14s' "$check") FAILED in $(seconds $stage_ms)")
      total_failed=$((total_failed + 1))
      overall=1
    fi
  done
fi

echo
echo "== summary =="
printf '%s\n' "${summary[@]}"
echo "total          $(seconds $(($(now_ms) - run_start)))"
[ ${#retry_lines[@]} = 0 ] || printf 'retried: %s\n' "${retry_lines[@]}"
[ "$overall" = 0 ] && [ "$total_failed" = 0 ] || overall=1
echo "$total_passed passed, $total_failed failed$([ "$total_skipped" = 0 ] || echo ", $total_skipped skipped")$([ "$total_retried" = 0 ] || echo ", $total_retried retried after passing (Wine died on exit)")"
exit "$overall"
