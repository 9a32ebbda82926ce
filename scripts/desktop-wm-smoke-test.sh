#!/usr/bin/env bash
# The desktop program under xfwm4, a window manager that focuses new windows and clicked ones,
# with its compositor off and then on, under a virtual X server with a session bus of its own:
#   scripts/desktop-wm-smoke-test.sh <tovik built with the control socket>
# With the main window focused, two tools show the island, which tells the window manager that it
# takes no focus, and the focus stays on the main window while the island shows, while it is
# clicked and after it hides; the main page then still takes keys (Tab moves its focus) and
# Ctrl+Q ends the program with status 0. Before that, without the compositor, a Shift-drag from a
# file's icon in a real Thunar window, moving 12 × 8 px every 50 ms from the press on, opens the
# gesture wheel every time, though Thunar's drag icon covers the pointer from its first step.
set -euo pipefail

program=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

smoke_name=wm-smoke
# shellcheck source=scripts/smoke-common.sh
source "$here/smoke-common.sh"

# Thunar shows the folder's file as one large icon, so that a press lands on it whatever bars
# stand above the view (Thunar warns the root account in one).
channels="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
mkdir -p "$channels"
cat >"$channels/thunar.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="thunar" version="1.0">
  <property name="last-view" type="string" value="ThunarIconView"/>
  <property name="last-icon-view-zoom-level" type="string" value="THUNAR_ZOOM_LEVEL_400_PERCENT"/>
  <property name="last-side-pane" type="string" value="void"/>
  <property name="last-window-width" type="int" value="600"/>
  <property name="last-window-height" type="int" value="500"/>
</channel>
XML

# Starts xfwm4 with its compositor "off" or "on", in place of the one running, and waits until it
# manages the screen.
start_xfwm4() {
  local deadline=$((SECONDS + patience)) check
  if [ -n "${wm_pid:-}" ]; then
    kill "$wm_pid"
    wait "$wm_pid" || true
    # A window manager gone leaves its check on the root window, naming a window no more.
    xprop -root -remove _NET_SUPPORTING_WM_CHECK
  fi
  xfwm4 --compositor="$1" >"$work/xfwm4-$1.log" 2>&1 &
  wm_pid=$!
  until check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) && grep -q 'window id' <<<"$check"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "xfwm4 --compositor=$1 did not start"
    sleep 0.1
  done
}

# The X window holding the keyboard focus is the main window ($main).
focus_on_main() {
  local focus
  focus=$(xdotool getwindowfocus)
  [ "$focus" = "$main" ] ||
    fail "$1: the focus is on $(xdotool getwindowname "$focus" 2>/dev/null || echo "$focus"), not the main window"
}

# Presses the first element of the island matching the selector $1 where the X server has the
# island.
press_in_island() {
  local id x y rect bx by
  id=$(xdotool search --onlyvisible --name '^Tovik Activity$' | head -1)
  [ -n "$id" ] || fail "the island is not shown"
  read -r x y <<<"$(xwininfo -id "$id" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')"
  rect=$(ask "{\"ctl\":\"rect\",\"window\":\"island\",\"selector\":\"$1\"}")
  read -r bx by <<<"$(python3 -c 'import json,sys; r=json.loads(sys.argv[1]); print(int(r["x"]+r["width"]/2), int(r["y"]+r["height"]/2))' "$rect")" ||
    fail "nothing on the island matches $1: $rect"
  xdotool mousemove $((x + bx)) $((y + by)) click 1
}

