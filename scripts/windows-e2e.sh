#!/usr/bin/env bash
# toposhift.exe and toposhift-db.exe end to end under wine, as a user at an 80x25 Windows console
# would run them, beside the Linux programs doing the same on a copy of the same database:
# - toposhift-db.exe backup, check, places and preview on the demo database in a folder with an
#   umlaut (as D:\Familie\Müller; here under wine's drive Z:, which is the machine's /), each
#   answering as the Linux companion does on its copy, but for the lines naming its paths;
# - toposhift.exe --help, --version and a refused argument;
# - toposhift.exe in a detached tmux pane running wine itself: the title, the path typed with its
#   umlaut, the menu. There a second toposhift.exe stops with 70 at the opening of the database,
#   saying below its screen that the database is locked, and a backup is refused, toposhift
#   having the database open. Then a whole move job with an excluded event and names with an
#   umlaut, and quitting. Every step waits for the whole expected screen.
# - the files' bytes then equal those of the same job run by the Linux program; diff.exe between
#   the backup and the database prints what the Linux diff prints; restore.exe puts the backup
#   back byte for byte, leaving nothing behind, and the Linux companion finds it healthy;
# - apply.exe then carries out a plan on it with --yes, printing what the Linux one prints,
#   leaving the same files and the same change log in its backup, and nothing of the apply.
#
#   scripts/windows-e2e.sh WINDOWS_BUILD LINUX_BUILD
#
# Needs tmux, wine64 and both builds (toposhift.exe, toposhift-db.exe; toposhift, make_demo_db,
# toposhift-db).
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

# Short, so that the typed path fits on the prompt's row.
work="$(mktemp -d /tmp/tse.XXXXXX)"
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
    # tmux may see the pane's end (its terminal closing) before it has reaped the program:
    # the status is known only once it is not empty.
    local dead
    dead="$(tmux_ display -p -t "$pane" '#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}')"
    if [[ "$dead" == 1:?*:* ]]; then
      dead="${dead#1:}"
      echo "${dead%%:*}"
      return 0
    fi
    if [[ "$dead" == 1::?* ]]; then
      echo "signal ${dead#1::}"
      return 0
    fi
    sleep 0.1
  done
  echo "windows-e2e: the program in $pane did not end" >&2
  screen_of "$pane" >&2
  exit 1
}

# From the title to the typed path, the same for every run but for the path.
type_path() {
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
}

menu='
            Would you like to:

               1> Move names between place levels.
               2> Insert missing county names.
               3> Quit

            Select by number...'

