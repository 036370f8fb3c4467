#!/usr/bin/env bash
# Whole-process benchmark: Quorvine (release build) on
#   (a) one workbook whose shared-string part holds 2,000,000 distinct strings, one link;
#   (b) a share of 2,000 small workbooks in nested folders, 0 to 5 relative links each;
#   (c) an OpenDocument spreadsheet of 500,000 cells over five tables, with the long runs of
#       repeated empty cells and rows that real files have;
# beside the floor (bench/inflate_floor.cpp: zlib inflating exactly the parts an open reads, the
# share's 2,000 files in one process; for the big workbook also with the cost of writing the
# shared strings' text into fresh memory, which any reader that keeps them pays) and beside
# openpyxl's read-only open with links kept (the share's files in one Python process), where
# Debian's python3-openpyxl is installed.
# Prints median wall times, peak memory and the ratios against their targets.
#
#   bench/run.sh
#   QUORVINE_BENCH_RUNS (default 5): timed runs per command, after one warm-up run
#   QUORVINE_BENCH_OPENPYXL_RUNS (default 1; 0 leaves openpyxl out)
#   QUORVINE_BUILD_ROOT, QUORVINE_JOBS: see bench/common.sh
# Inputs are generated once, under the build folder, and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=${QUORVINE_BENCH_RUNS:-5}
openpyxl_runs=${QUORVINE_BENCH_OPENPYXL_RUNS:-1}

build_bench
calibrate
mkdir -p "$inputs"
if needs_input big; then
  "$generator" big "$inputs/big.xlsx" > "$inputs/big.meta"
  touch "$inputs/big.done"
fi
if needs_input ods; then
  "$generator" ods "$inputs/cells.ods" > "$inputs/ods.meta"
  touch "$inputs/ods.done"
fi
if needs_input share; then
  rm -rf "$inputs/share"
  "$generator" share "$inputs/share" 2000
  touch "$inputs/share.done"
fi
text_bytes=$(awk -F= '/shared_strings_utf8_bytes/ {print $2}' "$inputs/big.meta")
xml_bytes=$(awk -F= '/shared_strings_xml_bytes/ {print $2}' "$inputs/big.meta")

python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3  # Debian's openpyxl is in its path
has_openpyxl=false
if [ "$openpyxl_runs" -gt 0 ] && "$python" -c 'import openpyxl' 2> /dev/null; then
  has_openpyxl=true
fi

# row LABEL "SECONDS KIB": one line of the table.
row() {
  awk -v l="$1" -v s="${2% *}" -v k="${2#* }" \
    'BEGIN { printf "  %-28s %9.3f s %9.1f MiB\n", l, s, k / 1024 }'
}
# verdict NAME VALUE LIMIT [at-least]: a ratio against its target, "met" or "MISSED".
verdict() {
  awk -v n="$1" -v v="$2" -v l="$3" -v least="${4:-}" 'BEGIN {
    ok = least ? v >= l : v <= l
    printf "  %-40s %8.2f (target %s %.2f) %s\n", n, v, least ? ">=" : "<=", l,
      ok ? "met" : "MISSED"
  }'
}
# ratio NAME VALUE: a ratio without a target.
ratio() { awk -v n="$1" -v v="$2" 'BEGIN { printf "  %-40s %8.2f\n", n, v }'; }
# time_ratio A B, mib A: from "SECONDS KIB" pairs.
time_ratio() { awk -v a="${1% *}" -v b="${2% *}" 'BEGIN { print a / b }'; }
mib() { awk -v k="${1#* }" 'BEGIN { print k / 1024 }'; }

echo "big workbook: 2,000,000 shared strings, $((xml_bytes / 1000000)) MB of XML," \
  "$((text_bytes / 1000000)) MB of UTF-8 text"
q=$(measure "$runs" "$quorvine" "$inputs/big.xlsx")
f=$(measure "$runs" "$floor" "$inputs/big.xlsx")
big_floor=$f
k=$(measure "$runs" "$floor" --keep "$text_bytes" "$inputs/big.xlsx")
row "quorvine" "$q"
row "inflate floor" "$f"
row "floor + text kept" "$k"
if $has_openpyxl; then
  o=$(measure "$openpyxl_runs" "$python" bench/openpyxl_open.py "$inputs/big.xlsx")
  row "openpyxl (read-only, links)" "$o"
fi
verdict "time, quorvine / floor" "$(time_ratio "$q" "$f")" 1.3
ratio "time, quorvine / (floor + text kept)" "$(time_ratio "$q" "$k")"
memory_limit=$(awk -v t="$text_bytes" 'BEGIN { print (1.5 * t + 32 * 1048576) / 1048576 }')
verdict "peak MiB (1.5 x text + 32 MiB)" "$(mib "$q")" "$memory_limit"
if $has_openpyxl; then ratio "time, openpyxl / quorvine" "$(time_ratio "$o" "$q")"; fi

echo
echo "share: 2,000 workbooks in nested folders, quorvine -r"
q=$(measure "$runs" "$quorvine" -r "$inputs/share")
f=$(measure "$runs" "$floor" "$inputs/share")
row "quorvine" "$q"
row "inflate floor" "$f"
verdict "time, quorvine / floor" "$(time_ratio "$q" "$f")" 2
if $has_openpyxl; then
  o=$(measure "$openpyxl_runs" "$python" bench/openpyxl_open.py "$inputs/share")
  row "openpyxl (read-only, links)" "$o"
  verdict "time, openpyxl / quorvine" "$(time_ratio "$o" "$q")" 20 at-least
fi

echo
ods_bytes=$(awk -F= '/content_xml_bytes/ {print $2}' "$inputs/ods.meta")
ods_cells=$(awk -F= '/^cells/ {print $2}' "$inputs/ods.meta")
echo "OpenDocument spreadsheet: $ods_cells cells over five tables," \
  "$((ods_bytes / 1000000)) MB of content XML"
q=$(measure "$runs" "$quorvine" "$inputs/cells.ods")
f=$(measure "$runs" "$floor" "$inputs/cells.ods")
row "quorvine" "$q"
row "inflate floor" "$f"
verdict "time, quorvine / floor" "$(time_ratio "$q" "$f")" 3
# What the open keeps grows with the cells present (about 100 bytes each), never with the
# repeat counts: 16,384 columns by 1,048,576 rows per table are declared.
memory_limit=$(awk -v c="$ods_cells" 'BEGIN { print (200 * c + 32 * 1048576) / 1048576 }')
verdict "peak MiB (200 B x cells + 32 MiB)" "$(mib "$q")" "$memory_limit"

if [ -x "$xml_bench" ]; then
  echo
  echo "XML reader on generated 32 MB parts (bench/xml_bench.cpp), MB of XML per second"
  "$xml_bench" --benchmark_format=csv 2> /dev/null |
    awk -F, 'NR > 1 { gsub(/"/, "", $1); printf "  %-28s %9.0f MB/s\n", $1, $6 / 1e6 }'
  awk -v b="$xml_bytes" -v s="${big_floor% *}" \
    'BEGIN { printf "  %-28s %9.0f MB/s\n", "inflate, big workbook floor", b / s / 1e6 }'
fi
