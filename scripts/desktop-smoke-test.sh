#!/usr/bin/env bash
# The desktop program's smoke test, under a virtual X server with a light window manager and a
# session bus of its own:
#   scripts/desktop-smoke-test.sh <tovik built with the control socket> [screenshot.png]
# The program starts, its main window maps at 1040 × 720, the page is drawn (the screenshot is
# not one colour), a command goes through the page's bridge and back, the log says once that no
# tray host runs, a host that starts later gets the icon, closing the main window then hides it
# and Ctrl+Alt+Space brings it back, a second start with a file
# (named relative to the second start's own folder) hands it to the running copy's page and
# exits, a Shift-drag from a file manager's window opens the gesture wheel and letting go hides
# it, a file dragged over that wheel gives it the file's choices before any drop, the file
# dropped on the main window reaches its page, pictures load through the asset scheme and the
# loopback file server, the page's players read a sound's and a movie's metadata from the file
# server, the asset scheme answers byte ranges with 206
# (and 416 past the end) through WebKit, the file dialog opened by the page hands back a typed
# file or folder and nothing when cancelled, the wheel takes the side of its contents at every
# change and stays on the monitor, the island shows while its page has rows (a failed job until
# it is dismissed, a job started soon after an earlier one left) at the height of its rows, both
# show and take the pointer only where their pages draw, and draw every change of the wheel's
# mode and of the island's rows as a fresh draw of the same state, without a compositor and with
# xcompmgr or picom started while the program runs, a wheel reopened after a Tab (another side)
# and after a movie's wheel is first drawn centred on the pointer at its new side and empty, as a
# fresh wheel starts, then settles as a fresh draw of its state, Tab and Shift+Tab pressed on a
# shown wheel go to the next and the previous mode and show nothing of the wheel before until the
# new one is drawn whole at its side, centred where it was, a file manager's installed action opens a
# clickable convert wheel for its file, and an exit request ends the program with status 0. A
# first start naming a file, whose page loads and listens seconds late, still hands the file to
# the page; a first start through the file manager's action shows the wheel, slices drawn, and
# no main window. Started again without a tray host, the program refuses a close of its main
# window while a job runs, with a dialog that says why, and ends with status 0 on a close when
# idle, and on Ctrl+Q with a job running.
set -euo pipefail

