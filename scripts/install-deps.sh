#!/usr/bin/env bash
# Installs the Debian packages the suite builds, runs and tests with; does
# nothing when they are all present already.
set -euo pipefail

packages=(g++ cmake ninja-build clang libclang-rt-14-dev zlib1g-dev libsqlite3-dev qt6-base-dev
  libgtest-dev libgmock-dev libbenchmark-dev zip unzip p7zip-full sqlite3 python3 xvfb
  locales xdg-utils)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
