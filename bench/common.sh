# shellcheck shell=bash disable=SC2034  # the variables are used by the scripts that source this
# Shared by bench/run.sh and bench/chain.sh (sourced, from the repository's root): builds the
# release program and the bench tools, and measures whole processes.
#   QUORVINE_BUILD_ROOT  root of the build folders (default build); everything lands in its bench/
#   QUORVINE_JOBS        parallel build jobs (default: the number of cores)
root=${QUORVINE_BUILD_ROOT:-build}
bench=$root/bench
jobs=${QUORVINE_JOBS:-$(nproc)}
inputs=$bench/inputs
quorvine=$bench/release/bin/quorvine
quorvine_zlib=$bench/release-zlib/bin/quorvine
generator=$bench/tools/bin/bench_generate
xls_generator=$bench/tools/bin/bench_generate_xls
floor=$bench/tools/bin/inflate_floor
xml_bench=$bench/tools/bin/xml_bench

build_bench() {
  bash scripts/setup.sh > /dev/null
  cmake -S . -B "$bench/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVINE_TESTS=OFF \
    > /dev/null
  ninja -C "$bench/release" -j "$jobs" quorvine > /dev/null
  cmake -S bench -B "$bench/tools" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  ninja -C "$bench/tools" -j "$jobs" > /dev/null
}

# The release program with the zlib inflater, to compare documents with the default build's.
build_zlib_release() {
  cmake -S . -B "$bench/release-zlib" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVINE_TESTS=OFF \
    -DQUORVINE_INFLATE=zlib > /dev/null
  ninja -C "$bench/release-zlib" -j "$jobs" quorvine > /dev/null
}

# Whether the input `name` must be made: missing, or older than the generator.
needs_input() {
  [ ! -f "$inputs/$1.done" ] || [ "$generator" -nt "$inputs/$1.done" ]
}

# The time, in microseconds, that starting a process through GNU time costs here (the median of
# `true` run that way); measure() takes it off its figures. Call once before measure().
calibrate() {
  local times=() start end
  for _ in $(seq 9); do
    start=${EPOCHREALTIME/./}
    /usr/bin/time -v -o /dev/null true
    end=${EPOCHREALTIME/./}
    times+=("$((end - start))")
  done
  overhead_us=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 5p)
}

# measure RUNS COMMAND...: runs the command once to warm the caches, then RUNS times, standard
# output and error discarded; prints the median wall time in seconds (less the cost of starting
# a process through GNU time, see calibrate) and the largest peak resident set (KiB, as GNU time
# reports it). Fails when a run fails.
measure() {
  local runs=$1
  shift
  local stats times=() peak=0 start end rss
  stats=$(mktemp)
  "$@" > /dev/null 2>&1
  for _ in $(seq "$runs"); do
    start=${EPOCHREALTIME/./}  # microseconds, read without starting a process
    /usr/bin/time -v -o "$stats" "$@" > /dev/null 2>&1 || { rm -f "$stats"; return 1; }
    end=${EPOCHREALTIME/./}
    times+=("$((end - start - ${overhead_us:-0}))")
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$stats")
    if [ "$rss" -gt "$peak" ]; then peak=$rss; fi
  done
  rm -f "$stats"
  printf '%s\n' "${times[@]}" | sort -n |
    awk -v peak="$peak" \
      '{ t[NR] = $1 } END { printf "%.3f %d\n", t[int((NR + 1) / 2)] / 1e6, peak }'
}
