#!/usr/bin/env bash
# Coverage-guided fuzzing of the targets in fuzz/ with libFuzzer, on Debian 12 (as root):
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Installs clang 19 and its libFuzzer runtime (through scripts/setup.sh), builds every target
# with -fsanitize=fuzzer,address,undefined in build/fuzz (under QUORVINE_BUILD_ROOT), then runs
# each TARGET (default: all of fuzz/*_fuzz.cpp) for SECONDS (default 1800) with its dictionary
# fuzz/dict/<target>.dict and its corpus fuzz/corpus/<target>, a memory limit of 2 GiB and a
# time-out per input. Afterwards the corpus is minimised (-merge=1) back into fuzz/corpus/<target>:
# the named files there (seeds written by hand, regression inputs) always stay, and of the
# inputs the fuzzer found, only those that reach code none of the kept ones reach are kept,
# named by their SHA-1. The merge counts edges only, not how often each runs (-use_counters=0):
# that keeps every edge reached with a corpus a few times smaller.
#
# A crash, leak, time-out or out-of-memory input ends that target's run; it is kept in
# build/fuzz/artifacts/<target>/ and the script goes on with the next target and exits with
# status 1 at the end. Once fixed, copy the input into the corpus under a name that says what
# it is: the unit tests replay every corpus file in every build.
#
# Each target's executions, coverage (cov: edges, ft: features) and the seconds it ran (fewer than
# asked when an input crashed it) are printed at the end and written to build/fuzz/summary.txt.
# Set QUORVINE_FUZZ_NICE (default 10) to run the fuzzers at another priority, and
# QUORVINE_FUZZ_JOBS (default 1) to fuzz that many targets at once, one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${QUORVINE_BUILD_ROOT:-build}")
build="$root/fuzz"
seconds=${1:-1800}
shift $(($# > 0 ? 1 : 0))
niceness=${QUORVINE_FUZZ_NICE:-10}
jobs=${QUORVINE_FUZZ_JOBS:-1}

bash scripts/setup.sh clang-19 libclang-rt-19-dev

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVINE_FUZZ=ON -DQUORVINE_TESTS=OFF >/dev/null
nice -n "$niceness" ninja -C "$build" fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

# A file the fuzzer named after its content (40 hexadecimal digits), as opposed to a named seed.
found_by_fuzzer() { [[ $(basename "$1") =~ ^[0-9a-f]{40}$ ]]; }

# Merges the committed corpus and the run's finds into the named files plus what reaches new edges.
minimise() {
  local binary=$1 corpus=$2 found=$3 log=$4
  local kept
  kept=$(mktemp -d)
  for file in "$corpus"/*; do
    if [ -f "$file" ] && ! found_by_fuzzer "$file"; then cp "$file" "$kept/"; fi
  done
  nice -n "$niceness" "$binary" -merge=1 -use_counters=0 -rss_limit_mb=2048 -timeout=10 \
    "$kept" "$corpus" "$found" >"$log" 2>&1
  rm -f "$corpus"/*
  cp -r "$kept"/. "$corpus/"
  rm -rf "$kept"
}

# Fuzzes one target, then minimises its corpus; its summary line goes to lines/<target>.
fuzz_target() {
  local target=$1
  local binary="$build/bin/${target}_fuzz"
  local corpus="fuzz/corpus/$target"
  local found="$build/found/$target"
  local artifacts="$build/artifacts/$target"
  local log="$build/logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  rm -rf "$found" && mkdir -p "$found"
  printf '=== %s (%s s) started\n' "$target" "$seconds"
  local status=0 started=$SECONDS
  nice -n "$niceness" "$binary" "$found" "$corpus" -dict="fuzz/dict/$target.dict" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
  local elapsed=$((SECONDS - started))
  # The executions from the final stats, the coverage from the last status line
  # ("#<runs> ... cov: <edges> ft: <features> ...").
  local runs last cov ft line
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  last=$(grep -E '^#[0-9]+.* cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
  ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")
  line="$target: ${runs:-?} executions, cov ${cov:-?}, ft ${ft:-?}, $elapsed s"
  if [ "$status" -ne 0 ]; then
    line+=", FAILED (status $status; see $log and $artifacts)"
  fi
  minimise "$binary" "$corpus" "$found" "$build/logs/$target.merge.log"
  line+="; corpus $(find "$corpus" -type f | wc -l) files, $(du -sh "$corpus" | cut -f1)"
  echo "$line" | tee "$lines/$target"
}

lines="$build/lines"
rm -rf "$lines" && mkdir -p "$lines"
# Lane k fuzzes targets k, k + jobs, k + 2 jobs, ... one after another.
for ((lane = 0; lane < jobs; lane++)); do
  (
    for ((i = lane; i < ${#targets[@]}; i += jobs)); do fuzz_target "${targets[i]}"; done
  ) &
done
wait

summary="$build/summary.txt"
for target in "${targets[@]}"; do
  cat "$lines/$target" 2>/dev/null || echo "$target: FAILED (no result; see the output above)"
done >"$summary"
printf '\n=== Summary ===\n'
cat "$summary"
if grep -q FAILED "$summary"; then exit 1; fi