program=$(realpath "$1")
shot=${2:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

smoke_name=smoke
# shellcheck source=scripts/smoke-common.sh
source "$here/smoke-common.sh"

openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!

start_program
geometry=$(ask '{"ctl":"geometry","window":"main"}')
grep -q '"mapped":true' <<<"$geometry" || fail "main window not mapped: $geometry"
grep -q '"width":1040' <<<"$geometry" && grep -q '"height":720' <<<"$geometry" ||
  fail "main window not 1040 x 720: $geometry"

# The X server's own view of the window.
window=$(xdotool search --sync --onlyvisible --name '^Tovik$' | head -1)
[ -n "$window" ] || fail "no visible window named Tovik"
size=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$size" = "1040x720" ] || fail "xwininfo gives $size"
# The wheel and the island are not shown at start.
for title in 'Tovik Wheel' 'Tovik Activity'; do
  if xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; then fail "$title is shown"; fi
done

answer=$(ask '{"ctl":"invoke","window":"main","command":"app_info","args":{}}')
grep -q '"ok":true' <<<"$answer" && grep -q '"version":"0.1.0"' <<<"$answer" ||
  fail "app_info through the bridge: $answer"
answer=$(ask '{"ctl":"invoke","window":"main","command":"no_such_command","args":{}}')
grep -q '"ok":false' <<<"$answer" && grep -q 'Command no_such_command not found' <<<"$answer" ||
  fail "an unknown command through the bridge: $answer"

# What the pages' scheme answers: the policy on every response, the type by extension, nothing
# outside the pages' folder.
script=$(basename "$(ls "$here"/../ui/dist/assets/*.js | head -1)")
for check in "/index.html|200|text/html" "/assets/$script|200|text/javascript" \
             "/no-such-page.html|404|text/plain" "/assets/%2e%2e/%2e%2e/README.md|404|text/plain"; do
  IFS='|' read -r path code type <<<"$check"
  answer=$(ask "{\"ctl\":\"fetch\",\"window\":\"main\",\"path\":\"$path\"}")
  grep -q "\"status\":$code" <<<"$answer" && grep -q "\"type\":\"$type" <<<"$answer" &&
    grep -q "\"policy\":\"default-src 'self'; " <<<"$answer" || fail "loading $path: $answer"
done

# Local pictures reach the page at its host's address for them (the loopback file server) and
# through the asset scheme, and only regular files do.
/usr/bin/convert -size 3x2 xc:red "$work/dot.png"
for via in "" asset; do
  answer=$(ask "{\"ctl\":\"image\",\"window\":\"main\",\"path\":\"$work/dot.png\",\"via\":\"$via\"}")
  grep -q '"loaded":true' <<<"$answer" && grep -q '"width":3' <<<"$answer" ||
    fail "a picture through '${via:-the host}': $answer"
  answer=$(ask "{\"ctl\":\"image\",\"window\":\"main\",\"path\":\"$work\",\"via\":\"$via\"}")
  grep -q '"loaded":false' <<<"$answer" || fail "a folder through '${via:-the host}': $answer"
done

# The page's own players read a sound and a movie at the host's address for them, which is the
# loopback file server's (the players load no custom scheme): their metadata arrive with the
# files' durations and size. The movie is H.264 in MP4, what most movies the panel plays hold.
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.5 -ar 8000 -ac 1 "$work/beep.wav"
ffmpeg -v error -f lavfi -i color=c=blue:s=64x48:d=0.4:r=10 -c:v libx264 -pix_fmt yuv420p "$work/clip.mp4"
for check in "audio|beep.wav|0.5|0" "video|clip.mp4|0.4|64"; do
  IFS='|' read -r element name duration width <<<"$check"
  answer=$(ask "{\"ctl\":\"media\",\"window\":\"main\",\"element\":\"$element\",\"path\":\"$work/$name\",\"patience\":$patience}" \
    $((patience + 30)))
  grep -q '"origin":"http://127.0.0.1:[0-9]*"' <<<"$answer" && grep -q '"loaded":true' <<<"$answer" &&
    grep -q "\"duration\":$duration[0-9]*[,}]" <<<"$answer" && grep -q "\"width\":$width[,}]" <<<"$answer" ||
    fail "the $element player on $name: $answer"
done

# Byte ranges of the asset scheme as WebKit passes them: a tiny sound file (a 44-byte header and
# the eight bytes "abcdefgh"), whole, a part of it, its tail and a range past its end; a folder is
# not found. The page itself may not fetch assets.
printf 'RIFF\054\0\0\0WAVEfmt \020\0\0\0\001\0\001\0\100\037\0\0\100\037\0\0\001\0\010\0data\010\0\0\0abcdefgh' \
  >"$work/tone.wav"
[ "$(stat -c %s "$work/tone.wav")" = 52 ] || fail "the sound fixture is not 52 bytes"
for check in "|200|null|52|" "bytes=8-11|206|bytes 8-11/52|4|WAVE" "bytes=46-|206|bytes 46-51/52|6|cdefgh" \
             "bytes=52-|416|bytes */52|0|"; do
  IFS='|' read -r range code content_range length body <<<"$check"
  request="{\"ctl\":\"asset\",\"window\":\"main\",\"path\":\"$work/tone.wav\""
  [ -n "$range" ] && request+=",\"range\":\"$range\""
  answer=$(ask "$request}")
  [ "$content_range" = null ] || content_range="\"$content_range\""
  grep -q '"refused_to_page":true' <<<"$answer" && grep -q "\"status\":$code," <<<"$answer" &&
    grep -qF "\"range\":$content_range," <<<"$answer" && grep -q "\"length\":$length," <<<"$answer" ||
    fail "the range '$range' of a sound file: $answer"
  [ -z "$body" ] || grep -q "\"body\":\"$body\"" <<<"$answer" || fail "the bytes of '$range': $answer"
  [ "$code" = 416 ] || grep -q '"type":"audio/wav"' <<<"$answer" || fail "the type of '$range': $answer"
done
answer=$(ask "{\"ctl\":\"asset\",\"window\":\"main\",\"path\":\"$work\"}")
grep -q '"status":404,' <<<"$answer" || fail "a folder through the asset scheme: $answer"

# The page is drawn: a screenshot of the window holds more than a handful of colours.
import -window "$window" "$work/shot.png"
colours=$(/usr/bin/convert "$work/shot.png" -format %k info:)
[ "$colours" -gt 8 ] || fail "the main window's screenshot has $colours colours"
[ -n "$shot" ] && cp "$work/shot.png" "$shot"

# The tray: no StatusNotifier host runs here, which the log says once; the shortcut was taken.
hosts=$(grep -c 'no StatusNotifier host is running' "$work/tovik.log" || true)
[ "$hosts" = 1 ] || fail "the log says $hosts times that no StatusNotifier host runs"
if grep -q 'shortcut Ctrl+Alt+Space' "$work/tovik.log"; then fail "the shortcut was refused"; fi

# Presses a key in the dialog window $1 until it closes, for at most 30 s: the dialog takes a
# typed path only once it has looked at it, which it does in the background. False when it stays.
press_until_closed() {
  local dialog=$1 key=$2 deadline=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$deadline" ]; do
    xdotool key "$key"
    for _ in 1 2 3 4 5; do
      sleep 0.05
      [ "$(xdotool getactivewindow 2>/dev/null)" = "$dialog" ] || return 0
    done
  done
  return 1
}

# Types the path $2 into the dialog window $1's location bar and chooses it. On a busy machine
# the first keys can reach the dialog before its location bar has the focus, and go to its
# search instead, so the path is typed afresh until it is taken (the bar selects what it holds
# when it takes the focus, so the new path replaces it).
choose_typed() {
  local dialog=$1 typed=$2
  for _ in 1 2 3 4; do
    xdotool key ctrl+l
    sleep 0.2
    xdotool type "$typed"
    press_until_closed "$dialog" Return && return 0
  done
  fail "the dialog did not take the typed $typed"
}

# The file dialog as the page opens it, in the program (no portal runs here): it belongs to the
# main window, a path typed into it comes back to the page as the choice, and a cancel as
# nothing. A folder is looked for from the home folder: on the recent files, where GTK's dialog
# opens by default, a typed folder is never taken.
mkdir -p "$work/picked"
printf 'picked\n' >"$work/picked/pick.txt"
for check in '{"multiple":true,"title":"Choose files to convert"}|Choose files to convert|'"$work/picked/pick.txt"'|["'"$work/picked/pick.txt"'"]' \
             '{"directory":true,"title":"Save results in…"}|Save results in…|'"$work/picked"'|"'"$work/picked"'"' \
             '{"title":"Locate the ffmpeg program"}|Locate the ffmpeg program||null'; do
  IFS='|' read -r options title typed chosen <<<"$check"
  ask "{\"ctl\":\"dialog\",\"window\":\"main\",\"options\":$options}" $((patience * 2)) >"$work/dialog.out" 2>&1 &
  dialog_pid=$!
  dialog=$(timeout "$patience" xdotool search --sync --onlyvisible --name "^$title\$" | head -1) ||
    fail "no dialog titled $title"
  xprop -id "$dialog" WM_TRANSIENT_FOR | grep -q "window id # $(printf '0x%x' "$window")\$" ||
    fail "the dialog $title is not the main window's: $(xprop -id "$dialog" WM_TRANSIENT_FOR)"
  xdotool windowactivate --sync "$dialog"
  if [ -n "$typed" ]; then
    choose_typed "$dialog" "$typed"
  else
    press_until_closed "$dialog" Escape || fail "the dialog did not close on Escape"
  fi
  wait "$dialog_pid" || fail "the dialog $title was not answered: $(cat "$work/dialog.out")"
  grep -qF "{\"ok\":true,\"value\":$chosen}" "$work/dialog.out" ||
    fail "the dialog $title answered: $(cat "$work/dialog.out")"
done

# A StatusNotifier host that starts now, as a panel may after the program, gets the program's
# icon; the program does not say again that none runs. With the icon shown, closing the main
# window only hides it.
mkfifo "$work/host.in"
"$(dirname "$program")/tray/status_notifier_host" <"$work/host.in" >"$work/host.out" 2>&1 &
host_pid=$!
exec 9>"$work/host.in"
deadline=$((SECONDS + patience))
while [ "$SECONDS" -lt "$deadline" ]; do
  grep -q '^item ' "$work/host.out" && break
  sleep 0.1
done
grep -q '^item ' "$work/host.out" || fail "the late host got no icon: $(cat "$work/host.out")"
hosts=$(grep -c 'no StatusNotifier host is running' "$work/tovik.log" || true)
[ "$hosts" = 1 ] || fail "with a late host the log says $hosts times that none runs"

# The global shortcut: closing the main window hides it, and Ctrl+Alt+Space brings it back (no
# file manager tells its selection, so the main window stands in for the wheel).
xdotool windowactivate --sync "$window" key alt+F4
wait_for '{"ctl":"geometry","window":"main"}' '"mapped":false' >/dev/null
xdotool key ctrl+alt+space
wait_for '{"ctl":"geometry","window":"main"}' '"mapped":true' >/dev/null

# A second start from another folder, naming a file relative to that folder.
mkdir -p "$work/elsewhere"
printf 'hello\n' >"$work/elsewhere/note.txt"
(cd "$work/elsewhere" && timeout "$patience" "$program" note.txt >"$work/second.log" 2>&1) ||
  fail "the second start did not exit cleanly: $(cat "$work/second.log")"
wait_for '{"ctl":"events","window":"main"}' "\"event\":\"add-files\",\"payload\":\[\"$work/elsewhere/note.txt\"\]" >/dev/null

# A stand-in window of another program, reading its standard input from the fifo $work/NAME.in
# (the caller opens it for writing and closes it to end the program) and writing to NAME.out.
start_stand_in() {
  local name=$1
  shift
  mkfifo "$work/$name.in"
  "$@" <"$work/$name.in" >"$work/$name.out" 2>&1 &
  stand_in_pid=$!
}

# Waits until the stand-in NAME says it is ready.
wait_ready() {
  local name=$1 what=$2 deadline=$((SECONDS + patience))
  while [ "$SECONDS" -lt "$deadline" ]; do
    grep -q ready "$work/$name.out" && return 0
    sleep 0.1
  done
  fail "$what did not map: $(cat "$work/$name.out")"
}

# Presses Shift and the button at ($1, $2) inside the file manager's stand-in and moves past the
# drag threshold; the gesture wheel then shows. The stand-in's window is left in $stand_in.
begin_shift_drag() {
  stand_in=$(xdotool search --sync --onlyvisible --class '^Thunar$' | head -1)
  xdotool windowraise "$stand_in" mousemove --window "$stand_in" "$1" "$2"
  sleep 0.2
  xdotool keydown shift mousedown 1
  sleep 0.2
  xdotool mousemove_relative 30 0
  wait_for '{"ctl":"geometry","window":"wheel"}' '"visible":true' >/dev/null
}

# Moves the dragging pointer $3 pixels away and back until the answer to the control request $1
# matches $2; $4 says what did not happen.
drag_until() {
  local deadline=$((SECONDS + patience))
  until answers "$1" "$2"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$4 within $patience s"
    xdotool mousemove_relative "$3" "$3"
    sleep 0.2
    xdotool mousemove_relative -- "-$3" "-$3"
    sleep 0.2
  done
}

# A Shift-drag that starts in a file manager's window opens the gesture wheel in convert mode,
# without files; letting go hides it again.
start_stand_in window "$(dirname "$program")/x11/x11_test_window" Thunar 300 200 500 400
window_pid=$stand_in_pid
exec 7>"$work/window.in"
wait_ready window "the file manager's stand-in"
begin_shift_drag 200 200
wheel=$(wait_for '{"ctl":"events","window":"wheel"}' '"event":"wheel"')
grep -q '"mode":"convert"' <<<"$wheel" && grep -q '"files":\[\]' <<<"$wheel" &&
  grep -q '"clickable":false' <<<"$wheel" || fail "the gesture wheel's contents: $wheel"
xdotool mouseup 1 keyup shift
wait_for '{"ctl":"geometry","window":"wheel"}' '"visible":false' >/dev/null
exec 7>&-
wait "$window_pid" || true

# A file dragged with Shift from a file manager opens the gesture wheel, which shows the file's
# choices while the drag is over it, before anything is dropped; the drag is then called off.
start_stand_in source "$(dirname "$program")/web/gtk_drag_source" Thunar 900 200 "$work/dot.png"
source_pid=$stand_in_pid
exec 8>"$work/source.in"
wait_ready source "the drag source"
begin_shift_drag 100 100
source=$stand_in
# The drag reaches the wheel with the pointer's next moves; it moves until the wheel has the file.
drag_until '{"ctl":"events","window":"wheel"}' "\"files\":\[\"$work/dot.png\"\]" 4 \
  "the wheel got no dragged file"
wheel=$(wait_for '{"ctl":"events","window":"wheel"}' "\"files\":\[\"$work/dot.png\"\]")
grep -q '"mode":"convert"' <<<"$wheel" || fail "the wheel for the dragged file: $wheel"
xdotool key Escape
xdotool mouseup 1 keyup shift
wait_for '{"ctl":"geometry","window":"wheel"}' '"visible":false' >/dev/null

# The same file dragged without a key over the main window and dropped there reaches its page
# with its path, at the enter and at the drop.
geometry=$(ask '{"ctl":"geometry","window":"main"}')
main_x=$(grep -o '"x":-\?[0-9]*' <<<"$geometry" | cut -d: -f2)
main_y=$(grep -o '"y":-\?[0-9]*' <<<"$geometry" | cut -d: -f2)
xdotool windowraise "$source" mousemove --window "$source" 100 100
sleep 0.2
xdotool mousedown 1
sleep 0.2
for step in 1 2 3; do
  xdotool mousemove $((main_x + 60 + step * 10)) $((main_y + 60 + step * 10))
  sleep 0.2
done
# Dropped once the page has heard the drag enter, which on a busy machine takes more moves.
drag_until '{"ctl":"events","window":"main"}' "\"kind\":\"enter\",\"paths\":\[\"$work/dot.png\"\]" 2 \
  "the main page heard no drag enter"
xdotool mouseup 1
events=$(wait_for '{"ctl":"events","window":"main"}' "\"event\":\"file-drop\",\"payload\":{\"kind\":\"drop\",\"paths\":\[\"$work/dot.png\"\]")
# The page heard the drag's enter with its file before the drop.
grep -q "\"kind\":\"enter\",\"paths\":\[\"$work/dot.png\"\]" <<<"$events" ||
  fail "the main page's drag enter lacks the file: $events"
exec 8>&-
wait "$source_pid" || fail "the drag source failed: $(cat "$work/source.out")"

# Six hours of silence, a long conversion.
python3 - "$work/silence.wav" <<'PY'
import struct, sys
rate, channels, bits, seconds = 48000, 2, 16, 6 * 3600
data = rate * channels * bits // 8 * seconds
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * bits // 8,
                        channels * bits // 8, bits) + b"data" + struct.pack("<I", data))
    f.truncate(44 + data)
PY

# The floating windows, first on this screen without a compositor, then with one. They float
# over a white window of another program, which says where each press it receives lands: a
# press on the part of a floating window that draws nothing must reach it.
# The X server's view of the window titled $1: "x y width height", or nothing while unmapped.
x_geometry() {
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
  [ -n "$id" ] || return 0
  xwininfo -id "$id" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
# Waits for the window titled $1 to be mapped at the size $2 ("WxH"); prints its geometry.
wait_for_size() {
  local title=$1 size=$2 seen= deadline=$((SECONDS + patience))
  while [ "$SECONDS" -lt "$deadline" ]; do
    seen=$(x_geometry "$title")
    if [ -n "$seen" ] && [ "$(cut -d' ' -f3 <<<"$seen")x$(cut -d' ' -f4 <<<"$seen")" = "$size" ]; then
      echo "$seen"
      return 0
    fi
    sleep 0.2
  done
  fail "$title is not shown at $size (last: ${seen:-unmapped})"
}
# The colour of the screen at ($1, $2) as "r,g,b", from a screenshot saved as $3 under $work.
screen_pixel() {
  import -window root "$work/$3"
  /usr/bin/convert "$work/$3" -crop "1x1+$1+$2" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}
# Presses at ($1, $2) of the screen and waits for the white window below to report the press.
press_reaches_backdrop() {
  local before deadline=$((SECONDS + patience))
  before=$(grep -c '^press' "$work/backdrop.out" || true)
  xdotool mousemove "$1" "$2" click 1
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ "$(grep -c '^press' "$work/backdrop.out" || true)" -gt "$before" ] && return 0
    sleep 0.1
  done
  fail "a press at $1,$2 ($3) did not reach the window below"
}
# Checks what shows in a floating window's box ($1 = "x y w h"; $2 names the window, $3 the
# screen's state): at ($4, $5) of the box, a point its page leaves empty, the white window below,
# which a press there reaches; at ($6, $7), a point its page draws with no text on it, its dark.
# The screen is looked at again until it shows that: a window just mapped, or a compositor just
# started, draws a moment later.
check_drawn_only() {
  local x y w h empty drawn r g b deadline=$((SECONDS + patience))
  read -r x y w h <<<"$1"
  while :; do
    empty=$(screen_pixel $((x + $4)) $((y + $5)) "$2-$3.png")
    drawn=$(screen_pixel $((x + $6)) $((y + $7)) "$2-$3.png")
    IFS=, read -r r g b <<<"$drawn"
    [ "$empty" = "255,255,255" ] && [ "$r" -lt 80 ] && [ "$g" -lt 80 ] && [ "$b" -lt 80 ] && break
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "the $2's empty part shows $empty and its drawing $drawn $3, after $patience s"
    sleep 0.2
  done
  [ -z "$shot" ] || cp "$work/$2-$3.png" "${shot%.png}-$2-${3// /-}.png"
  press_reaches_backdrop $((x + $4)) $((y + $5)) "the $2's empty part $3"
}
# Leaves in $work/$2.png the pixels of the screen's box $1 ("x y w h") once they hold still: two
# screenshots 0.3 s apart that agree (a window just shown or changed may still be drawing, and a
# wheel's page fades in).
settled_pixels() {
  local x y w h deadline=$((SECONDS + patience))
  read -r x y w h <<<"$1"
  import -window root "$work/screen.png"
  /usr/bin/convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$work/$2-before.png"
  while :; do
    sleep 0.3
    import -window root "$work/screen.png"
    /usr/bin/convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$work/$2.png"
    [ "$(differing_pixels "$work/$2-before.png" "$work/$2.png")" = 0 ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "the pixels of $2 did not settle within $patience s"
    mv "$work/$2.png" "$work/$2-before.png"
  done
}
# How many pixels of two pictures differ (ImageMagick's count; not a number when their sizes do).
# Colours within 5 % of each other count as the same: a slice's antialiased border can come out a
# shade apart from one draw to the next, where a ghost of a label or a see-through slice is far
# more than that.
differing_pixels() {
  /usr/bin/compare -fuzz 5% -metric AE "$1" "$2" "${3:-null:}" 2>&1 | awk '{print $1}' || true
}
# Blacks out what lies outside the mask $2 (white where the window draws) in the picture $1.
only_masked() {
  /usr/bin/convert "$1" "$2" -compose Multiply -composite "$1"
}
# Fails unless the screen's box $1 shows what the picture $2, a fresh draw of the same state,
# holds once it settles; $3 says what is looked at. With a mask $4, only what lies inside it is
# compared ($2 is masked already). Both and their difference are kept beside the screenshot when
# they differ.
same_as_fresh() {
  local name differing
  name=$(basename "$2" .png)-now
  settled_pixels "$1" "$name"
  [ -z "${4:-}" ] || only_masked "$work/$name.png" "$4"
  differing=$(differing_pixels "$2" "$work/$name.png" "$work/$name-difference.png")
  [ "$differing" = 0 ] && return 0
  [ -z "$shot" ] || cp "$2" "$work/$name.png" "$work/$name-difference.png" "$(dirname "$shot")/"
  fail "$3: $differing pixels differ from a fresh draw"
}
# Opens the clickable wheel of the picture dot.png in the mode $1 at the screen's centre, or
# changes the open wheel's mode to $1 when $2 is "switch"; prints its box once it has the side
# of the mode's slices. The pointer waits outside the wheel, where it marks no slice.
wheel_in_mode() {
  local state slices side=396
  if [ "${2:-}" = switch ]; then
    ask "{\"ctl\":\"invoke\",\"window\":\"wheel\",\"command\":\"wheel_mode\",\"args\":{\"mode\":\"$1\"}}" >/dev/null
  else
    xdotool mousemove 800 500
    ask "{\"ctl\":\"wheel\",\"files\":[\"$work/dot.png\"],\"mode\":\"$1\",\"clickable\":true}" >/dev/null
  fi
  state=$(wait_for '{"ctl":"invoke","window":"wheel","command":"wheel_state","args":{}}' "\"mode\":\"$1\"")
  slices=$(python3 -c 'import json,sys; print(len(json.loads(sys.argv[1])["value"]["slices"]))' "$state")
  [ "$slices" -gt 9 ] && side=524
  wait_for_size 'Tovik Wheel' "${side}x$side"
  xdotool mousemove 5 5
}
hide_wheel() {
  ask '{"ctl":"invoke","window":"wheel","command":"wheel_hide","args":{}}' >/dev/null
  wait_for '{"ctl":"geometry","window":"wheel"}' '"visible":false' >/dev/null
}
# The wheel draws every mode it is switched to as a fresh wheel of that mode draws it: nothing
# of the slices and labels it showed before is left, in the window or when it is opened again.
# $1 says how the screen composes.
check_wheel_redraws() {
  local mode box
  for mode in convert tools actions; do
    box=$(wheel_in_mode "$mode")
    settled_pixels "$box" "wheel-$mode-fresh-${1// /-}"
    hide_wheel
  done
  wheel_in_mode convert >/dev/null
  for mode in tools actions convert tools actions; do
    box=$(wheel_in_mode "$mode" switch)
    same_as_fresh "$box" "$work/wheel-$mode-fresh-${1// /-}.png" "the $mode wheel after a switch $1"
  done
  hide_wheel
  box=$(wheel_in_mode convert)
  same_as_fresh "$box" "$work/wheel-convert-fresh-${1// /-}.png" "the convert wheel opened again $1"
  hide_wheel
}
# Starts recording the frames of the window $1 (an id, or name=TITLE for a window not yet made)
# into $work/frames-$2, up to $3 a mapping; the recorder's lines go to $work/frames-$2.out, and it
# runs until stop_recording (it reads file descriptor 6, which a program started meanwhile must
# not inherit).
start_recording() {
  rm -rf "$work/frames-$2" "$work/frames-$2.in"
  mkdir -p "$work/frames-$2"
  mkfifo "$work/frames-$2.in"
  "$(dirname "$program")/x11/x11_frame_recorder" "$1" "$work/frames-$2" "$3" \
    <"$work/frames-$2.in" >"$work/frames-$2.out" 2>&1 &
  recorder_pid=$!
  exec 6>"$work/frames-$2.in"
  local deadline=$((SECONDS + patience))
  until grep -q '^ready' "$work/frames-$2.out"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the frame recorder did not start: $(cat "$work/frames-$2.out")"
    sleep 0.1
  done
}
stop_recording() {
  exec 6>&-
  wait "$recorder_pid" || true
}
# Waits for the first frame recorded in $work/frames-$1 after its window was mapped; prints its
# line ("frame N x y w h").
first_frame() {
  local line deadline=$((SECONDS + patience))
  while :; do
    line=$(grep -m1 '^frame ' "$work/frames-$1.out" || true)
    [ -n "$line" ] && { echo "$line"; return 0; }
    [ "$SECONDS" -lt "$deadline" ] || fail "no frame of the $1 wheel within $patience s"
    sleep 0.1
  done
}
# How many pixels of the frame $2 of $work/frames-$1 an empty wheel lacks.
unlike_empty() {
  local frame=$work/frames-$1/frame-$2
  # Laid over the pages' dark, what the window leaves clear becomes that dark too.
  /usr/bin/convert "$frame.pam" -background 'rgb(20,16,13)' -flatten "$frame-flat.png"
  /usr/bin/convert "$frame-flat.png" -fill 'rgb(20,16,13)' -colorize 100 "$frame-empty.png"
  differing_pixels "$frame-empty.png" "$frame-flat.png"
}
# Fails unless the frame N of $work/frames-$1 is an empty wheel, as a fresh wheel's first frame is
# (its page brings its state in from nothing): only the pages' dark where the screen cannot blend,
# nothing where it can; none of a wheel shown before, nor a light window background. $2 says what
# is looked at.
frame_is_empty() {
  local frame=$work/frames-$1/frame-$2 differing
  differing=$(unlike_empty "$1" "$2")
  # To look at: laid over blue, where the window shows nothing.
  [ -z "$shot" ] ||
    /usr/bin/convert "$frame.pam" -background '#4080c0' -flatten "${shot%.png}-$1-first-frame.png"
  [ "$differing" = 0 ] && return 0
  fail "$3: the first frame has $differing pixels that an empty wheel lacks"
}
# Reopens the wheel in convert mode for dot.png at the screen's centre after the wheel $1 (a
# description) was shown and hidden, and checks the reopened wheel's first frame: placed centred
# on the pointer at its new side, and empty; then it settles as a fresh convert wheel. The
# wheel was left by the caller hidden. $2 says how the screen composes.
check_reopened() {
  local id line n x y w h box tag=${2// /-} name
  name=reopen-$(tr -c 'a-z\n' - <<<"${1,,}")-$tag
  id=$(xdotool search --name '^Tovik Wheel$' | head -1)
  start_recording "$id" "$name" 1
  xdotool mousemove 800 500
  ask "{\"ctl\":\"wheel\",\"files\":[\"$work/dot.png\"],\"mode\":\"convert\",\"clickable\":true}" >/dev/null
  line=$(first_frame "$name")
  read -r _ n x y w h <<<"$line"
  [ "$w $h" = "524 524" ] && [ $((x + w / 2)) = 800 ] && [ $((y + h / 2)) = 500 ] ||
    fail "the convert wheel reopened after $1 $2 is at $x,$y ${w}x$h, not centred on the pointer at 800,500"
  frame_is_empty "$name" "$n" "the convert wheel reopened after $1 $2"
  stop_recording
  box=$(wait_for_size 'Tovik Wheel' 524x524)
  xdotool mousemove 5 5
  same_as_fresh "$box" "$work/wheel-convert-fresh-$tag.png" "the convert wheel reopened after $1 $2"
  hide_wheel
}
# A reopened wheel draws only its new state, where the pointer is: after a Tab to Tools, which
# gives a picture's wheel another side, and after a movie's wheel.
check_wheel_reopens() {
  wheel_in_mode convert >/dev/null
  wheel_in_mode tools switch >/dev/null
  hide_wheel
  check_reopened "a Tab to tools" "$1"
  xdotool mousemove 800 500
  ask "{\"ctl\":\"wheel\",\"files\":[\"$work/clip.mp4\"],\"mode\":\"convert\",\"clickable\":true}" >/dev/null
  wait_for '{"ctl":"invoke","window":"wheel","command":"wheel_state","args":{}}' '"id":"webm"' >/dev/null
  wait_for_size 'Tovik Wheel' 396x396 >/dev/null
  settled_pixels "$(x_geometry 'Tovik Wheel')" "movie-wheel-${1// /-}"
  hide_wheel
  check_reopened "a movie's wheel" "$1"
}
# Tab and Shift+Tab, pressed on a shown clickable wheel as X sends them (Shift+Tab as
# ISO_Left_Tab), go to the next and the previous mode; for a picture each changes the wheel's
# side (its convert wheel has more than nine slices, its tools fewer). From the key on, the
# window shows nothing of the wheel before: every frame is empty until the first that draws,
# which is at the new side, centred on the same point, and a fresh draw of the new mode. The
# frames at the wheel's old place and side that come first are the wheel before the key. $1
# says how the screen composes.
check_mode_changes() {
  local tag=${1// /-} id step key mode side old name line n x y w h drawn
  wheel_in_mode convert >/dev/null
  id=$(xdotool search --name '^Tovik Wheel$' | head -1)
  wait_active "$id" "the clickable wheel $1"
  old=$(x_geometry 'Tovik Wheel')
  settled_pixels "$old" "modes-start-$tag"
  for step in "Tab tools 396" "shift+Tab convert 524"; do
    read -r key mode side <<<"$step"
    name=mode-$mode-$tag
    start_recording "$id" "$name" 40
    xdotool key "$key"
    wait_for '{"ctl":"invoke","window":"wheel","command":"wheel_state","args":{}}' "\"mode\":\"$mode\"" >/dev/null
    box=$(wait_for_size 'Tovik Wheel' "${side}x$side")
    [ "$box" = "$((800 - side / 2)) $((500 - side / 2)) $side $side" ] ||
      fail "the $mode wheel after $key $1 lies at $box, not centred on 800,500"
    same_as_fresh "$box" "$work/wheel-$mode-fresh-$tag.png" "the $mode wheel after $key $1"
    stop_recording
    drawn=
    while read -r line; do
      read -r _ n x y w h <<<"$line"
      [ -z "$drawn" ] && [ "$x $y $w $h" = "$old" ] && continue
      drawn=before
      [ "$(unlike_empty "$name" "$n")" = 0 ] && continue
      [ "$x $y $w $h" = "$box" ] ||
        fail "after $key $1 the wheel was first drawn at $x $y $w $h, not at $box"
      frame_is_fresh "$name" "$n" "$work/wheel-$mode-fresh-$tag.png" "the first drawing after $key $1"
      drawn=new
      break
    done < <(grep '^frame ' "$work/frames-$name.out")
    [ "$drawn" = new ] || fail "no frame of the $mode wheel after $key $1 was recorded"
    old=$box
  done
  hide_wheel
}
# Waits for the window $1 to have the keyboard focus; $2 names it.
wait_active() {
  local deadline=$((SECONDS + patience))
  until [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$2 did not take the focus within $patience s"
    sleep 0.1
  done
}
# Fails unless the frame $2 of $work/frames-$1, laid over the white window below, shows what the
# screenshot $3 of a fresh draw does; $4 says what is looked at.
frame_is_fresh() {
  local frame=$work/frames-$1/frame-$2 differing
  /usr/bin/convert "$frame.pam" -background white -flatten "$frame-on-white.png"
  differing=$(differing_pixels "$3" "$frame-on-white.png" "$frame-difference.png")
  [ "$differing" = 0 ] && return 0
  [ -z "$shot" ] || cp "$frame-on-white.png" "$frame-difference.png" "$(dirname "$shot")/"
  fail "$4: $differing pixels of the frame differ from a fresh draw"
}
# The island draws every change of its rows as a fresh draw of the same rows: a failed job's
# row and a long conversion's, whose text changes and which is then stopped, where one of its
# files had failed, are drawn as two failed rows drawn at once; when that row is dismissed, the
# failed row left is drawn as it was alone. None of the running row's text, ring or panel stays
# behind. $1 says how the screen composes.
check_island_redraws() {
  local tag=${1// /-} one two x y w h
  start_convert "$work/broken.png" jpg
  wait_for '{"ctl":"rect","window":"island","selector":".island-mark.failed"}' '"width"' >/dev/null
  one=$(island_box)
  read -r x y w h <<<"$one"
  # The pointer waits away from the island, where it lights no button.
  xdotool mousemove 5 5
  # The rows' marks and text, where the changes are drawn; the button at their end may keep the
  # light of a pointer that left it as the rows changed. Only what lies inside the pill is the
  # island's: its rounded corners show the window below, whose title bar changes colour as the
  # focus moves.
  pill_mask "$((w - 44)) $h" "$work/island-mask-one.png"
  settled_pixels "$x $y $((w - 44)) $h" "island-one-fresh-$tag"
  only_masked "$work/island-one-fresh-$tag.png" "$work/island-mask-one.png"
  # The failed sound's job comes in above the picture's, its row drawn with the window's new
  # height.
  start_convert "$work/broken.wav" mp3
  wait_for '{"ctl":"rect","window":"island","selector":".island-row:nth-child(2)"}' '"width"' >/dev/null
  wait_for '{"ctl":"rect","window":"island","selector":".island-row:first-child .island-mark.failed"}' '"width"' >/dev/null
  two=$(island_box 2)
  read -r x y w h <<<"$two"
  pill_mask "$((w - 44)) $h" "$work/island-mask-two.png"
  settled_pixels "$x $y $((w - 44)) $h" "island-two-fresh-$tag"
  only_masked "$work/island-two-fresh-$tag.png" "$work/island-mask-two.png"
  press_island_button Dismiss
  xdotool mousemove 5 5
  wait_for_size 'Tovik Activity' "${w}x$(cut -d' ' -f4 <<<"$one")" >/dev/null
  # The same failure with a long conversion beside it in one job: its row says "2 files · n %"
  # while its ring fills, and once stopped it shows the failure as the sound's job did.
  ask "{\"ctl\":\"invoke\",\"window\":\"main\",\"command\":\"convert\",\"args\":{\"files\":[\"$work/broken.wav\",\"$work/silence.wav\"],\"target\":\"mp3\"}}" |
    grep -q '"ok":true' || fail "converting a broken and a long sound did not start"
  wait_for '{"ctl":"rect","window":"island","selector":"button[aria-label=Stop]"}' '"width"' >/dev/null
  wait_for_size 'Tovik Activity' "${w}x$h" >/dev/null
  # Its percentage changes a few times.
  sleep 3
  press_island_button Stop
  xdotool mousemove 5 5
  wait_for '{"ctl":"invoke","window":"main","command":"jobs","args":{}}' '"status":"cancelled"' >/dev/null
  wait_for '{"ctl":"rect","window":"island","selector":".island-row:first-child .island-mark.failed"}' '"width"' >/dev/null
  same_as_fresh "$x $y $((w - 44)) $h" "$work/island-two-fresh-$tag.png" \
    "the island after a running job with a failure was stopped $1" "$work/island-mask-two.png"
  press_island_button Dismiss
  xdotool mousemove 5 5
  read -r x y w h <<<"$one"
  wait_for_size 'Tovik Activity' "${w}x$h" >/dev/null
  same_as_fresh "$x $y $((w - 44)) $h" "$work/island-one-fresh-$tag.png" \
    "the failed job's island after a stopped one left $1" "$work/island-mask-one.png"
  press_island_button Dismiss
  wait_for '{"ctl":"geometry","window":"island"}' '"mapped":false' >/dev/null
}
start_stand_in backdrop "$(dirname "$program")/x11/x11_test_window" Backdrop 0 0 1600 1000
backdrop_pid=$stand_in_pid
exec 7>"$work/backdrop.in"
wait_ready backdrop "the white window below"

# The wheel takes the side its contents draw at, every time they change (a picture's targets
# are more than nine, its six actions fewer), and stays on the monitor at the cursor's corner.
xdotool mousemove 1590 990
ask "{\"ctl\":\"wheel\",\"files\":[\"$work/dot.png\"],\"mode\":\"convert\",\"clickable\":true}" >/dev/null
first=1
for mode in convert tools actions convert actions; do
  [ -n "$first" ] ||
    ask "{\"ctl\":\"invoke\",\"window\":\"wheel\",\"command\":\"wheel_mode\",\"args\":{\"mode\":\"$mode\"}}" >/dev/null
  first=
  state=$(wait_for '{"ctl":"invoke","window":"wheel","command":"wheel_state","args":{}}' "\"mode\":\"$mode\"")
  slices=$(python3 -c 'import json,sys; print(len(json.loads(sys.argv[1])["value"]["slices"]))' "$state")
  side=396
  [ "$slices" -gt 9 ] && side=524
  case $mode in convert) [ "$side" = 524 ] ;; actions) [ "$side" = 396 ] ;; *) true ;; esac ||
    fail "the $mode wheel of a picture has $slices slices"
  grep -q "\"side\":$side[,}]" <<<"$state" || fail "the $mode wheel's side: $state"
  wheel_box=$(wait_for_size 'Tovik Wheel' "${side}x$side")
  [ "$wheel_box" = "$((1600 - side)) $((1000 - side)) $side $side" ] ||
    fail "the $mode wheel of side $side at the corner lies at $wheel_box"
done
# The square's corner, and inside the first of the six slices, away from its label.
check_drawn_only "$wheel_box" wheel "without a compositor" 3 3 226 40
hide_wheel
check_wheel_redraws "without a compositor"
check_wheel_reopens "without a compositor"
check_mode_changes "without a compositor"

# Starts a conversion of the file $1 to $2 through the main page, as its convert button does.
start_convert() {
  local answer
  answer=$(ask "{\"ctl\":\"invoke\",\"window\":\"main\",\"command\":\"convert\",\"args\":{\"files\":[\"$1\"],\"target\":\"$2\"}}")
  grep -q '"ok":true' <<<"$answer" || fail "converting $1 to $2: $answer"
}
# The island is shown while the page has rows: a failed job stays until it is dismissed, at the
# height of its one row; the window is only its panel.
printf 'not a picture\n' >"$work/broken.png"
printf 'not a sound\n' >"$work/broken.wav"
island_box() {
  local rows=${1:-1} panel height
  wait_for "{\"ctl\":\"rect\",\"window\":\"island\",\"selector\":\".island-row:nth-child($rows)\"}" '"width"' >/dev/null
  panel=$(wait_for '{"ctl":"rect","window":"island","selector":".island"}' '"height":[1-9]')
  height=$(python3 -c 'import json,math,sys; print(math.ceil(json.loads(sys.argv[1])["height"]) + 4)' "$panel")
  [ "$height" -lt $((80 * rows)) ] || fail "$rows rows of the island are $height high: $panel"
  wait_for_size 'Tovik Activity' "400x$height"
}
# A mask of the island's pill, white inside its rounded outline and black outside, the size $1
# ("w h") of a box at the island window's corner, left as $2. It keeps two pixels inside the
# outline, whose antialiased edge blends with what lies below under a compositor.
pill_mask() {
  local w h px py pw ph
  read -r w h <<<"$1"
  read -r px py pw ph <<<"$(python3 -c 'import json,sys; r=json.loads(sys.argv[1]); print(round(r["x"]), round(r["y"]), round(r["width"]), round(r["height"]))' \
    "$(wait_for '{"ctl":"rect","window":"island","selector":".island"}' '"height":[1-9]')")"
  /usr/bin/convert -size "${w}x$h" xc:black -fill white \
    -draw "roundrectangle $((px + 2)),$((py + 2)) $((px + pw - 3)),$((py + ph - 3)) 20,20" "$2"
}
# Presses the island's button named $1 where the X server has the island.
press_island_button() {
  local x y w h button
  read -r x y w h <<<"$(x_geometry 'Tovik Activity')"
  button=$(ask "{\"ctl\":\"rect\",\"window\":\"island\",\"selector\":\"button[aria-label=$1]\"}")
  read -r bx by <<<"$(python3 -c 'import json,sys; r=json.loads(sys.argv[1]); print(int(r["x"]+r["width"]/2), int(r["y"]+r["height"]/2))' "$button")" ||
    fail "no $1 button on the island: $button"
  xdotool mousemove $((x + bx)) $((y + by)) click 1
}
start_convert "$work/broken.png" jpg
wait_for '{"ctl":"geometry","window":"island"}' '"mapped":true' >/dev/null
wait_for '{"ctl":"rect","window":"island","selector":".island-mark.failed"}' '"width"' >/dev/null
box=$(island_box)
sleep 4
wait_for '{"ctl":"geometry","window":"island"}' '"mapped":true' >/dev/null
[ "$(x_geometry 'Tovik Activity')" = "$box" ] || fail "the failed job's island changed: $(x_geometry 'Tovik Activity')"
read -r x _ w _ <<<"$box"
[ "$x" = $(((1600 - w) / 2)) ] || fail "the island is not centred: $box"
# The room below the panel (the white window's title bar lies behind the island's corners), and
# the panel's padding, left of the row's status mark.
read -r _ _ _ h <<<"$box"
check_drawn_only "$box" island "without a compositor" 200 $((h - 2)) 10 $((h / 2))
press_island_button Dismiss
wait_for '{"ctl":"geometry","window":"island"}' '"mapped":false' >/dev/null
check_island_redraws "without a compositor"

# A job started a few seconds after an earlier one left the island shows it again, for as long
# as it runs: a long conversion of six hours of silence, stopped from the island. A fast machine
# encodes an hour of it in some twenty seconds, less than the click can take on a busy one; six
# hours is near the most a WAV header can state.
# The earlier job is short: its row stays three seconds, which asking every 0.2 s on a busy
# machine can miss, so what is waited for is its end and then the island gone.
start_convert "$work/elsewhere/note.txt" html
wait_for '{"ctl":"invoke","window":"main","command":"jobs","args":{}}' '"status":"done"' >/dev/null
wait_for '{"ctl":"geometry","window":"island"}' '"mapped":false' >/dev/null
sleep 1
start_convert "$work/silence.wav" mp3
wait_for '{"ctl":"geometry","window":"island"}' '"mapped":true' >/dev/null
sleep 4
wait_for '{"ctl":"geometry","window":"island"}' '"mapped":true' >/dev/null
ask '{"ctl":"invoke","window":"main","command":"jobs","args":{}}' | grep -q '"status":"running"' ||
  fail "the long conversion is not running: $(ask '{"ctl":"invoke","window":"main","command":"jobs","args":{}}')"
island_box >/dev/null
press_island_button Stop
wait_for '{"ctl":"invoke","window":"main","command":"jobs","args":{}}' '"status":"cancelled"' >/dev/null
wait_for '{"ctl":"geometry","window":"island"}' '"mapped":false' >/dev/null

# A compositor starting while the program runs makes the floating windows see-through; they
# still take only what they draw, draw every change cleanly, and go back to their cut outlines
# when it stops. xcompmgr, then picom with its XRender back end and none of its shadows or fades.
for compositor in xcompmgr "picom --config /dev/null --backend xrender"; do
  name=${compositor%% *}
  $compositor >"$work/$name.log" 2>&1 &
  compositor_pid=$!
  for label in wheel island; do
    wait_for "{\"ctl\":\"geometry\",\"window\":\"$label\"}" '"blends":true' >/dev/null
  done
  wheel_box=$(wheel_in_mode actions)
  check_drawn_only "$wheel_box" wheel "with $name" 3 3 226 40
  hide_wheel
  check_wheel_redraws "with $name"
  check_wheel_reopens "with $name"
  check_mode_changes "with $name"
  start_convert "$work/broken.png" jpg
  wait_for '{"ctl":"geometry","window":"island"}' '"mapped":true' >/dev/null
  box=$(island_box)
  read -r _ _ _ h <<<"$box"
  check_drawn_only "$box" island "with $name" 200 $((h - 2)) 10 $((h / 2))
  press_island_button Dismiss
  wait_for '{"ctl":"geometry","window":"island"}' '"mapped":false' >/dev/null
  check_island_redraws "with $name"
  kill "$compositor_pid"
  wait "$compositor_pid" 2>/dev/null || true
  compositor_pid=
  for label in wheel island; do
    wait_for "{\"ctl\":\"geometry\",\"window\":\"$label\"}" '"blends":false' >/dev/null
  done
done
exec 7>&-
wait "$backdrop_pid" || true

# A file manager's action, installed with the program, opens a clickable convert wheel at the
# pointer for its files in the running copy: the Nemo action's command line as Nemo runs it, with
# the installed program's path (here a link to this build).
cmake --install "$(dirname "$program")/.." --prefix "$work/prefix" --component desktop_files \
  >"$work/install.log" 2>&1 || fail "installing the desktop files: $(cat "$work/install.log")"
mkdir -p "$work/prefix/bin"
ln -s "$program" "$work/prefix/bin/tovik"
action=$(grep '^Exec=' "$work/prefix/share/nemo/actions/tovik-convert.nemo_action" | cut -d= -f2-)
[ "$action" = "\"$work/prefix/bin/tovik\" --select %F" ] || fail "the Nemo action runs: $action"
xdotool mousemove 700 500
begun=$(date +%s%N)
eval "timeout $patience ${action//%F/\"$work/dot.png\"}" >"$work/action.log" 2>&1 ||
  fail "the action's start did not exit cleanly: $(cat "$work/action.log")"
wait_for '{"ctl":"geometry","window":"wheel"}' '"visible":true' >/dev/null
action_box=$(wait_for_size 'Tovik Wheel' 524x524)
settled_pixels "$action_box" action-wheel
handed_ms=$((($(date +%s%N) - begun) / 1000000))
state=$(ask '{"ctl":"invoke","window":"wheel","command":"wheel_state","args":{}}')
grep -q '"mode":"convert"' <<<"$state" && grep -q '"clickable":true' <<<"$state" &&
  grep -q "\"files\":\[\"$work/dot.png\"\]" <<<"$state" && grep -q '"id":"jpg"' <<<"$state" ||
  fail "the action's wheel: $state"
wait_for '{"ctl":"events","window":"wheel"}' '"clickable":true' >/dev/null
if [ -n "$shot" ]; then
  sleep 1
  import -window root "$(dirname "$shot")/desktop-smoke-action-wheel.png"
fi

quit_program

# A first start naming a file on a machine too slow to draw the page in time: the launch files
# are sent at 800 ms, the main page starts loading at 1.5 s and listens 1.5 s after that, and
# its listener still hears them once, as the page's record of its events shows.
/usr/bin/convert -size 4x4 xc:blue "$work/photo.png"
TOVIK_LATE_PAGE_MS=1500 start_program "$work/photo.png"
events=$(wait_for '{"ctl":"events","window":"main"}' "\"event\":\"add-files\",\"payload\":\[\"$work/photo.png\"\]")
heard=$(grep -o '"event":"add-files"' <<<"$events" | wc -l)
[ "$heard" = 1 ] || fail "the late page heard add-files $heard times: $events"
if [ -n "$shot" ]; then sleep 0.5; import -window root "${shot%.png}-late-page.png"; fi
quit_program

# A first start through the Nemo action's command line, with no copy running, shows the wheel
# alone: the wheel the running copy showed for the same action, its slices drawn, and never the
# main window, though that opens at launch; its first frame is already its dark disc.
xdotool mousemove 700 500
rm -f "$TOVIK_CONTROL_SOCKET"
# Its first frame is already the wheel's dark disc, never the toolkit's light window background.
start_recording "name=Tovik Wheel" first-start 1
begun=$(date +%s%N)
"$work/prefix/bin/tovik" --select "$work/dot.png" >"$work/tovik.log" 2>&1 6>&- &
tovik_pid=$!
deadline=$((SECONDS + patience))
while :; do
  if xdotool search --onlyvisible --name '^Tovik$' >/dev/null 2>&1; then
    fail "a first start for the wheel shows the main window"
  fi
  if [ "$(x_geometry 'Tovik Wheel')" = "$action_box" ]; then
    read -r x y w h <<<"$action_box"
    import -window root "$work/screen.png"
    /usr/bin/convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$work/first-wheel.png"
    # The square inside the disc: the window's corners show whatever lies below it, which the
    # running copy's main window was.
    for wheel in action-wheel first-wheel; do
      /usr/bin/convert "$work/$wheel.png" -gravity center -crop 60%x60%+0+0 +repage "$work/$wheel-disc.png"
    done
    [ "$(differing_pixels "$work/action-wheel-disc.png" "$work/first-wheel-disc.png")" = 0 ] && break
  fi
  kill -0 "$tovik_pid" 2>/dev/null || fail "the first start for the wheel ended"
  if [ "$SECONDS" -ge "$deadline" ]; then
    [ -z "$shot" ] || cp "$work/first-wheel.png" "${shot%.png}-first-start-wheel.png"
    fail "a first start drew no wheel like the running copy's within $patience s"
  fi
  sleep 0.1
done
drawn_ms=$((($(date +%s%N) - begun) / 1000000))
read -r _ n x y w h <<<"$(first_frame first-start)"
[ "$x $y $w $h" = "$action_box" ] || fail "the first start's wheel was first drawn at $x $y $w $h, not $action_box"
frame_is_empty first-start "$n" "the wheel of a first start"
stop_recording
[ -z "$shot" ] || cp "$work/first-wheel.png" "${shot%.png}-first-start-wheel.png"
wait_for_socket
wait_for '{"ctl":"ready"}' '"ready":true' >/dev/null
wait_for '{"ctl":"geometry","window":"main"}' '"mapped":false' >/dev/null
echo "smoke: the wheel's slices drawn $drawn_ms ms after a first start, $handed_ms ms after a start handed to the running copy"
quit_program

# Without a tray host the program stays quittable: closing the main window ends it when nothing
# is queued or running, and is refused while a job runs (the window stays); Ctrl+Q in the main
# window quits as the tray's "Quit Tovik" does, cancelling the job. The job is a conversion whose
# ffmpeg never ends until it is stopped.
exec 9>&-
wait "$host_pid" || true
host_pid=
mkdir -p "$work/slow"
printf '#!/bin/sh\necho $$ >"%s"\nexec sleep 300\n' "$work/ffmpeg.pid" >"$work/slow/ffmpeg"
chmod +x "$work/slow/ffmpeg"
mkdir -p "$XDG_CONFIG_HOME/app.tovik.desktop"
printf '{"ffmpegPath": "%s"}\n' "$work/slow/ffmpeg" >"$XDG_CONFIG_HOME/app.tovik.desktop/settings.json"

# Starts a conversion of the sound and waits until its item runs.
start_endless_job() {
  answer=$(ask "{\"ctl\":\"invoke\",\"window\":\"main\",\"command\":\"convert\",\"args\":{\"files\":[\"$work/beep.wav\"],\"target\":\"mp3\"}}")
  grep -q '"ok":true' <<<"$answer" || fail "the conversion did not start: $answer"
  wait_for '{"ctl":"invoke","window":"main","command":"jobs","args":{}}' '"status":"running"' >/dev/null
}

start_program
window=$(xdotool search --sync --onlyvisible --name '^Tovik$' | head -1)
start_endless_job
xdotool windowactivate --sync "$window" key alt+F4
# The refusal says why, in a dialog on the main window, which stays.
notice=$(timeout "$patience" xdotool search --sync --onlyvisible --name '^Tovik is still working$' | head -1) ||
  fail "closing the main window with a job running said nothing"
xprop -id "$notice" WM_TRANSIENT_FOR | grep -q "window id # $(printf '0x%x' "$window")\$" ||
  fail "the notice is not the main window's: $(xprop -id "$notice" WM_TRANSIENT_FOR)"
if [ -n "$shot" ]; then sleep 0.5; import -window root "${shot%.png}-still-working.png"; fi
xdotool windowactivate --sync "$notice" key Return
deadline=$((SECONDS + patience))
while xdotool search --onlyvisible --name '^Tovik is still working$' >/dev/null 2>&1; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the notice did not close on Return"
  sleep 0.1
done
kill -0 "$tovik_pid" 2>/dev/null || fail "closing the main window ended the program with a job running"
wait_for '{"ctl":"geometry","window":"main"}' '"mapped":true' >/dev/null
ask '{"ctl":"invoke","window":"main","command":"cancel","args":{}}' >/dev/null
wait_for '{"ctl":"invoke","window":"main","command":"jobs","args":{}}' '"status":"cancelled"' >/dev/null
xdotool windowactivate --sync "$window" key alt+F4
expect_ended "closing the idle main window without a tray"

start_program
window=$(xdotool search --sync --onlyvisible --name '^Tovik$' | head -1)
start_endless_job
xdotool windowactivate --sync "$window" key ctrl+q
expect_ended "Ctrl+Q with a job running"
ffmpeg_pid=$(cat "$work/ffmpeg.pid")
if [ -d "/proc/$ffmpeg_pid" ] && ! grep -q '^State:.*Z' "/proc/$ffmpeg_pid/status"; then
  fail "the cancelled job's ffmpeg is still running"
fi
echo "smoke: passed"
