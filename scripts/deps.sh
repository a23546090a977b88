#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed: installs them when run as root,
# and otherwise names the ones to install.
set -euo pipefail
# libxml2-dev and chromium: the companion's web page is parsed and rendered by the tests.
packages=(cmake make g++ libncurses-dev libgtest-dev libvterm-dev pkg-config libcli11-dev dpkg-dev
  libxml2-dev chromium libcsv-dev)
if [[ "${1:-}" == "--sanitize" || "${1:-}" == "--fuzz" ]]; then packages+=(clang libclang-rt-14-dev); fi
# The Windows build: the cross compiler, GoogleTest's sources, wine to run the tests, and tmux
# for the run of the whole program.
if [[ "${1:-}" == "--windows" ]]; then packages+=(g++-mingw-w64-x86-64 googletest wine64 tmux); fi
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
