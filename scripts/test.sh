#!/usr/bin/env bash
# Runs every test through ctest and reports within 80 columns: a count that moves while the
# tests run (on a terminal only), each failing test with its output, and one summary line.
#
#   scripts/test.sh BUILD_DIR JOBS
#
# Exits with ctest's status: non-zero when a test fails, and when no test was found at all.
set -uo pipefail
build="${1:?usage: $0 BUILD_DIR JOBS}"
jobs="${2:?usage: $0 BUILD_DIR JOBS}"
tty=0
[[ -t 1 ]] && tty=1
cd "$build" || exit 2

ctest --no-tests=error --output-on-failure -j "$jobs" 2>&1 | awk -v tty="$tty" '
  function fit(text) { return length(text) > 79 ? substr(text, 1, 76) "..." : text }
  function unprogress() {
    if (shown) printf "\r%79s\r", ""
    shown = 0
  }
  # A test result: "  5/782 Test  #5: Suite.Name ......   Passed    0.01 sec" (or ***Failed).
  /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
    output = 0
    split($1, count, "/")
    done = count[1]; total = count[2]
    line = $0
    sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", line)
    status = line
    if (match(line, /( \.+)?( +|\*\*\*)[A-Z][^.]* +[0-9.]+ sec$/)) {
      status = substr(line, RSTART); line = substr(line, 1, RSTART - 1)
    }
    sub(/^[ .*]+/, "", status)
    sub(/  # GetParam\(\).*$/, "", line)
    if (status ~ /^Passed/) {
      passed++
      if (tty) { printf "\rtests: %d of %d done", done, total; shown = 1 }
      next
    }
    if (status ~ /^Skipped/) { skipped++; next }
    failed++
    names[failed] = line
    gsub(/ +/, " ", status)
    unprogress()
    print ""
    print fit("FAILED (" status "): " line)
    output = 1
    next
  }
  /^ *Start +[0-9]+: / { output = 0; next }
  output { print; next }
  /^Test project / || /^$/ { next }
  /^[0-9]+% tests passed/ { next }
  /^Total Test time \(real\) = / { seconds = $(NF - 1); next }
  /^The following tests FAILED:/ { listing = 1; next }
  listing && /^\t/ { next }
  /^Errors while running CTest/ || /^Output from these tests are in:/ { next }
  /^Use "--rerun-failed --output-on-failure"/ { next }
  { unprogress(); print }
  END {
    unprogress()
    took = seconds != "" ? sprintf(" in %.0f s", seconds) : ""
    if (failed > 0) {
      print "Failed:"
      for (i = 1; i <= failed; i++) print fit("  " names[i])
      printf "tests: %d of %d FAILED%s\n", failed, total, took
    } else if (total > 0) {
      printf "tests: all %d passed%s%s\n", passed, (skipped ? sprintf(", %d skipped", skipped) : ""), took
    } else {
      print "tests: none ran"
    }
  }'
exit "${PIPESTATUS[0]}"
