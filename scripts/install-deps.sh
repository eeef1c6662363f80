#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  cmake ninja-build pkg-config g++
  libgtest-dev libgmock-dev libbenchmark-dev
  libtbb-dev
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd clinfo
  libtiff-dev libpng-dev
  qt6-base-dev qt6-base-dev-tools
  lib2geom-dev libboost-dev
  xvfb xdotool x11-apps x11-utils imagemagick openbox
  clang libclang-rt-14-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
