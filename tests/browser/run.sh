#!/usr/bin/env bash
# Runs the link map page tests in headless Chromium.
#   tests/browser/run.sh <path to the quorvine program> [folder for screenshots]
# Installs the pinned npm packages first when they are missing or older than the lock file.
# Exits 77 (a skip for CTest) when Chromium or Node.js is not installed.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <quorvine program> [artefact folder]" >&2
  exit 2
fi
program=$(realpath "$1")
artefacts=$(realpath -m "${2:-$(dirname "$program")/../browser-artefacts}")
here=$(cd "$(dirname "$0")" && pwd)

if [ ! -x /usr/bin/chromium ]; then
  echo "SKIP: /usr/bin/chromium is not installed (Debian package chromium)"
  exit 77
fi
source "$here/../npm_packages.sh"
npm_packages "$here"

QUORVINE_BIN="$program" QUORVINE_ARTEFACTS="$artefacts" exec node --test --test-reporter=spec page.test.mjs
