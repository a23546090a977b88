#!/usr/bin/env bash
# Runs a Windows program under wine as the tests need it: quiet, in the prefix of WINEPREFIX
# (made on first use), and with wine's debugger turned off, so that a crash fails with a non-zero
# status instead of ending quietly with 0. ctest runs every Windows test through it.
#
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENT...]
#   scripts/wine-run.sh --start   makes the prefix when it is missing and starts wine's server and
#                                 its background programs for it, until `wineserver -k`; they
#                                 hold nothing of the caller's output, which ctest waits on
#                                 until every holder has closed it
set -euo pipefail
wine=/usr/lib/wine/wine64
if [[ ! -x "$wine" ]]; then
  echo "wine-run: $wine is missing; install the Debian package wine64" >&2
  exit 127
fi
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-toposhift}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No debugger on a crash; no Mono or Gecko installer when the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winedbg.exe=d;mscoree=d;mshtml=d}"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  # One process makes the prefix while any others started at the same moment wait for it.
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    setarch "$(uname -m)" -R "$wine" wineboot -i >/dev/null 2>&1
  fi
  flock -u 9
  exec 9>&-
fi
if [[ "${1:-}" == "--start" ]]; then
  # A server already running for the prefix is kept: the start then has nothing to do.
  "$(dirname "$wine")/wineserver" -p 2>/dev/null || true
  setarch "$(uname -m)" -R "$wine" wineboot </dev/null >/dev/null 2>&1
  exit 0
fi
# Without address-space randomisation: with it, the heap now and then lands on the page wine needs
# for its shared user data, and wine64 then exits with 1 before the program starts ("failed to map
# the shared user data", shown only on wine's err channel).
exec setarch "$(uname -m)" -R "$wine" "$@"
