#!/usr/bin/env bash
# Static analysis of the tree; exits non-zero on any finding.
#   clang-tidy   the product's translation units (src/**/*.cpp), with the
#                checked-in .clang-tidy and the host build's compile commands
#   cppcheck     src/, with the suppressions in scripts/cppcheck-suppressions.txt
#   clang-format every C++ file of the project, against .clang-format
#
# Usage: scripts/static-analysis.sh [tidy|cppcheck|format]...   (default: all three)
# MVB_ANALYSIS_BUILD_DIR overrides the host build directory whose
# compile_commands.json clang-tidy reads (only configured, never built).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build_dir="${MVB_ANALYSIS_BUILD_DIR:-$root/build/static-analysis}"
jobs="$(nproc 2>/dev/null || echo 4)"

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(tidy cppcheck format)

failed=()

run_tidy() {
  mapfile -t sources < <(find src -name '*.cpp' | sort)
  if [ ${#sources[@]} -eq 0 ]; then
    echo "clang-tidy: no sources under src/"
    return 0
  fi
  # Configuring is enough: it writes compile_commands.json. Tests stay on so
  # that the tree configures exactly as the host build does.
  CC="${CC:-clang}" CXX="${CXX:-clang++}" \
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug >"$build_dir.configure.log" 2>&1 || {
    echo "clang-tidy: configuring $build_dir failed:" >&2
    tail -n 30 "$build_dir.configure.log" >&2
    return 1
  }
  echo "clang-tidy: ${#sources[@]} files"
  local log="$build_dir/clang-tidy.log"
  if ! printf '%s\n' "${sources[@]}" |
    xargs -P "$jobs" -n 1 clang-tidy -p "$build_dir" --quiet >"$log" 2>&1; then
    grep -E 'warning:|error:' "$log" | sort -u >&2 || cat "$log" >&2
    return 1
  fi
}

run_cppcheck() {
  echo "cppcheck: src/"
  # The host platform headers stand in for the SDK, so the product code is
  # checked with the declarations it really compiles against.
  cppcheck --quiet --std=c++17 --language=c++ --platform=unix64 \
    --enable=warning,style,performance,portability \
    --inline-suppr --suppressions-list=scripts/cppcheck-suppressions.txt \
    --error-exitcode=1 -j "$jobs" \
    -I src -I hostplatform/include \
    src
}

run_format() {
  mapfile -t files < <(find src hostplatform testsupport tests bench fuzz demo tools \
    -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
  echo "clang-format: ${#files[@]} files"
  local unformatted=()
  local file
  for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "clang-format: not formatted (see clang-format --dry-run <file>):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    return 1
  fi
}

for step in "${steps[@]}"; do
  case "$step" in
    tidy) run_tidy || failed+=(clang-tidy) ;;
    cppcheck) run_cppcheck || failed+=(cppcheck) ;;
    format) run_format || failed+=(clang-format) ;;
    *)
      echo "unknown step: $step (tidy, cppcheck, format)" >&2
      exit 2
      ;;
  esac
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "static analysis: findings from ${failed[*]}" >&2
  exit 1
fi
echo "static analysis: clean"
