#!/usr/bin/env bash
# Starts the desktop program from a build folder (it finds its pages in ui/dist and its resources
# in resources/ of the source tree, so nothing needs installing). The program itself says so and
# ends with status 1 when there is no display.
set -euo pipefail
build=${1:-build/release}
if [ ! -x "$build/app/tovik" ]; then
  echo "There is no desktop program in $build yet: build it first (make run)." >&2
  exit 1
fi
exec "$build/app/tovik" "${@:2}"
