#!/usr/bin/env bash
# Starts the desktop program from a build folder, or says plainly that there is none yet.
set -euo pipefail
build=${1:-build/release}
if [ -x "$build/app/tovik" ]; then
  exec "$build/app/tovik" "${@:2}"
fi
echo "Tovik's desktop program is not built yet: so far there is only the engine and its tests (make test)."
