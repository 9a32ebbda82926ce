#!/usr/bin/env bash
# Builds or tests the web interface in ui/.
#   scripts/ui.sh build   builds the pages into ui/dist and prints their gzipped size
#   scripts/ui.sh test    builds them, lints the sources, then runs the unit tests and the page
#                         tests (chromium)
# The npm packages are installed with `npm ci` only when package-lock.json differs from the one
# they were last installed from (its hash is kept in node_modules).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ui="$here/../ui"
cd "$ui"

stamp=node_modules/.tovik-lock-sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "ui: installing npm packages (package-lock.json changed)"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$want" >"$stamp"
fi

build() {
  npm run --silent build -- --logLevel warn
  local total=0 size
  for f in dist/assets/*.js dist/assets/*.css; do
    size=$(gzip -9 -c "$f" | wc -c)
    total=$((total + size))
  done
  echo "ui: built ui/dist; script and style sheet together $((total / 1024)) KB gzipped ($total bytes)"
}

case "${1:-}" in
  build)
    build
    ;;
  test)
    build
    npm run --silent lint
    npx vitest run --project unit
    npx vitest run --project pages
    ;;
  *)
    echo "usage: scripts/ui.sh build|test" >&2
    exit 2
    ;;
esac
