#!/usr/bin/env bash
# Installs everything the build, the tests and the Windows build need on a fresh Debian 12
# machine (run as root), and the packages named as arguments (scripts/fuzz.sh asks for its
# compiler this way). Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  zlib1g-dev libisal-dev libcli11-dev nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64
  chromium nodejs
  # the interop tests (LibreOffice, Gnumeric, openpyxl, xlrd), the benchmark (GNU time), the
  # progress line's test in a pseudo-terminal (script), profiling (perf, valgrind)
  libreoffice-calc gnumeric python3-openpyxl python3-xlrd time bsdutils linux-perf valgrind
  "$@"
)
# The page tests install their npm packages with npm, which Debian packages apart from nodejs
# (a Node.js build that bundles npm conflicts with that package).
command -v npm > /dev/null || packages+=(npm)

need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
