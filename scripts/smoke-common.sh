# shellcheck shell=bash
# What the smoke tests share, sourced by each with its folder as $here:
#   smoke_name=<word for its messages> [smoke_screen=WxHxD]; source "$here/smoke-common.sh"
# Sourced outside a server of its own, it checks that the pages are built and runs the test again,
# with the same arguments, under a virtual X server (1600x1000x24 unless $smoke_screen says) and a
# session bus of its own; from there on, the rest below holds.
# Makes the test's folder ($work, removed at exit with whatever program it started: $tovik_pid,
# $wm_pid, $host_pid, $compositor_pid where set), gives the program a home, configuration and
# runtime folder of its own there and a control socket ($TOVIK_CONTROL_SOCKET), and defines
# `fail`, `patience`, `ask`, the waits for answers and `start_program` (of $program) and
# `quit_program`.

if [ -z "${TOVIK_SMOKE_INSIDE:-}" ]; then
  [ -f "$here/../ui/dist/index.html" ] ||
    { echo "$smoke_name: no ui/dist; build the pages first (scripts/ui.sh build)" >&2; exit 1; }
  export TOVIK_SMOKE_INSIDE=1
  exec xvfb-run -a -s "-screen 0 ${smoke_screen:-1600x1000x24} -nolisten tcp" \
    dbus-run-session -- bash "${BASH_SOURCE[1]}" "$@"
fi

work=$(mktemp -d)
cleanup() {
  local pid
  for pid in "${tovik_pid:-}" "${wm_pid:-}" "${host_pid:-}" "${compositor_pid:-}"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Services the bus starts (settings daemons, a file manager's helpers) get these folders too, so
# they never write into the home of whoever runs the test.
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR
export NO_AT_BRIDGE=1
export TOVIK_CONTROL_SOCKET="$work/control.sock"
# WebKit, GTK and fontconfig keep caches for the life of the process; LeakSanitizer would report
# them against this program, so leak checking is off for the smoke tests alone.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0

# Says what went wrong, then what the program wrote ($work/tovik.log), and ends the test.
fail() {
  echo "${smoke_name:-smoke}: $*" >&2
  echo "--- program output" >&2
  cat "$work/tovik.log" >&2 || true
  exit 1
}

# Every wait is for an event (an answer, a window mapped, a line of output) and gives up only
# after this many seconds: a ceiling for a busy machine, not a measure.
patience=${TOVIK_SMOKE_PATIENCE:-180}

# One request on the control socket, its one-line answer on standard output; the answer may take
# $2 seconds ($patience unless given).
ask() {
  python3 - "$TOVIK_CONTROL_SOCKET" "$1" "${2:-$patience}" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(float(sys.argv[3]))
s.connect(sys.argv[1])
s.sendall((sys.argv[2] + "\n").encode())
answer = b""
while not answer.endswith(b"\n"):
    chunk = s.recv(65536)
    if not chunk:
        break
    answer += chunk
print(answer.decode().strip())
PY
}

# Whether the answer to a control request matches a pattern, asked once.
answers() {
  local answer
  answer=$(ask "$1" 2>/dev/null || true)
  grep -q -- "$2" <<<"$answer"
}

# Waits for a control request's answer to match a pattern, asking again every 0.2 s.
wait_for() {
  local request=$1 pattern=$2 answer= deadline=$((SECONDS + patience))
  while [ "$SECONDS" -lt "$deadline" ]; do
    answer=$(ask "$request" 2>/dev/null || true)
    if grep -q -- "$pattern" <<<"$answer"; then echo "$answer"; return 0; fi
    sleep 0.2
  done
  fail "no answer matching $pattern to $request within $patience s (last: $answer)"
}

# Waits for the control socket of the program just started ($tovik_pid).
wait_for_socket() {
  local deadline=$((SECONDS + patience))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ -S "$TOVIK_CONTROL_SOCKET" ] && return 0
    kill -0 "$tovik_pid" 2>/dev/null || fail "the program ended at start-up"
    sleep 0.1
  done
  fail "no control socket within $patience s"
}

# Waits for the program to end, up to $patience s, and checks its status is 0; $1 says after what.
expect_ended() {
  local why=$1 status=0 deadline=$((SECONDS + patience))
  while kill -0 "$tovik_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$why: the program did not end within $patience s"
    sleep 0.1
  done
  wait "$tovik_pid" || status=$?
  tovik_pid=
  [ "$status" -eq 0 ] || fail "$why: the program ended with status $status"
}

# An exit request without a code: the program must let it through and end with status 0.
quit_program() {
  local answer
  answer=$(ask '{"ctl":"quit"}')
  grep -q '"quit":true' <<<"$answer" || fail "the exit was refused: $answer"
  expect_ended "an exit request"
}

# Starts the program with the given arguments, its output in $work/tovik.log, and waits until its
# main page is ready.
start_program() {
  rm -f "$TOVIK_CONTROL_SOCKET"
  "$program" "$@" >"$work/tovik.log" 2>&1 &
  tovik_pid=$!
  wait_for_socket
  wait_for '{"ctl":"ready"}' '"ready":true' >/dev/null
}
