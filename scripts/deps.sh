#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing (apt-get update once, then install).
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config libplist-dev nlohmann-json3-dev libicu-dev libssl-dev
  libjpeg62-turbo-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  clang libclang-rt-14-dev  # clang and its libFuzzer runtime build the fuzz targets (fuzz/)
  clang-format  # the format check (scripts/check_format.sh)
  python3)  # the benchmark table (scripts/bench.sh)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y "${missing[@]}"
