#!/usr/bin/env bash
# Whole-process benchmark: Quorvine (release build) on
#   (a) big: one workbook whose shared-string part holds 2,000,000 distinct, regular strings
#       (the earlier generator's, kept so that earlier figures stay comparable), one link;
#   (b) realistic: the same size of workbook whose strings compress like real workbooks'
#       (bench/realistic_strings.h: words, names, amounts, dates, codes, rich and non-ASCII text);
#   (c) share: 2,000 small workbooks in nested folders, 0 to 5 relative links each;
#   (d) legacy: an .xls workbook of 500,000 cells over five sheets (every sheet is read in the
#       open), beside reading the file (cat) and beside xlrd opening it (python3-xlrd);
#   (e) binary: a binary workbook (.xlsb) whose shared-string part holds 2,000,000 of the
#       realistic strings (bench_generate big-binary), beside the zlib floor of the parts its
#       open reads;
#   (f) ods: an OpenDocument spreadsheet of 500,000 cells over five tables, with the long runs
#       of repeated empty cells and rows that real files have;
# beside two floors (bench/inflate_floor.cpp: an inflater inflating exactly the parts an open
# reads and checking their CRC-32, the share's 2,000 files in one process): zlib + CRC-32, and
# ISA-L with its CRC-32; and beside openpyxl's read-only open with links kept (the share's files
# in one Python process), where Debian's python3-openpyxl is installed.
# Prints one table of median wall times, ratios and peak memory, the targets, whether the ISA-L
# and zlib builds write the same documents, and the XML reader's throughput.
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
xlrd_runs=${QUORVINE_BENCH_XLRD_RUNS:-1}

build_bench
build_zlib_release
calibrate
mkdir -p "$inputs"
for big in big realistic; do
  if needs_input "$big"; then
    "$generator" "$big" "$inputs/$big.xlsx" > "$inputs/$big.meta"
    touch "$inputs/$big.done"
  fi
done
if needs_input big-binary; then
  "$generator" big-binary "$inputs/big.xlsb" > "$inputs/big-binary.meta"
  touch "$inputs/big-binary.done"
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
if [ ! -f "$inputs/xls.done" ] || [ "$xls_generator" -nt "$inputs/xls.done" ]; then
  "$xls_generator" "$inputs/big.xls" > "$inputs/xls.meta"
  touch "$inputs/xls.done"
fi
meta() { awk -F= -v k="$2" '$1 == k {print $2}' "$inputs/$1.meta"; }

python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3  # Debian's openpyxl is in its path
has_openpyxl=false
if [ "$openpyxl_runs" -gt 0 ] && "$python" -c 'import openpyxl' 2> /dev/null; then
  has_openpyxl=true
fi
has_isal=false
if "$floor" --engine isal > /dev/null 2>&1; then has_isal=true; fi

# The figures of one input, "SECONDS KIB" each, in q (quorvine), z (zlib floor), i (ISA-L
# floor), o (openpyxl); "-" where not measured.
declare -A q z i o
measure_input() {
  local name=$1
  shift
  q[$name]=$(measure "$runs" "$quorvine" "$@")
  z[$name]=$(measure "$runs" "$floor" --engine zlib "${@: -1}")
  i[$name]=-
  if $has_isal; then i[$name]=$(measure "$runs" "$floor" --engine isal "${@: -1}"); fi
  o[$name]=-
  if $has_openpyxl; then
    o[$name]=$(measure "$openpyxl_runs" "$python" bench/openpyxl_open.py "${@: -1}")
  fi
}
measure_input big "$inputs/big.xlsx"
measure_input realistic "$inputs/realistic.xlsx"
measure_input share -r "$inputs/share"

# seconds FIGURE, ratio A B: from "SECONDS KIB" figures ("-" stays "-").
seconds() { if [ "$1" = - ]; then echo -; else echo "${1% *}"; fi; }
ratio() {
  if [ "$1" = - ] || [ "$2" = - ]; then echo -; else
    awk -v a="${1% *}" -v b="${2% *}" 'BEGIN { printf "%.2f", a / b }'
  fi
}

