#!/usr/bin/env bash
# Builds with CMake and shows its progress in lines that fit 80 columns: sources by their paths
# and programs by their names, without the build system's own folders.
#
#   scripts/build.sh BUILD_DIR JOBS [TARGET...]
#
# Exits with the build's status; the compiler's messages go to standard error as they are.
set -uo pipefail
build="${1:?usage: $0 BUILD_DIR JOBS [TARGET...]}"
jobs="${2:?usage: $0 BUILD_DIR JOBS [TARGET...]}"
shift 2
targets=()
for target in "$@"; do targets+=(--target "$target"); done

cmake --build "$build" -j "$jobs" "${targets[@]}" | sed -u -E \
  -e '/^Consolidate compiler generated dependencies of target /d' \
  -e 's#^(\[ *[0-9]+%\]) Building CXX object CMakeFiles/[^/]+\.dir/(.*)\.o(bj)?$#\1 Building \2#' \
  -e 's#^(\[ *[0-9]+%\]) Linking CXX (static library|executable) (.*)$#\1 Linking \3#'
exit "${PIPESTATUS[0]}"