# With the main window focused, two tools show the island: a checksum of a file that is not there
# fails, and a failed job's row stays until it is dismissed. The focus stays on the main window
# while the island shows and is clicked (a press on its first row's Dismiss, which the island's
# page sees only after the window manager has looked at it) and after it hides.
check_island_keeps_focus() {
  local tag=$1 hints answer request before after deadline
  xdotool windowactivate --sync "$main"
  xdotool mousemove 5 990
  focus_on_main "$tag: before any job"
  for n in 1 2; do
    request="{\"ctl\":\"invoke\",\"window\":\"main\",\"command\":\"run_tool\",\"args\":{\"request\":{\"tool\":\"checksum\",\"files\":[\"$work/missing-$n.bin\"]}}}"
    answer=$(ask "$request")
    grep -q '"ok":true' <<<"$answer" || fail "$tag: the checksum did not start: $answer"
  done
  wait_for '{"ctl":"geometry","window":"island"}' '"mapped":true' >/dev/null
  wait_for '{"ctl":"rect","window":"island","selector":".island-row:nth-child(2) .island-mark.failed"}' '"width"' >/dev/null
  focus_on_main "$tag: the island shown"
  hints=$(xprop -id "$(xdotool search --onlyvisible --name '^Tovik Activity$' | head -1)" \
    WM_HINTS WM_PROTOCOLS _NET_WM_WINDOW_TYPE)
  grep -q 'accepts input or input focus: False' <<<"$hints" && ! grep -q WM_TAKE_FOCUS <<<"$hints" &&
    grep -q '_NET_WM_WINDOW_TYPE_NOTIFICATION' <<<"$hints" || fail "$tag: the island's hints: $hints"

  press_in_island '.island-row:first-child button[aria-label=Dismiss]'
  wait_for '{"ctl":"rect","window":"island","selector":".island-row:nth-child(2)"}' '^null$' >/dev/null
  focus_on_main "$tag: the island clicked"
  press_in_island '.island-row:first-child button[aria-label=Dismiss]'
  wait_for '{"ctl":"geometry","window":"island"}' '"mapped":false' >/dev/null
  focus_on_main "$tag: the island hidden"

  # The page takes keys: Tab moves its focus to another element.
  xdotool mousemove 5 990
  before=$(ask '{"ctl":"rect","window":"main","selector":":focus"}')
  deadline=$((SECONDS + patience))
  xdotool key Tab
  until after=$(ask '{"ctl":"rect","window":"main","selector":":focus"}') && [ "$after" != "$before" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$tag: Tab moved nothing in the main page ($before)"
    sleep 0.2
  done
  focus_on_main "$tag: after Tab"
  xdotool key ctrl+q
  expect_ended "$tag: Ctrl+Q"
}

# Whether a drag's icon (an override-redirect window of type DND) is mapped.
drag_icon_shown() {
  local id
  for id in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DND && return 0
  done
  return 1
}

start_xfwm4 off
start_program
main=$(xdotool search --sync --onlyvisible --name '^Tovik$' | head -1)
mkdir -p "$work/files"
/usr/bin/convert -size 40x30 xc:red "$work/files/dot.png"
thunar "$work/files" >"$work/thunar.log" 2>&1 &
host_pid=$!
thunar_window=$(timeout "$patience" xdotool search --sync --onlyvisible --class '^Thunar$' | head -1) ||
  fail "no Thunar window"
xdotool windowmove --sync "$thunar_window" 100 100
xdotool windowactivate --sync "$thunar_window"
read -r tx ty <<<"$(xwininfo -id "$thunar_window" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')"

# A Shift-drag from the file's icon, 12 × 8 px a step every 50 ms from the moment the button goes
# down (the steps are the pattern of the input, not a wait for the program): Thunar's drag begins
# at the first step, its icon under the pointer. The wheel opens in convert mode, without files;
# Escape ends Thunar's drag with nothing dropped, and letting go hides the wheel.
for attempt in 1 2 3; do
  xdotool mousemove $((tx + 135)) $((ty + 240))
  xdotool keydown shift mousedown 1 mousemove_relative 12 8
  for _ in 1 2 3; do
    sleep 0.05
    xdotool mousemove_relative 12 8
  done
  deadline=$((SECONDS + patience))
  until drag_icon_shown; do
    [ "$SECONDS" -lt "$deadline" ] || fail "drag $attempt: Thunar started no drag; the press missed the file's icon"
    sleep 0.1
  done
  wheel=$(wait_for '{"ctl":"events","window":"wheel"}' '"event":"wheel"')
  wait_for '{"ctl":"geometry","window":"wheel"}' '"visible":true' >/dev/null
  grep -q '"mode":"convert"' <<<"$wheel" || fail "drag $attempt: the gesture wheel's contents: $wheel"
  xdotool key Escape
  xdotool mouseup 1 keyup shift
  wait_for '{"ctl":"geometry","window":"wheel"}' '"visible":false' >/dev/null
  # Thunar slides the icon of a drag called off back to where it began, where the next press
  # goes: that waits until it is gone.
  deadline=$((SECONDS + patience))
  while drag_icon_shown; do
    [ "$SECONDS" -lt "$deadline" ] || fail "drag $attempt: Thunar's drag icon stays"
    sleep 0.1
  done
done
kill "$host_pid"
wait "$host_pid" || true
host_pid=

check_island_keeps_focus "xfwm4 without its compositor"
start_xfwm4 on
start_program
# The island is checked where the screen blends.
wait_for '{"ctl":"geometry","window":"island"}' '"blends":true' >/dev/null
main=$(xdotool search --sync --onlyvisible --name '^Tovik$' | head -1)
check_island_keeps_focus "xfwm4 with its compositor"
echo "wm-smoke: passed"
