#!/usr/bin/env bash
# Static analysis of the tree; exits non-zero on any finding.
#   clang-tidy   every translation unit of the project (src, hostplatform,
#                testsupport, tests, fuzz, bench, demo, tools) with the checked-in
#                .clang-tidy files: the root one for all code, one in tests/
#                and bench/ for what test and benchmark code does on purpose,
#                and hostplatform's Win32 surface's, which spells its names as
#                the SDK does.
#                Host sources are read with a host (clang) build's compile
#                commands, the Windows-only ones with a windows-x64 build's.
#                The test programs' sources (tests/) are analysed with a
#                smaller path budget per function: every checker and the full
#                inlining, but each assertion of a test body splits the path
#                in two, so the default budget went on walking GoogleTest's
#                branches (5 s a test body, 60 to 100 s a file).
#   cppcheck     the same folders, with the suppressions in
#                scripts/cppcheck-suppressions.txt
#   clang-format every C++ file of the project, against .clang-format
#
# Usage: scripts/static-analysis.sh [tidy|cppcheck|format]...   (default: all three)
# MVB_ANALYSIS_BUILD_DIR overrides the host build directory whose
# compile_commands.json clang-tidy reads; the Windows one is beside it with a
# "-windows" suffix (both only configured, never built).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build_dir="${MVB_ANALYSIS_BUILD_DIR:-$root/build/static-analysis}"
jobs="$(nproc 2>/dev/null || echo 4)"

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(tidy cppcheck format)

failed=()

analysed_dirs=(src hostplatform testsupport tests fuzz bench demo tools)

# configure <build dir> <cmake arguments...>: writes its compile_commands.json.
configure() {
  local dir="$1"
  shift
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || {
    echo "clang-tidy: configuring $dir failed:" >&2
    tail -n 30 "$dir.configure.log" >&2
    return 1
  }
}

# The C++ library headers of the mingw-w64 compiler, for clang reading a
# Windows translation unit (clang brings its own intrinsics, the SDK it finds).
mingw_cxx_include_args() {
  echo | x86_64-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
    sed -n '/#include <...> search starts here/,/End of search list/p' |
    sed -n 's|^ \(/.*/include/c++.*\)$|--extra-arg=-isystem\1|p'
}

# tidy_files < lines "ARGUMENTS-FILE SOURCE": clang-tidy on each source with
# the arguments of its file (one a line), up to $jobs at once.
tidy_files() {
  xargs -r -P "$jobs" -L 1 bash -c 'mapfile -t arguments <"$0" && exec clang-tidy --quiet "${arguments[@]}" "$1"'
}

run_tidy() {
  local windows_dir="$build_dir-windows"
  # Tests stay on so that the tree configures as the host build does; the
  # fuzzer setting adds the libFuzzer program to the translation units.
  CC="${CC:-clang}" CXX="${CXX:-clang++}" \
    configure "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DMVB_SANITIZER=fuzzer -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON ||
    return 1
  configure "$windows_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x64.cmake" || return 1
  # clang reads the GCC build's commands: drop the GCC-only flags of the
  # lean DLL compile, which clang would refuse as unknown arguments.
  sed -i 's/ -malign-data=abi//g' "$windows_dir/compile_commands.json"

  local host_sources=() windows_sources=() unbuilt=() file
  while IFS= read -r file; do
    if grep -qF "\"file\": \"$root/$file\"" "$build_dir/compile_commands.json"; then
      host_sources+=("$file")
    elif grep -qF "\"file\": \"$root/$file\"" "$windows_dir/compile_commands.json"; then
      windows_sources+=("$file")
    else
      unbuilt+=("$file")
    fi
  done < <(find "${analysed_dirs[@]}" -name '*.cpp' | sort)
  if [ ${#unbuilt[@]} -gt 0 ]; then
    echo "clang-tidy: in no build, so not analysed:" >&2
    printf '  %s\n' "${unbuilt[@]}" >&2
    return 1
  fi

  echo "clang-tidy: ${#host_sources[@]} host files, ${#windows_sources[@]} Windows files"
  local log="$build_dir/clang-tidy.log" status=0
  local budget=(--extra-arg=-Xclang --extra-arg=-analyzer-config --extra-arg=-Xclang --extra-arg=max-nodes=50000)
  mapfile -t mingw_args < <(mingw_cxx_include_args)
  local windows=(-p "$windows_dir" --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++ "${mingw_args[@]}")
  printf '%s\n' -p "$build_dir" >"$build_dir/tidy-host.args"
  printf '%s\n' -p "$build_dir" "${budget[@]}" >"$build_dir/tidy-host-tests.args"
  printf '%s\n' "${windows[@]}" >"$build_dir/tidy-windows.args"
  printf '%s\n' "${windows[@]}" "${budget[@]}" >"$build_dir/tidy-windows-tests.args"
  {
    for file in "${host_sources[@]}"; do
      [[ "$file" == tests/* ]] && echo "$build_dir/tidy-host-tests.args $file" || echo "$build_dir/tidy-host.args $file"
    done
    for file in "${windows_sources[@]}"; do
      [[ "$file" == tests/* ]] && echo "$build_dir/tidy-windows-tests.args $file" || echo "$build_dir/tidy-windows.args $file"
    done
  } | tidy_files >"$log" 2>&1 || status=1
  if [ "$status" -ne 0 ]; then
    grep -E 'warning:|error:' "$log" | sort -u >&2 || cat "$log" >&2
    return 1
  fi
}

run_cppcheck() {
  echo "cppcheck: ${analysed_dirs[*]}"
  # The host platform headers stand in for the SDK, so the product code is
  # checked with the declarations it really compiles against.
  cppcheck --quiet --std=c++17 --language=c++ --platform=unix64 --library=googletest \
    --enable=warning,style,performance,portability \
    --inline-suppr --suppressions-list=scripts/cppcheck-suppressions.txt \
    --error-exitcode=1 -j "$jobs" \
    -I . -I src -I hostplatform/include \
    "${analysed_dirs[@]}"
}

run_format() {
  mapfile -t files < <(find "${analysed_dirs[@]}" \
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
