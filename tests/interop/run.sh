#!/usr/bin/env bash
# Interop tier: workbooks with external links written by LibreOffice, mapped by the real program.
#   tests/interop/run.sh <quorvine program> [--windows <quorvine.exe>] [--keep]
# With --windows the Windows build runs on the same files under Wine as well.
# Exits 77 (a skip for CTest) when LibreOffice (soffice) is not installed.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <quorvine program> [--windows <quorvine.exe>] [--keep]" >&2
  exit 2
fi
if ! command -v soffice > /dev/null; then
  echo "SKIP: soffice is not installed (Debian package libreoffice-calc)"
  exit 77
fi

# Debian's python3-openpyxl and python3-xlrd live in the system interpreter's path; a python3
# found first on PATH (a virtual environment, pyenv) may not see them.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
exec "$python" "$(dirname "$0")/interop.py" "$@"
