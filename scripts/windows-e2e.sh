#!/usr/bin/env bash
# toposhift.exe end to end under wine, as a user at an 80x25 Windows console would run it: in a
# detached tmux pane running wine itself, the title, the data path typed as a Windows path (wine
# gives the machine's / as drive Z:), a whole move job on the demo database with an excluded event
# and names with an umlaut, and quitting. Every step waits for the whole expected screen. Then the
# files' bytes must equal those of the same job run by the Linux program, which must differ from
# the demo's own, and the Linux companion must find the database healthy.
#
#   scripts/windows-e2e.sh WINDOWS_BUILD LINUX_BUILD
#
# Needs tmux, wine64 and both builds (toposhift.exe; toposhift, make_demo_db, toposhift-db).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $# -ne 2 ]]; then
  echo "usage: $0 WINDOWS_BUILD LINUX_BUILD" >&2
  exit 2
fi
windows_build="$(cd "$1" && pwd)"
linux_build="$(cd "$2" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$windows_build/wine}"
wine=/usr/lib/wine/wine64
timeout_s=60
# tmux passes on and shows the umlauts as UTF-8 only in a UTF-8 locale.
export LC_ALL=C.UTF-8

work="$(mktemp -d /tmp/toposhift-e2e.XXXXXX)"
socket="toposhift-e2e-$$"
tmux_() { tmux -L "$socket" "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  # Wine's server and background programs for this prefix, started below, end with the run.
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The pane's 25 rows, trailing blanks dropped.
screen_of() { tmux_ capture-pane -p -t "$1" | sed 's/ *$//'; }

# Waits for the pane to show exactly the expected 25 rows (given on standard input, shorter is
# padded with empty rows); prints both screens and fails when they do not come in time.
expect_screen() {
  local pane="$1" what="$2" expected actual
  expected="$(cat; for _ in $(seq 25); do echo; done)"
  expected="$(printf '%s\n' "$expected" | head -n 25 | sed 's/ *$//')"
  local until=$((SECONDS + timeout_s))
  while ((SECONDS < until)); do
    actual="$(screen_of "$pane")"
    [[ "$actual" == "$expected" ]] && return 0
    sleep 0.1
  done
  echo "windows-e2e: $pane did not show $what within ${timeout_s} s" >&2
  echo "--- expected" >&2
  printf '%s\n' "$expected" | cat -A >&2
  echo "--- shown" >&2
  printf '%s\n' "$actual" | cat -A >&2
  exit 1
}

# The rows from the first to the last that hold text, without tmux's line for an ended program.
text_of() { grep -v '^Pane is dead' | sed 's/ *$//' | sed -e '/./,$!d' | sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}'; }

# Checks that the ended program's pane still shows the expected rows, wherever they now stand.
expect_text() {
  local pane="$1" what="$2" expected actual
  expected="$(text_of)"
  actual="$(screen_of "$pane" | text_of)"
  [[ "$actual" == "$expected" ]] && return 0
  echo "windows-e2e: $pane does not show $what" >&2
  printf -- '--- expected\n%s\n--- shown\n%s\n' "$expected" "$actual" >&2
  exit 1
}

# Waits for the program in the pane to end; gives its exit status.
exit_status() {
  local pane="$1" until=$((SECONDS + timeout_s))
  while ((SECONDS < until)); do
    if [[ "$(tmux_ display -p -t "$pane" '#{pane_dead}')" == 1 ]]; then
      tmux_ display -p -t "$pane" '#{pane_dead_status}'
      return 0
    fi
    sleep 0.1
  done
  echo "windows-e2e: the program in $pane did not end" >&2
  screen_of "$pane" >&2
  exit 1
}

# The whole dialogue of the job, the same for both programs but for the path typed.
run_job() {
  local pane="$1" typed="$2"
  expect_screen "$pane" "the title" <<'EOF'

                             TOPOSHIFT
                        Version 2.0, 11 Nov 1994
              An editor of place names for PAF family databases

              Moves PAF names between place name levels
                with possible name change during move.

                   Press any key to continue...
EOF
  tmux_ send-keys -t "$pane" k
  tmux_ send-keys -t "$pane" -l "$typed"
  expect_screen "$pane" "the typed path" <<EOF


Enter drive:/path of PAF Data Files : $typed
EOF
  tmux_ send-keys -t "$pane" Enter
  local menu='
            Would you like to:

               1> Move names between place levels.
               2> Insert missing county names.
               3> Quit

            Select by number...'
  expect_screen "$pane" "the menu" <<<"$menu"
  tmux_ send-keys -t "$pane" 1
  tmux_ send-keys -t "$pane" -l '3,3'
  tmux_ send-keys -t "$pane" Enter
  tmux_ send-keys -t "$pane" y   # exclude events: the birth place only
  tmux_ send-keys -t "$pane" y
  tmux_ send-keys -t "$pane" n
  tmux_ send-keys -t "$pane" n
  tmux_ send-keys -t "$pane" n
  local dialogue
  dialogue="$(tail -n +2 <<<"$menu")

Enter levels to move from and to separated by a comma
To change a name without moving it enter the same level twice.
Examples:   2,3     or   3,3
? 3,3

Do you wish to exclude any events from these changes ? [Y/N]

Do you wish to exclude the BIRTH field ? [Y/N]
Do you wish to exclude the CHRISTENING field ? [Y/N
Do you wish to exclude the DEATH field ? [Y/N]
Do you wish to exclude the BURIAL field ? [Y/N]

Enter name to move and name to enter separated by a comma
Examples:   Clark,Clarke    or     Douglas,Douglas
 Enter up to 10 moves.  Enter END (no comma) if less than ten."
  expect_screen "$pane" "the first pair's question" <<<"$dialogue
 1 :"
  # Typed as UTF-8; the program keeps the umlaut as its code page 437 byte.
  tmux_ send-keys -t "$pane" -l 'zürich,Kanton Zürich'
  tmux_ send-keys -t "$pane" Enter
  tmux_ send-keys -t "$pane" -l 'bayern,Bavaria'
  tmux_ send-keys -t "$pane" Enter
  expect_screen "$pane" "the third pair's question" <<<"$(tail -n +3 <<<"$dialogue")
 1 : zürich,Kanton Zürich
 2 : bayern,Bavaria
 3 :"
  tmux_ send-keys -t "$pane" -l 'END'
  tmux_ send-keys -t "$pane" Enter
  expect_screen "$pane" "the end of the job" <<'EOF'




                           ***** STANDBY *****


                       Checking/Modifying RIN#  400

                      Checking/Modifying MRIN#  150

              All Done.  Do you want to <R>un again or <Q>uit ?
EOF
  tmux_ send-keys -t "$pane" q
}

"$linux_build/make_demo_db" "$work/original/PAF" >/dev/null
cp -r "$work/original" "$work/windows"
cp -r "$work/original" "$work/linux"

"$(dirname "$0")/wine-run.sh" --start
# wine itself in the pane, no shell around it; Z: is wine's drive for /.
tmux_ -f /dev/null new-session -d -s windows -x 80 -y 25 -e LANG=C.UTF-8 -e WINEPREFIX="$WINEPREFIX" \
  -e WINEDEBUG=-all -e "WINEDLLOVERRIDES=winedbg.exe=d;mscoree=d;mshtml=d" \
  "$wine" "$windows_build/toposhift.exe"
tmux_ new-session -d -s linux -x 80 -y 25 -e LANG=C.UTF-8 -e TERM=xterm-256color \
  "$linux_build/toposhift"
# A pane whose program has ended stays, with its status and its last screen.
tmux_ set-option -g remain-on-exit on

windows_path="Z:${work//\//\\}\\windows\\PAF"
run_job windows "$windows_path"
run_job linux "$work/linux/PAF"
status="$(exit_status windows)"
if [[ "$status" != 0 ]]; then
  echo "windows-e2e: toposhift.exe ended with status $status" >&2
  exit 1
fi
[[ "$(exit_status linux)" == 0 ]]
# On Windows the last screen stays in the console window.
expect_text windows "the last screen after the end" <<'EOF'




                           ***** STANDBY *****


                       Checking/Modifying RIN#  400

                      Checking/Modifying MRIN#  150

              All Done.  Do you want to <R>un again or <Q>uit ?
EOF

failed=0
for name in INDIV2.DAT MARR2.DAT NAME2.DAT; do
  if ! cmp "$work/windows/PAF/$name" "$work/linux/PAF/$name"; then
    echo "windows-e2e: $name differs from the Linux program's" >&2
    failed=1
  fi
done
for name in INDIV2.DAT NAME2.DAT; do
  if cmp -s "$work/windows/PAF/$name" "$work/original/PAF/$name"; then
    echo "windows-e2e: the job left $name as it was" >&2
    failed=1
  fi
done
if ! grep -q "Kanton Z$(printf '\x81')rich" "$work/windows/PAF/NAME2.DAT"; then
  echo "windows-e2e: the new name is not stored with its code page 437 umlaut" >&2
  failed=1
fi
"$linux_build/toposhift-db" check "$work/windows/PAF" >/dev/null || {
  echo "windows-e2e: the database is not healthy after the job" >&2
  failed=1
}
((failed == 0)) || exit 1
echo "windows-e2e: the move job under wine wrote the same bytes as the Linux program"
