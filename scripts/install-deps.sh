#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, if missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config libncurses-dev ncurses-term
      libgtest-dev libgmock-dev libbenchmark-dev tmux clang
      groff-base  # the manual pages are checked with groff
      vim less nano man-db manpages procps)  # real hosts of the terminal tests
missing=()
for p in "${pkgs[@]}"; do
  # clang builds the fuzz targets; any installed clang++ will do.
  [ "$p" = clang ] && command -v clang++ >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null; then
  sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Please install as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
