#!/usr/bin/env bash
# Makes sure the Debian packages that the build and the tests need are present.
# As root it installs what is missing; otherwise it prints the apt-get line to run.
# Usage: scripts/deps.sh [extra packages...]
set -eu
packages=(cmake ninja-build g++ clang libgtest-dev libncurses-dev libvterm-dev libunicorn-dev
          pkg-config zlib1g-dev nasm dosbox hyperfine tmux python3 gdb tcc bcc time "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
