#!/usr/bin/env bash
# Installs the build and test dependencies that are missing (Debian packages,
# through apt-get; runs without a terminal).
set -euo pipefail
pkgs=(cmake ninja-build g++ clang libclang-rt-dev ccache python3 pkg-config libgtest-dev libgmock-dev
      libaom-dev aom-tools libdav1d-dev dav1d nasm qemu-user libsimde-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq </dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
