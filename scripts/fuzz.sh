#!/usr/bin/env bash
# Runs the relay fuzzer for a bounded time from the seed corpus; exits
# non-zero on any finding (a violated rule, a sanitizer report, a crash, a
# hang). A finding's input is kept under build/, ready to become a regression
# (copy it to fuzz/regressions/; relay_fuzz_replay then replays it).
#
# Usage: scripts/fuzz.sh [seconds]        (default 60, or MVB_FUZZ_SECONDS)
# MVB_FUZZ_BUILD_DIR overrides the build directory (default build/host-fuzz,
# configured from the host-fuzz preset: clang, -DMVB_SANITIZER=fuzzer).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-${MVB_FUZZ_SECONDS:-60}}"
build_dir="${MVB_FUZZ_BUILD_DIR:-$root/build/host-fuzz}"
jobs="$(nproc 2>/dev/null || echo 4)"

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  if [ "$build_dir" = "$root/build/host-fuzz" ]; then
    cmake --preset host-fuzz >/dev/null
  else
    CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DMVB_SANITIZER=fuzzer >/dev/null
  fi
fi
cmake --build "$build_dir" --target mvb_relay_fuzzer -- -j"$jobs" >/dev/null

# The committed corpus stays as it is; the run grows a copy of it.
work="$build_dir/fuzz-run"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/findings"
cp fuzz/corpus/* "$work/corpus/"

echo "fuzz: mvb_relay_fuzzer for ${seconds}s from $(ls fuzz/corpus | wc -l) seeds"
status=0
# -timeout: one case takes milliseconds; a second means the loop hung.
"$build_dir/fuzz/mvb_relay_fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=256 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" >"$work/log.txt" 2>&1 || status=$?

grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$work/log.txt" || true
findings=$(find "$work/findings" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -gt 0 ]; then
  echo "fuzz: FINDING (exit $status); input(s) kept in $work/findings:" >&2
  ls "$work/findings" >&2 || true
  grep -E 'violation:|ERROR: |SUMMARY: ' "$work/log.txt" | head -n 20 >&2 || tail -n 30 "$work/log.txt" >&2
  exit 1
fi
echo "fuzz: no finding"
