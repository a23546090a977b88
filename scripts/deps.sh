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
# The build: the compiler, ncursesw for the terminal, CLI11 for the companion's command line.
build=(cmake make g++ libncurses-dev libcli11-dev)
# The package: dpkg-shlibdeps works out the libraries the package depends on.
package=(dpkg-dev)
# The tests: GoogleTest; libvterm reads the program's screen in a pseudo-terminal; the
# companion's web page is parsed by libxml2 and rendered by chromium; the package is built and
# checked by lintian.
tests=(libgtest-dev libvterm-dev pkg-config libxml2-dev chromium "${package[@]}" lintian)
case "$mode" in
  --build) packages=("${build[@]}") ;;
  --package) packages=("${build[@]}" "${package[@]}") ;;
  --test) packages=("${build[@]}" "${tests[@]}") ;;
  --sanitize | --fuzz) packages=("${build[@]}" "${tests[@]}" clang libclang-rt-14-dev) ;;
  # The Windows build, and the run of the whole program beside the Linux build (tmux).
  --windows) packages=("${build[@]}" g++-mingw-w64-x86-64 googletest wine64 tmux) ;;
  *)
    echo "usage: $0 [--build | --package | --test | --sanitize | --fuzz | --windows]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
