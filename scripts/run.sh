#!/usr/bin/env bash
# Builds Quorvine and runs it: `scripts/run.sh [OPTIONS] [PATHS...]`. Without a path it maps
# the sample share in examples/ (made on first use by examples/make_share.py).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVINE_TESTS=OFF >/dev/null
ninja -C build/release quorvine >/dev/null

has_path=false
takes_value=false
for argument in "$@"; do
  if $takes_value; then takes_value=false; continue; fi
  case "$argument" in -o|--output) takes_value=true ;; -*) ;; *) has_path=true ;; esac
done
if ! $has_path; then
  [ -d examples/share ] || python3 examples/make_share.py examples/share
  set -- "$@" -r examples/share
fi
exec build/release/bin/quorvine "$@"
