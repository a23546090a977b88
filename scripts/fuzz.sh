#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs each for a fixed time, all at once, over a scratch copy of its seed corpus,
# so the corpus in the repository never grows by itself.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    SECONDS per target, 20 by default; every target
#                                            under fuzz/ unless some are named
#
# Exits non-zero when a target does not build, finds a crash, a leak, a hang or a broken
# invariant (the input that did it is kept in build-fuzz/findings/<target>/), or ends without
# a count of inputs run beyond its seeds. JOBS sets the build's parallel jobs (default: every
# processor).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
[[ $# -gt 0 ]] && shift
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -lt 1 ]]; then
  echo "usage: $0 [SECONDS] [TARGET...]" >&2
  exit 2
fi
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

./scripts/deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTOPOSHIFT_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The longest input each target is given: room for a few dozen records of each data file.
max_len() {
  case "$1" in
    fuzz_move_pass | fuzz_places) echo 8192 ;;
    fuzz_diff) echo 16384 ;;
    fuzz_number_line) echo 300 ;;
    *) echo 4096 ;;
  esac
}

declare -A pids seeds
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target" "build-fuzz/findings/$target"
  if [[ -d "fuzz/corpus/$target" ]]; then cp -r "fuzz/corpus/$target/." "$scratch/$target/"; fi
  seeds[$target]="$(find "$scratch/$target" -type f | wc -l)"
  "build-fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$target")" -use_value_profile=1 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target/" "$scratch/$target" \
    >"$scratch/$target.log" 2>&1 &
  pids[$target]=$!
done

status=0
passed=0
failed=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$scratch/$target.log" |
      grep -o '[0-9]*$' | tail -n 1 || true)"
    # Replaying the seeds (and the empty input) is not fuzzing: a pass must have run past them.
    if [[ "${runs:-0}" -gt $((seeds[$target] + 1)) ]]; then
      passed=$((passed + 1))
      echo "$target: no findings in ${seconds}s ($runs runs)"
    else
      status=1
      failed=$((failed + 1))
      echo "$target: FUZZED NOTHING: ${runs:-no} runs counted for ${seeds[$target]} seeds;" \
        "its log ends:" >&2
      tail -n 20 "$scratch/$target.log" >&2
    fi
  else
    status=1
    failed=$((failed + 1))
    echo "$target: FOUND A FAULT; the input is in build-fuzz/findings/$target/" >&2
    grep -v '^INFO\|^#[0-9]' "$scratch/$target.log" | tail -n 60 >&2
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit "$status"
