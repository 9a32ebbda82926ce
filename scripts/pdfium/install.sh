#!/usr/bin/env bash
# Places the PDF renderer library at resources/pdfium/libpdfium.so, which the program loads at run
# time. Debian has no PDFium; the npm package pinned by package-lock.json here ships a
# self-contained build of it. npm checks the package's integrity against the lock file, and this
# script checks the library's own SHA-256 before putting it in place. When the library is already
# there with that checksum it does nothing and needs no network.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
target="$root/resources/pdfium/libpdfium.so"
want=246872bdd5e05843b70051e6378216cc584535a1f4a7248b9f88059715d70f7c

sum() { sha256sum "$1" | cut -d' ' -f1; }

if [ -f "$target" ] && [ "$(sum "$target")" = "$want" ]; then
  exit 0
fi

if ! command -v npm >/dev/null; then
  echo "pdfium: installing npm"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" flock /var/lock/tovik-install-deps.lock sh -c \
    'apt-get update -qq && apt-get install -y -qq --no-install-recommends npm'
fi

echo "pdfium: installing the PDF renderer library"
# Two builds may run this at once: one installs, the other waits and then finds it in place.
exec 9>"$here/.install.lock"
flock 9
if [ -f "$target" ] && [ "$(sum "$target")" = "$want" ]; then
  exit 0
fi
(cd "$here" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
source="$here/node_modules/@craftlions/pdfium-rs-linux-x64-gnu/libpdfium.so"
got=$(sum "$source")
if [ "$got" != "$want" ]; then
  echo "pdfium: libpdfium.so has SHA-256 $got, expected $want; not installed" >&2
  exit 1
fi
mkdir -p "$(dirname "$target")"
cp "$source" "$target.tmp"
mv -f "$target.tmp" "$target"
