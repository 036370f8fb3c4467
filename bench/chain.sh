#!/usr/bin/env bash
# Scale check: a chain of 100,000 workbooks, each linking to the next, mapped from its head on
# Linux and, where Wine and the mingw-w64 cross compiler are installed, by the Windows build
# under Wine. Starting 25,000, 50,000 or 100,000 files before the chain's end gives chains of
# those lengths; then a chain of 20,000 alone and with 20,000 newer workbooks that each link to
# its head (each raises the root time of the whole chain, the newest last); then a flat share of 100,000 small workbooks in 1,000 folders (two halves of
# 50,000 files in 500 folders each, linking within their half), mapped half and whole. The time
# should grow linearly (the ratio of the last two rows of each at most 2.2), and no run may
# crash.
#
#   bench/chain.sh
#   QUORVINE_BENCH_RUNS (default 3): timed runs per length, after one warm-up run
#   QUORVINE_BENCH_WINE (default 1; 0 leaves Wine out)
#   QUORVINE_BUILD_ROOT, QUORVINE_JOBS: see bench/common.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=${QUORVINE_BENCH_RUNS:-3}
total=100000
lengths=(25000 50000 100000)

build_bench
with_wine=false
if [ "${QUORVINE_BENCH_WINE:-1}" != 0 ] && command -v wine > /dev/null &&
  command -v x86_64-w64-mingw32-g++ > /dev/null; then
  with_wine=true
  cmake -S . -B "$bench/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVINE_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake > /dev/null
  ninja -C "$bench/windows" -j "$jobs" quorvine > /dev/null
  export WINEDEBUG=-all
fi

calibrate
mkdir -p "$inputs"
if needs_input chain; then
  rm -rf "$inputs/chain"
  "$generator" chain "$inputs/chain" "$total"
  touch "$inputs/chain.done"
fi
if needs_input flat; then
  rm -rf "$inputs/flat"
  "$generator" flat "$inputs/flat/a" 50000 500
  "$generator" flat "$inputs/flat/b" 50000 500
  touch "$inputs/flat.done"
fi
chain=$(realpath "$inputs/chain")
flat=$(realpath "$inputs/flat")

# check NAME LENGTH OUTPUT: the document must hold the whole chain, each file once as Direct.
check() {
  local direct
  direct=$(grep -o '"type":"Direct"' "$3" | wc -l)
  if [ "$direct" -ne "$2" ]; then
    echo "$1: $direct Direct nodes for a chain of $2 files" >&2
    return 1
  fi
}

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# row PLATFORM FILES "SECONDS KIB": one line of the table; remembers the seconds by platform.
declare -A last previous
row() {
  awk -v p="$1" -v n="$2" -v s="${3% *}" -v k="${3#* }" \
    'BEGIN { printf "%-10s %8d %12.3f %12.1f %14.1f\n", p, n, s, s * 1e6 / n, k / 1024 }'
  previous[$1]=${last[$1]:-}
  last[$1]=${3% *}
}
# growth PLATFORM: the ratio of its last two times, against the target of 2.2.
growth() {
  awk -v p="$1" -v a="${last[$1]}" -v b="${previous[$1]}" 'BEGIN {
    r = a / b
    printf "%-10s twice the files: %.2f times the time (target <= 2.20) %s\n", p, r,
      r <= 2.2 ? "met" : "MISSED"
  }'
}

printf '%-10s %8s %12s %12s %14s\n' platform files seconds "us/file" "peak MiB"
for length in "${lengths[@]}"; do
  head_file=$chain/wb$(printf '%05d' $((total - length))).xlsx
  "$quorvine" -o "$bench/chain.json" "$head_file" > /dev/null
  check linux "$length" "$bench/chain.json"
  row linux "$length" "$(measure "$runs" "$quorvine" -o /dev/null "$head_file")"
  if $with_wine; then
    wine "$bench/windows/bin/quorvine.exe" -o "$(windows_path "$(realpath "$bench")/chain.json")" \
      "$(windows_path "$head_file")" > /dev/null
    check windows "$length" "$bench/chain.json"
    result=$(measure "$runs" wine "$bench/windows/bin/quorvine.exe" -o NUL \
      "$(windows_path "$head_file")")
    # Wine's peak is its own processes', not the program's alone.
    row wine "$length" "$result"
  fi
done
growth linux
if $with_wine; then growth wine; fi

echo
echo "a chain of 20,000, alone and with 20,000 newer workbooks linking to its head"
if needs_input fan; then
  rm -rf "$inputs/fan"
  "$generator" chain "$inputs/fan/chain" 20000
  "$generator" fan "$inputs/fan/newer" 20000 ../chain/wb00000.xlsx
  touch "$inputs/fan.done"
fi
fan=$(realpath "$inputs/fan")
printf '%-10s %8s %12s %12s %14s\n' platform files seconds "us/file" "peak MiB"
row linux 20000 "$(measure "$runs" "$quorvine" -o /dev/null "$fan/chain/wb00000.xlsx")"
row linux 40000 "$(measure "$runs" "$quorvine" -r -o /dev/null "$fan")"

echo
echo "flat share: 100,000 workbooks in 1,000 folders, 0 to 5 links each; half of it, then all"
printf '%-10s %8s %12s %12s %14s\n' platform files seconds "us/file" "peak MiB"
last=() previous=()
row linux 50000 "$(measure "$runs" "$quorvine" -r -o /dev/null "$flat/a")"
row linux 100000 "$(measure "$runs" "$quorvine" -r -o /dev/null "$flat")"
growth linux
