#!/usr/bin/env bash
# Interop tier for OpenDocument spreadsheets (tests/interop/ods_interop.py):
#   tests/interop/ods_run.sh <quorvine program> <ods_values program> [--keep]
# Exits 77 (a skip for CTest) when LibreOffice (soffice) is not installed; Gnumeric's ssconvert
# (Debian package gnumeric) adds its files where it is installed.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <quorvine program> <ods_values program> [--keep]" >&2
  exit 2
fi
if ! command -v soffice > /dev/null; then
  echo "SKIP: soffice is not installed (Debian package libreoffice-calc)"
  exit 77
fi

python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
exec "$python" "$(dirname "$0")/ods_interop.py" "$@"
