#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs each
# for FUZZ_SECONDS over a scratch copy of its seed corpus, so the seeds in the repository stay as
# they are. The targets run side by side, as many at once as there are cores (FUZZ_JOBS), so the
# whole run takes about FUZZ_SECONDS times the number of targets over the number of cores. Any
# crash, leak or time-out fails the run, after every started target has finished. libFuzzer's
# time-out for one input is the clock's, so it is a minute: on a busy machine a slow input is not
# yet a hang.
set -euo pipefail
seconds=${FUZZ_SECONDS:-30}
parallel=${FUZZ_JOBS:-$(nproc)}
cmake --preset fuzz >/dev/null
list=build/fuzz/fuzzers.txt
if [ ! -s "$list" ]; then
  echo "fuzz: no fuzz targets"
  exit 0
fi
# Only the fuzz targets and what they link: the engine's other modules are the tests' business.
cmake --build --preset fuzz -j "$(nproc)" --target $(cut -d' ' -f1 "$list")
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sanitizer's bookkeeping for each allocation (its stack, a fill of its first bytes, a large
# quarantine of freed blocks) cost the PDF targets, whose parser allocates an object per token,
# more than half of every input and most of their memory; a short allocation stack still names
# the culprit, and the crash's own stack stays whole.
asan_options=detect_leaks=1:malloc_context_size=4:max_malloc_fill_size=0:quarantine_size_mb=32

# One target over its corpus; its output goes to its own log, shown only when it fails.
run_one() {
  local name=$1 corpus=$2
  mkdir -p "$work/$name" "$work/$name.run"
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/$name/"
  if (cd "$work/$name.run" && ASAN_OPTIONS=$asan_options "$root/build/fuzz/fuzz/$name" \
        -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
        "$work/$name" >"$work/$name.log" 2>&1); then
    echo "fuzz: $name ran clean ($(grep -E '^stat::number_of_executed_units' "$work/$name.log" |
      awk '{print $2}') runs)"
  else
    echo "fuzz: $name FAILED"
    tail -n 60 "$work/$name.log"
    return 1
  fi
}

failed=0
running=0
while read -r name corpus; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  echo "fuzz: $name for ${seconds}s"
  run_one "$name" "$corpus" &
  running=$((running + 1))
done <"$list"
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: some targets failed"
  exit 1
fi
echo "fuzz: all targets ran clean"
