#!/usr/bin/env bash
# Launches an interop tier written in Python with the system interpreter:
#   tests/interop/run.sh interop.py <quorvine program> [--windows <quorvine.exe>] [--keep]
#       workbooks with external links written by LibreOffice, mapped by the real program; with
#       --windows the Windows build runs on the same files under Wine as well;
#   tests/interop/run.sh ods_interop.py <quorvine program> <ods_values program> [--keep]
#       OpenDocument spreadsheets written by LibreOffice and Gnumeric's ssconvert (where
#       installed), read by the library and mapped by the real program.
# Exits 77 (a skip for CTest) when LibreOffice (soffice) is not installed.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <tier script> <quorvine program> [tier arguments...]" >&2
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
tier=$1
shift
exec "$python" "$(dirname "$0")/$tier" "$@"
