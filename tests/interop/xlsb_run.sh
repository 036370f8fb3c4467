#!/usr/bin/env bash
# Interop tier for binary workbooks: .xlsb files written by SheetJS (the npm package xlsx,
# pinned by tests/interop/xlsb/package-lock.json and installed on first use) with several
# sheets, shared strings and non-ASCII names. The sheet names and defined names that the
# library reads (xlsb_names) must be those SheetJS reads back, and the real program must map
# each file as a root without links or diagnostics.
#   tests/interop/xlsb_run.sh <quorvine program> <xlsb_names program> [--windows <quorvine.exe>]
# With --windows the Windows build maps the same files under Wine as well.
# Exits 77 (a skip for CTest) when Node.js and npm are not installed.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <quorvine program> <xlsb_names program>" >&2
  exit 2
fi
program=$(realpath "$1")
names=$(realpath "$2")
windows=
if [ "${3:-}" = --windows ] && [ -n "${4:-}" ]; then windows=$(realpath "$4"); fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../npm_packages.sh"
npm_packages "$here/xlsb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node write_read.mjs "$work" > "$work/sheetjs.json"
"$names" "$work"/*.xlsb > "$work/library.json"

python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
"$python" - "$work/sheetjs.json" "$work/library.json" << 'PY'
import json, sys
sheetjs = json.load(open(sys.argv[1], encoding="utf-8"))
library = json.load(open(sys.argv[2], encoding="utf-8"))
failed = False
for name, expected in sorted(sheetjs.items()):
    got = library.get(name, {"error": "not read"})
    if "error" in got:
        print(f"FAIL {name}: {got['error']}")
        failed = True
        continue
    for key in ("sheets", "names"):
        want = [list(x) if isinstance(x, list) else x for x in expected[key]]
        if got[key] != want:
            print(f"FAIL {name} {key}: library {got[key]!r}, SheetJS {want!r}")
            failed = True
    if got["strings"] == 0:
        print(f"FAIL {name}: no shared strings read")
        failed = True
    if not failed:
        print(f"ok   {name}: {len(got['sheets'])} sheets, {len(got['names'])} names,"
              f" {got['strings']} shared strings")
sys.exit(1 if failed else 0)
PY

# Each file as a root: one node, no links, no diagnostic line, status 0. Under Wine the file is
# named by its drive-letter path (a leading "/" would read as a Windows-style option).
map_each() {
  local file arg out
  for file in "$work"/*.xlsb; do
    arg=$file
    if [ "$1" = wine ]; then arg="Z:${file//\//\\}"; fi
    out=$("$@" "$arg")
    case "$out" in
      '[{"type":"Direct","path":'*'"refs":[]'*) echo "ok   mapped ${file##*/} ($1)" ;;
      *) echo "FAIL mapping ${file##*/} ($1): $out"; exit 1 ;;
    esac
  done
}
map_each "$program"
if [ -n "$windows" ]; then WINEDEBUG=-all map_each wine "$windows"; fi
