#!/usr/bin/env bash
# Runs every benchmark executable of a release build; each prints its own ratios against a peer.
set -euo pipefail
build=${1:-build/release}
shopt -s nullglob
found=0
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  if [ "$(basename "$b")" = bench_startup ]; then
    "$b" "$build/app/tovik"
  else
    "$b"
  fi
done
[ "$found" = 1 ] || echo "bench: no benchmarks built"
