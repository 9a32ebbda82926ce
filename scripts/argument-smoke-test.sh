#!/usr/bin/env bash
# The command line's files under a virtual X server with a session bus of its own:
#   scripts/argument-smoke-test.sh <tovik built with the control socket>
# Files may be named like the toolkit's options. A first start naming `--display=:N` (a display
# that does not exist), `--g-fatal-warnings` and `--gapplication-service` as files stays alive on
# its own display and hands all of them to its page; a second start hands such names to the
# running copy as files, and so does the installed Nautilus script with `--select`.
set -euo pipefail

program=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

smoke_name=arguments
smoke_screen=1280x800x24
# shellcheck source=scripts/smoke-common.sh
source "$here/smoke-common.sh"

# Waits for a control request's answer to hold every one of the fixed strings after the first
# argument, asking again every 0.2 s; the program must stay alive meanwhile.
wait_for_all() {
  local request=$1 answer= deadline=$((SECONDS + patience)) missing
  shift
  while [ "$SECONDS" -lt "$deadline" ]; do
    kill -0 "$tovik_pid" 2>/dev/null || fail "the program ended (waiting for $request)"
    answer=$(ask "$request" 2>/dev/null || true)
    missing=
    for want in "$@"; do grep -qF -- "$want" <<<"$answer" || missing=1; done
    [ -z "$missing" ] && { echo "$answer"; return 0; }
    sleep 0.2
  done
  fail "no answer to $request holding $* within $patience s (last: $answer)"
}

# A display number no X server here answers.
other=10
while [ -e "/tmp/.X11-unix/X$other" ] || [ ":$other" = "${DISPLAY%.*}" ]; do other=$((other + 1)); done

files="$work/files"
mkdir -p "$files"
names=("--display=:$other" --g-fatal-warnings --gapplication-service photo.png)
for name in "${names[@]}"; do printf 'x\n' >"$files/$name"; done
# The page's event record names each file by its absolute path, in order.
quoted() { local out= name; for name in "$@"; do out+="${out:+,}\"$files/$name\""; done; echo "$out"; }

openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!

# The first start, in the files' folder, naming them as a shell glob would.
(cd "$files" && exec "$program" "${names[@]}") >"$work/tovik.log" 2>&1 &
tovik_pid=$!
deadline=$((SECONDS + patience))
until [ -S "$TOVIK_CONTROL_SOCKET" ]; do
  kill -0 "$tovik_pid" 2>/dev/null || fail "the program ended at start-up"
  [ "$SECONDS" -lt "$deadline" ] || fail "no control socket within $patience s"
  sleep 0.1
done
wait_for_all '{"ctl":"ready"}' '"ready":true' >/dev/null
wait_for_all '{"ctl":"events","window":"main"}' \
  "\"event\":\"add-files\",\"payload\":[$(quoted "${names[@]}")]" >/dev/null
wait_for_all '{"ctl":"geometry","window":"main"}' '"mapped":true' >/dev/null
xdotool search --onlyvisible --name '^Tovik$' >/dev/null || fail "no window named Tovik on $DISPLAY"

# A second start hands the same names over as files.
(cd "$files" && timeout "$patience" "$program" --g-fatal-warnings "--display=:$other") \
  >"$work/second.log" 2>&1 || fail "the second start did not exit cleanly: $(cat "$work/second.log")"
wait_for_all '{"ctl":"events","window":"main"}' \
  "\"event\":\"add-files\",\"payload\":[$(quoted --g-fatal-warnings "--display=:$other")]" >/dev/null

# The Nautilus script, installed with the program, runs it in the shown folder with the
# selection's plain names after --select: every one of them is the wheel's.
cmake --install "$(dirname "$program")/.." --prefix "$work/prefix" --component desktop_files \
  >"$work/install.log" 2>&1 || fail "installing the desktop files: $(cat "$work/install.log")"
script="$work/prefix/share/nautilus/scripts/Convert with Tovik"
[ -f "$script" ] || fail "no Nautilus script at $script"
mkdir -p "$work/prefix/bin"
ln -sf "$program" "$work/prefix/bin/tovik"
grep -q -- "--select \"\$@\"" "$script" || fail "the script does not pass its names after --select"
(cd "$files" && timeout "$patience" sh "$script" "--display=:$other" --g-fatal-warnings photo.png) \
  >"$work/script.log" 2>&1 || fail "the script's start did not exit cleanly: $(cat "$work/script.log")"
wait_for_all '{"ctl":"invoke","window":"wheel","command":"wheel_state","args":{}}' \
  "\"files\":[$(quoted "--display=:$other" --g-fatal-warnings photo.png)]" >/dev/null

answer=$(ask '{"ctl":"quit"}')
grep -q '"quit":true' <<<"$answer" || fail "the exit was refused: $answer"
status=0
wait "$tovik_pid" || status=$?
tovik_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "arguments: passed"
