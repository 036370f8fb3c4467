#!/usr/bin/env bash
# Builds everything and runs every test on a fresh Debian 12 machine (as root):
#   0. the formatting of every C++ source (.clang-format),
#   1. the Linux build (warnings as errors) and its tests,
#   2. a sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and its tests,
#   3. the Windows build (mingw-w64, static quorvine.exe) and its tests under Wine,
# The Linux build's tests include the page tests in headless Chromium.
# Build folders go under build/ (override with QUORVINE_BUILD_ROOT).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${QUORVINE_BUILD_ROOT:-build}")
jobs=${QUORVINE_JOBS:-$(nproc)}

bash scripts/setup.sh

step() { printf '\n=== %s ===\n' "$*"; }

build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DQUORVINE_WERROR=ON "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --timeout 1200
}

step "Formatting"
# Every C++ source as .clang-format lays it out.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

step "Linux build and tests"
build_and_test "$root/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo

step "Sanitizer build and tests"
build_and_test "$root/asan" -DCMAKE_BUILD_TYPE=Debug -DQUORVINE_SANITIZE=ON

step "Windows build and tests under Wine"
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$root/wineprefix}
wineboot --init >/dev/null 2>&1 || true
build_and_test "$root/windows" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake

step "All tests passed"
