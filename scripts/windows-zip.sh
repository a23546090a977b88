#!/usr/bin/env bash
# Puts the Windows programs (without their debugging information), a README for Windows users
# and the demo database into one zip, all under a folder toposhift\.
#
#   scripts/windows-zip.sh WINDOWS_BUILD MAKE_DEMO_DB ZIP
set -euo pipefail
if [[ $# -ne 3 ]]; then
  echo "usage: $0 WINDOWS_BUILD MAKE_DEMO_DB ZIP" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
make_demo_db="$2"
zip="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

top="$stage/toposhift"
mkdir -p "$top"
for program in toposhift.exe toposhift-db.exe; do
  x86_64-w64-mingw32-strip -o "$top/$program" "$build/$program"
done
"$make_demo_db" "$top/DEMO/PAF" >/dev/null
# Windows line ends and a UTF-8 byte-order mark, so that every editor shows the lines and the
# umlauts.
{
  printf '\xEF\xBB\xBF'
  sed 's/$/\r/' "$root/packaging/windows/README.txt"
} >"$top/README.txt"
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip toposhift)
echo "windows-zip: $zip"
