#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed: installs them when run as root,
# and otherwise names the ones to install.
set -euo pipefail
# libxml2-dev and chromium: the companion's web page is parsed and rendered by the tests.
packages=(cmake make g++ libncurses-dev libgtest-dev libvterm-dev pkg-config libcli11-dev dpkg-dev
  libxml2-dev chromium)
if [[ "${1:-}" == "--sanitize" || "${1:-}" == "--fuzz" ]]; then packages+=(clang libclang-rt-14-dev); fi
# The Windows build: the cross compiler, GoogleTest's sources, wine to run the tests, and tmux
# for the run of the whole program.
if [[ "${1:-}" == "--windows" ]]; then packages+=(g++-mingw-w64-x86-64 googletest wine64 tmux); fi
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
