#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs each
# for FUZZ_SECONDS over a scratch copy of its seed corpus, so the seeds in the repository stay as
# they are. Any crash, leak or time-out fails the run.
set -euo pipefail
seconds=${FUZZ_SECONDS:-30}
cmake --preset fuzz >/dev/null
list=build/fuzz/fuzzers.txt
if [ ! -s "$list" ]; then
  echo "fuzz: no fuzz targets"
  exit 0
fi
cmake --build --preset fuzz -j "$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while read -r name corpus; do
  mkdir -p "$work/$name"
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/$name/"
  echo "fuzz: $name for ${seconds}s"
  (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "$OLDPWD/build/fuzz/fuzz/$name" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      "$work/$name" 2>"$work/$name.log") || { tail -n 60 "$work/$name.log"; exit 1; }
  grep -E '^stat::number_of_executed_units' "$work/$name.log" || true
done <"$list"
echo "fuzz: all targets ran clean"