echo "Median of $runs runs (openpyxl: $openpyxl_runs), seconds; peak resident memory of quorvine."
printf '%-12s %9s %9s %9s %9s %8s %8s %11s %9s\n' input quorvine "zlib+crc" "isal+crc" \
  openpyxl "q/zlib" "q/isal" "openpyxl/q" "peak MiB"
for name in big realistic share; do
  printf '%-12s %9s %9s %9s %9s %8s %8s %11s %9.1f\n' "$name" \
    "$(seconds "${q[$name]}")" "$(seconds "${z[$name]}")" "$(seconds "${i[$name]}")" \
    "$(seconds "${o[$name]}")" "$(ratio "${q[$name]}" "${z[$name]}")" \
    "$(ratio "${q[$name]}" "${i[$name]}")" "$(ratio "${o[$name]}" "${q[$name]}")" \
    "$(awk -v k="${q[$name]#* }" 'BEGIN { print k / 1024 }')"
done

# verdict NAME VALUE LIMIT [at-least]: a figure against its target, "met" or "MISSED".
verdict() {
  awk -v n="$1" -v v="$2" -v l="$3" -v least="${4:-}" 'BEGIN {
    if (v == "-") { printf "  %-48s %8s (target %s %.2f) not measured\n", n, v, least ? ">=" : "<=", l; exit }
    ok = least ? v >= l : v <= l
    printf "  %-48s %8.2f (target %s %.2f) %s\n", n, v, least ? ">=" : "<=", l, ok ? "met" : "MISSED"
  }'
}
text_bytes=$(meta realistic shared_strings_utf8_bytes)
xml_bytes=$(meta realistic shared_strings_xml_bytes)
echo
echo "Targets (realistic: $((xml_bytes / 1000000)) MB of shared-string XML," \
  "$((text_bytes / 1000000)) MB of UTF-8 text)"
