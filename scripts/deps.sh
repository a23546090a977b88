#!/usr/bin/env bash
# Makes sure the Debian packages one use of the project needs are installed: installs them when
# run as root, and otherwise names the ones to install.
#
#   scripts/deps.sh [MODE]
#
#   (none), --build  what builds and runs the two programs (make run, make install)
#   --package        the build's, and dpkg-shlibdeps for the package's Depends (make package)
#   --test           everything the tests need (make test, make build, make bench)
#   --sanitize, --fuzz   the tests', and clang with its sanitizer runtimes
#   --windows        the build's, the cross compiler, GoogleTest's sources, wine and tmux
set -euo pipefail
mode="${1:---build}"
# The build: the compiler, ncursesw for the terminal, CLI11 for the companion's command line and
# libcsv for the plans it reads.
build=(cmake make g++ libncurses-dev libcli11-dev libcsv-dev)
# The package: dpkg-shlibdeps works out the libraries the package depends on.
package=(dpkg-dev)
# The tests: GoogleTest; libvterm reads the program's screen in a pseudo-terminal; the
# companion's web page is parsed by libxml2 and rendered by chromium; the package is built and
# checked by lintian; the manual pages are formatted by groff and checked by mandoc and lexgrog.
tests=(libgtest-dev libvterm-dev pkg-config libxml2-dev chromium "${package[@]}" lintian
  groff-base mandoc man-db)
case "$mode" in
  --build) packages=("${build[@]}") ;;
  --package) packages=("${build[@]}" "${package[@]}") ;;
  --test) packages=("${build[@]}" "${tests[@]}") ;;
  --sanitize | --fuzz) packages=("${build[@]}" "${tests[@]}" clang libclang-rt-14-dev) ;;
  # The Windows build, and the run of the whole program beside the Linux build (tmux).
  # dpkg-dev unpacks the source package of libcsv that the Windows build compiles.
  --windows) packages=("${build[@]}" g++-mingw-w64-x86-64 googletest wine64 tmux dpkg-dev) ;;
  *)
    echo "usage: $0 [--build | --package | --test | --sanitize | --fuzz | --windows]" >&2
    exit 2
    ;;
esac
# The Windows build compiles libcsv from Debian's source package, fetched with apt into .cache/
# and checked against the signed source index (a private sources list: the system's is untouched).
fetch_libcsv_source() {
  [[ "${1:-}" == "--windows" ]] || return 0
  local cache apt_dir
  cache="$(cd "$(dirname "$0")/.." && pwd)/.cache/libcsv"
  if compgen -G "$cache/libcsv-*/libcsv.c" >/dev/null; then return 0; fi
  apt_dir="$cache/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  echo 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main' \
    >"$apt_dir/sources.list"
  local options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
  echo "Fetching Debian's source package of libcsv into .cache/libcsv"
  apt-get "${options[@]}" -qq update
  (cd "$cache" && apt-get "${options[@]}" -qq source --download-only libcsv &&
    dpkg-source -x ./libcsv_*.dsc >/dev/null 2>"$cache/unpack.log") ||
    { cat "$cache/unpack.log" >&2 2>/dev/null; return 1; }
}
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then fetch_libcsv_source "${1:-}"; exit 0; fi
if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
  fetch_libcsv_source "${1:-}"
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
