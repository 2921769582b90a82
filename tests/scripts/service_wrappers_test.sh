#!/usr/bin/env bash
# The bus wrappers leave nothing of theirs running: a client still on the private bus when the
# command ends (here a stopped `gdbus monitor`, which holds the wrapper's output and would never
# notice the bus ending) is stopped before the wrapper returns, so whoever reads the wrapper's
# output is not kept waiting, and the command's exit status comes through.
set -u
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/fennix-wrappers-test.XXXXXX") || exit 1
# Whatever happens to this test, the client it started goes too (SIGKILL ends a stopped process).
cleanup() {
    for file in "$work"/*.pid; do
        [ -f "$file" ] && kill -KILL "$(cat "$file")" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The command each wrapper runs: a bus client that stops itself once connected, then exit 3. The
# client's first lines come through a pipe; it is connected once it has said who owns the name.
client='
  mkfifo "$1.lines"
  gdbus monitor --session --dest org.freedesktop.DBus >"$1.lines" &
  echo $! >"$1.pid"
  exec 3<"$1.lines"
  connected=
  while IFS= read -r -t 60 line <&3; do
    case $line in *"is owned by"*) connected=1; break ;; esac
  done
  [ -n "$connected" ] || { echo "the client did not connect" >&2; exit 1; }
  kill -STOP "$(cat "$1.pid")"
  exit 3'

failures=0
for wrapper in with-keyring.sh with-session-bus.sh; do
    base="$work/${wrapper%.sh}"
    # The limit only ends a hang: the wrapper itself takes a second or two.
    timeout 120 bash -c '"$@" 2>&1 | cat >"'"$base"'.log"; exit "${PIPESTATUS[0]}"' run \
        "$source_dir/scripts/$wrapper" bash -c "$client" client "$base"
    status=$?
    pid=$(cat "$base.pid" 2>/dev/null)
    if [ "$status" = 124 ]; then
        echo "FAIL $wrapper: its output was still held open after the command ended" >&2
        failures=$((failures + 1))
    elif [ "$status" != 3 ]; then
        echo "FAIL $wrapper: exit status $status, not the command's 3" >&2
        cat "$base.log" >&2
        failures=$((failures + 1))
    fi
    if [ -z "$pid" ]; then
        echo "FAIL $wrapper: the client was not started" >&2
        failures=$((failures + 1))
    elif [ -d "/proc/$pid" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null; then
        echo "FAIL $wrapper: the client left on the bus ($pid) still runs after the wrapper returned" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" = 0 ] && echo "service wrappers: every bus client stopped, exit status kept"
exit $((failures > 0))
