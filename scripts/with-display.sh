#!/usr/bin/env bash
# Runs a command under a private X server (Xvfb, 1280x800) and a private D-Bus session bus, and
# gives its exit status. Xvfb picks a free display number itself (-displayfd), so any number of
# these may run side by side.
#
# Usage: with-display.sh command [argument...]
set -euo pipefail

xvfb=
fifo_dir=$(mktemp -d)
trap '[ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo_dir/display" \
  2>"$fifo_dir/xvfb.log" &
xvfb=$!
# Xvfb says its display once it listens; the ceiling is for one that never does.
read -r -t 180 number <"$fifo_dir/display" || {
  echo "with-display: Xvfb did not start within 180 s" >&2
  cat "$fifo_dir/xvfb.log" >&2
  exit 1
}
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
# Accessibility bus and settings daemons are not wanted in tests; GTK waits for neither then.
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
dbus-run-session -- "$@"