# The whole dialogue of the job from the menu on, the same for both programs.
run_job() {
  local pane="$1"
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

# A path of the machine as a Windows program under wine names it: on drive Z:, with backslashes.
windows_path_of() {
  local path="Z:$1"
  printf '%s' "${path//\//\\}"
}
wine_db() { ./scripts/wine-run.sh "$windows_build/toposhift-db.exe" "$@"; }
linux_db() { "$linux_build/toposhift-db" "$@"; }

win_dir="$work/w/Müller/PAF"  # the Windows programs' database, and its name for them
win="$(windows_path_of "$win_dir")"
lin="$work/l/Müller/PAF"  # the Linux programs' copy
win_work="$(windows_path_of "$work")"

# Runs a subcommand with both companions, DB in the arguments standing for each one's database;
# both must end with the expected status and print the same, but for the lines that name a path
# of their own.
both() {
  local name="$1" expected="$2"
  shift 2
  local wargs=() largs=() a
  for a in "$@"; do
    wargs+=("${a//DB/$win}")
    largs+=("${a//DB/$lin}")
  done
  local wstatus=0 lstatus=0
  wine_db "${wargs[@]}" >"$work/out/$name.w" 2>"$work/out/$name.w.err" || wstatus=$?
  linux_db "${largs[@]}" >"$work/out/$name.l" 2>"$work/out/$name.l.err" || lstatus=$?
  if [[ "$wstatus" != "$expected" || "$lstatus" != "$expected" ]]; then
    echo "windows-e2e: toposhift-db $name: status $wstatus under wine and $lstatus on Linux," \
      "not $expected" >&2
    cat "$work/out/$name.w" "$work/out/$name.w.err" >&2
    exit 1
  fi
  if ! diff <(grep -v -F "$win_work" "$work/out/$name.w") \
    <(grep -v -F "$work" "$work/out/$name.l") >&2; then
    echo "windows-e2e: toposhift-db.exe $name does not print what the Linux one prints" >&2
    exit 1
  fi
}

mkdir -p "$work/out" "$work/w/Müller" "$work/l/Müller"
"$linux_build/make_demo_db" "$work/o/PAF" >/dev/null
cp -r "$work/o/PAF" "$win_dir"
cp -r "$work/o/PAF" "$lin"

./scripts/wine-run.sh --start
# Before the job: a copy to go back to, the check, the places and a preview of the job.
both backup 0 backup DB DB-before
grep -q -F "Backup of \"$win\"" "$work/out/backup.w" || {
  echo "windows-e2e: the backup does not name the folder as typed" >&2
  cat "$work/out/backup.w" >&2
  exit 1
}
both check 0 check DB
both places 0 places DB
both places-csv 0 places DB --format csv
both preview 0 preview DB move 3,3 'zürich,Kanton Zürich' 'bayern,Bavaria' --exclude birth

# The program's own command line: --help and --version answer without a console, any other
# argument is refused with one line and status 2.
wine_program() { ./scripts/wine-run.sh "$windows_build/toposhift.exe" "$@"; }
program_version="$(wine_program --version </dev/null | tr -d '\r')"
program_usage="$(wine_program --help </dev/null | tr -d '\r' | sed -n 1p)"
refused_status=0
wine_program 'C:\PAF' </dev/null >/dev/null 2>"$work/out/refused.err" || refused_status=$?
if [[ "$program_version" != "toposhift 2.0.0" || "$program_usage" != "Usage: toposhift"* ||
  "$refused_status" != 2 ]] ||
  ! grep -q -F 'toposhift: unexpected argument C:\PAF' "$work/out/refused.err"; then
  echo "windows-e2e: toposhift.exe's command line: version \"$program_version\"," \
    "usage \"$program_usage\", status $refused_status for an argument" >&2
  cat "$work/out/refused.err" >&2
  exit 1
fi

# wine itself in the pane, no shell around it; without address-space randomisation, as in
# wine-run.sh.
wine_session() {
  tmux_ -f /dev/null new-session -d -s "$1" -x 80 -y 25 -e LANG=C.UTF-8 \
    -e WINEPREFIX="$WINEPREFIX" -e WINEDEBUG=-all \
    -e "WINEDLLOVERRIDES=winedbg.exe=d;mscoree=d;mshtml=d" \
    setarch "$(uname -m)" -R "$wine" "$windows_build/toposhift.exe"
}
wine_session windows
tmux_ new-session -d -s linux -x 80 -y 25 -e LANG=C.UTF-8 -e TERM=xterm-256color \
  "$linux_build/toposhift"
# A pane whose program has ended stays, with its status and its last screen.
tmux_ set-option -g remain-on-exit on

type_path windows "$win"
expect_screen windows "the menu" <<<"$menu"
# The first run holds the database: a second one stops at its opening, writing nothing, and the
# companion will not copy it meanwhile.
wine_session second
type_path second "$win"
second_status="$(exit_status second)"
if [[ "$second_status" != 0 ]]; then
  echo "windows-e2e: the second toposhift.exe ended with status $second_status" >&2
  exit 1
fi
# The screen, then below it on standard error why it ended, in words.
expect_text second "the second run's stop with 70 and its words" <<EOF
Enter drive:/path of PAF Data Files : $win

UNKNOWN INTERNAL ERROR--Program Terminated
 70  16
toposhift: INDIV2.DAT is locked: another toposhift is using this database
EOF
held=0
wine_db backup "$win" "$(windows_path_of "$work/w/held-copy")" >/dev/null 2>"$work/out/held.err" ||
  held=$?
if [[ "$held" != 2 || -e "$work/w/held-copy" ]] ||
  ! grep -q 'in use: toposhift has it open' "$work/out/held.err"; then
  echo "windows-e2e: a backup of the database in use was not refused (status $held)" >&2
  cat "$work/out/held.err" >&2
  exit 1
fi
run_job windows
type_path linux "$lin"
run_job linux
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
  if ! cmp "$win_dir/$name" "$lin/$name"; then
    echo "windows-e2e: $name differs from the Linux program's" >&2
    failed=1
  fi
done
for name in INDIV2.DAT NAME2.DAT; do
  if cmp -s "$win_dir/$name" "$work/o/PAF/$name"; then
    echo "windows-e2e: the job left $name as it was" >&2
    failed=1
  fi
done
if ! grep -q "Kanton Z$(printf '\x81')rich" "$win_dir/NAME2.DAT"; then
  echo "windows-e2e: the new name is not stored with its code page 437 umlaut" >&2
  failed=1
fi
linux_db check "$win_dir" >/dev/null || {
  echo "windows-e2e: the database is not healthy after the job" >&2
  failed=1
}
((failed == 0)) || exit 1

# After the job: what it changed, and back to the copy.
both diff 0 diff DB-before DB
both diff-csv 0 diff DB-before DB --format csv
both restore 0 restore DB-before DB
for name in INDIV2.DAT MARR2.DAT NAME2.DAT; do
  if ! cmp "$win_dir/$name" "$work/o/PAF/$name"; then
    echo "windows-e2e: the restore did not put $name back as it was" >&2
    exit 1
  fi
done
leftover="$(find "$work/w" -name '*.toposhift-*')"
if [[ -n "$leftover" ]]; then
  echo "windows-e2e: the restore left $leftover behind" >&2
  exit 1
fi
linux_db check "$win_dir" >/dev/null

# A plan applied to the restored database by both companions: the same rows printed, the same
# files, and the same change log in each backup; nothing of the apply left behind.
plan_text='apply,job,levels,old,new,city,county,state,policy,exclude,where,note
yes,county,2,,,Salem,Essex,Massachusetts,bypass,,,
yes,move,"1,1",Zurich,Zürich,,,,,,,an accent
yes,move,"1,1",Colchster,Colchester,,,,,,,
yes,respell,,kent,Kent,,,,,,,'
printf '%s\r\n' "$plan_text" >"$win_dir-plan.csv"
printf '%s\r\n' "$plan_text" >"$lin-plan.csv"
both apply 0 apply DB DB-plan.csv --yes --backup DB-applied
for name in INDIV2.DAT MARR2.DAT NAME2.DAT; do
  if ! cmp "$win_dir/$name" "$lin/$name"; then
    echo "windows-e2e: after the apply, $name differs from the Linux companion's" >&2
    exit 1
  fi
  if cmp -s "$win_dir/$name" "$work/o/PAF/$name" && [[ "$name" != MARR2.DAT ]]; then
    echo "windows-e2e: the apply left $name as it was" >&2
    exit 1
  fi
done
for log in changes.csv changes.txt; do
  if [[ ! -s "$win_dir-applied/$log" ]]; then
    echo "windows-e2e: the apply under wine wrote no $log" >&2
    exit 1
  fi
done
# The text names the two directories at its head; the rest is the same.
cmp "$win_dir-applied/changes.csv" "$lin-applied/changes.csv"
if ! diff <(grep -v -F "$win_work" "$win_dir-applied/changes.txt") \
  <(grep -v -F "$work" "$lin-applied/changes.txt") >&2; then
  echo "windows-e2e: the change log under wine differs from the Linux one" >&2
  exit 1
fi
grep -q -F "Changes from \"$win-applied\"" "$win_dir-applied/changes.txt" || {
  echo "windows-e2e: the change log does not name the folders as typed" >&2
  head -n 2 "$win_dir-applied/changes.txt" >&2
  exit 1
}
leftover="$(find "$work/w" -name '*.toposhift-*' -o -name 'toposhift-apply.journal')"
if [[ -n "$leftover" ]]; then
  echo "windows-e2e: the apply left $leftover behind" >&2
  exit 1
fi
linux_db check "$win_dir" >/dev/null
echo "windows-e2e: toposhift.exe and toposhift-db.exe under wine did what the Linux programs did"