verdict "realistic, quorvine / (zlib + CRC floor)" "$(ratio "${q[realistic]}" "${z[realistic]}")" 0.75
verdict "realistic, quorvine / (ISA-L floor)" "$(ratio "${q[realistic]}" "${i[realistic]}")" 2.5
verdict "realistic, peak MiB (1.5 x text + 32 MiB)" \
  "$(awk -v k="${q[realistic]#* }" 'BEGIN { print k / 1024 }')" \
  "$(awk -v t="$text_bytes" 'BEGIN { print (1.5 * t + 32 * 1048576) / 1048576 }')"
verdict "share, quorvine / (zlib + CRC floor)" "$(ratio "${q[share]}" "${z[share]}")" 1.0
if $has_openpyxl; then
  verdict "share, openpyxl / quorvine" "$(ratio "${o[share]}" "${q[share]}")" 20 at-least
fi

# against_floor NAME INPUT RATIO MEMORY_RULE MEMORY_MIB: times the open of INPUT beside the zlib +
# CRC floor of the parts it reads, and checks the ratio against RATIO and the peak memory
# against MEMORY_MIB (MEMORY_RULE says how that was reckoned).
against_floor() {
  local name=$1 input=$2 target=$3 rule=$4 limit=$5 opened floor_time
  opened=$(measure "$runs" "$quorvine" "$input")
  floor_time=$(measure "$runs" "$floor" --engine zlib "$input")
  printf '  %-28s %9s s\n' quorvine "$(seconds "$opened")" "inflate floor (zlib + CRC)" \
    "$(seconds "$floor_time")"
  verdict "$name, quorvine / (zlib + CRC floor)" "$(ratio "$opened" "$floor_time")" "$target"
  verdict "$name, peak MiB ($rule)" "$(awk -v k="${opened#* }" 'BEGIN { print k / 1024 }')" \
    "$limit"
}

echo
echo "Legacy workbook: $(meta xls cells) cells over 5 sheets, $(($(meta xls bytes) / 1000000)) MB"
legacy=$(measure "$runs" "$quorvine" "$inputs/big.xls")
legacy_cat=$(measure "$runs" cat "$inputs/big.xls")
printf '  %-28s %9s s\n' quorvine "$(seconds "$legacy")" "cat (reading the file)" \
  "$(seconds "$legacy_cat")"
# Each as a whole process, its start included: reading 6 MB takes a few milliseconds, about
# what starting a process takes, so the figures less the start would compare noise.
whole() { awk -v s="${1% *}" -v o="$overhead_us" 'BEGIN { printf "%.4f 0", s + o / 1e6 }'; }
verdict "legacy, quorvine / cat (whole processes)" \
  "$(ratio "$(whole "$legacy")" "$(whole "$legacy_cat")")" 3
if [ "$xlrd_runs" -gt 0 ] && "$python" -c 'import xlrd' 2> /dev/null; then
  legacy_xlrd=$(measure "$xlrd_runs" "$python" bench/xlrd_open.py "$inputs/big.xls")
  printf '  %-28s %9s s\n' "xlrd (every sheet's cells)" "$(seconds "$legacy_xlrd")"
  verdict "legacy, xlrd / quorvine" "$(ratio "$legacy_xlrd" "$legacy")" 15 at-least
fi

echo
ods_bytes=$(awk -F= '/content_xml_bytes/ {print $2}' "$inputs/ods.meta")
ods_cells=$(awk -F= '/^cells/ {print $2}' "$inputs/ods.meta")
echo "OpenDocument spreadsheet: $ods_cells cells over five tables," \
  "$((ods_bytes / 1000000)) MB of content XML"
# What the open keeps grows with the cells present (about 100 bytes each), never with the
# repeat counts: 16,384 columns by 1,048,576 rows per table are declared.
against_floor ods "$inputs/cells.ods" 3 "200 B x cells + 32 MiB" \
  "$(awk -v c="$ods_cells" 'BEGIN { print (200 * c + 32 * 1048576) / 1048576 }')"

echo
xlsb_bytes=$(meta big-binary shared_strings_bin_bytes)
xlsb_text=$(meta big-binary shared_strings_utf8_bytes)
echo "Binary workbook: $(meta big-binary strings) shared strings," \
  "$((xlsb_bytes / 1000000)) MB of string records, $((xlsb_text / 1000000)) MB of UTF-8 text"
against_floor xlsb "$inputs/big.xlsb" 1.5 "1.5 x text + 32 MiB" \
  "$(awk -v t="$xlsb_text" 'BEGIN { print (1.5 * t + 32 * 1048576) / 1048576 }')"

echo
echo "The ISA-L and zlib builds' documents"
for input in "$inputs/big.xlsx" "$inputs/realistic.xlsx" "-r $inputs/share"; do
  # shellcheck disable=SC2086  # the share's entry carries its flag
  if cmp -s <("$quorvine" $input 2> /dev/null) <("$quorvine_zlib" $input 2> /dev/null); then
    echo "  identical: ${input##*/}"
  else
    echo "  DIFFERENT: ${input##*/}"
  fi
done

if [ -x "$xml_bench" ]; then
  echo
  echo "XML reader on generated 32 MB parts (bench/xml_bench.cpp), MB of XML per second"
  "$xml_bench" --benchmark_format=csv 2> /dev/null |
    awk -F, 'NR > 1 { gsub(/"/, "", $1); printf "  %-32s %9.0f MB/s\n", $1, $6 / 1e6 }' |
    tee "$bench/xml_bench.txt"
  verdict "realistic shared strings, XML reader GB/s" \
    "$(awk '$1 == "BM_RealisticSharedStringsStep" { print $2 / 1000 }' "$bench/xml_bench.txt")" \
    1.5 at-least
  awk -v b="$xml_bytes" -v s="${z[realistic]% *}" -v t="${i[realistic]% *}" 'BEGIN {
    printf "  %-32s %9.0f MB/s\n", "inflate, realistic, zlib + CRC", b / s / 1e6
    if (t != "-") printf "  %-32s %9.0f MB/s\n", "inflate, realistic, ISA-L", b / t / 1e6
  }'
fi
