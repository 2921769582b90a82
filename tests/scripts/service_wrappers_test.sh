#!/usr/bin/env bash
# The bus wrappers leave nothing of theirs running: a client still on the private bus when the
# command ends (here a stopped `gdbus monitor`, which holds the wrapper's output and would never
# notice the bus ending) is stopped before the wrapper returns, so whoever reads the wrapper's
# output is not kept waiting, and the command's exit status comes through. The bus is always one
# the run made itself: pointed at another bus (a desktop's session, here one this test starts), the
# script runs the command on a bus of its own and leaves the other bus's clients running. Ended by
# a signal, the script still stops its bus's clients and its bus. A client that ignores SIGTERM is
# killed, and the script returns only once it is gone.
set -u
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/fennix-wrappers-test.XXXXXX") || exit 1
# Whatever happens to this test, the client it started goes too (SIGKILL ends a stopped process).
# The bus this test starts goes last, after its client.
cleanup() {
    for file in "$work"/*.pid; do
        [ -f "$file" ] && [ "$file" != "$work/outer-bus.pid" ] && kill -KILL "$(cat "$file")" 2>/dev/null
    done
    [ -f "$work/outer-bus.pid" ] && kill -TERM "$(cat "$work/outer-bus.pid")" 2>/dev/null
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
# A session bus the script did not make, with a client on it, named in the script's environment.
if outer=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null); then
    outer_address=$(sed -n 1p <<<"$outer")
    sed -n 2p <<<"$outer" >"$work/outer-bus.pid"
    mkfifo "$work/outer-client.lines"
    gdbus monitor --address "$outer_address" --dest org.freedesktop.DBus >"$work/outer-client.lines" &
    outer_client=$!
    disown "$outer_client"  # its end at clean-up is expected
    echo "$outer_client" >"$work/outer-client.pid"
    exec 4<"$work/outer-client.lines"
    connected=
    while IFS= read -r -t 60 line <&4; do
        case $line in *"is owned by"*) connected=1; break ;; esac
    done
    if [ -z "$connected" ]; then
        echo "FAIL the outer bus's client did not connect" >&2
        failures=$((failures + 1))
    else
        DBUS_SESSION_BUS_ADDRESS=$outer_address timeout 120 "$source_dir/scripts/run-on-private-bus.sh" \
            sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS"' >"$work/inner-address" 2>"$work/inner.log"
        status=$?
        if [ "$status" != 0 ]; then
            echo "FAIL run-on-private-bus.sh under another bus: exit status $status, not the command's 0" >&2
            cat "$work/inner.log" >&2
            failures=$((failures + 1))
        fi
        inner_address=$(cat "$work/inner-address")
        if [ -z "$inner_address" ] || [ "$inner_address" = "$outer_address" ]; then
            echo "FAIL run-on-private-bus.sh ran the command on a bus it did not make ($inner_address)" >&2
            failures=$((failures + 1))
        fi
        if ! kill -0 "$outer_client" 2>/dev/null || grep -q '^State:[[:space:]]*Z' "/proc/$outer_client/status" 2>/dev/null; then
            echo "FAIL run-on-private-bus.sh stopped a client of a bus it did not make" >&2
            failures=$((failures + 1))
        fi
    fi
    exec 4<&-
else
    echo "FAIL no session bus could be started for the test" >&2
    failures=$((failures + 1))
fi

# A client that ignores SIGTERM is killed after its 5 s, and the script returns only once it is
# gone: whoever reads the script's output, or looks for the client, never meets it.
base="$work/stubborn"
timeout 120 "$source_dir/scripts/run-on-private-bus.sh" bash -c '
  mkfifo "$1.lines"
  (trap "" TERM; exec gdbus monitor --session --dest org.freedesktop.DBus) >"$1.lines" &
  echo $! >"$1.pid"
  exec 3<"$1.lines"
  connected=
  while IFS= read -r -t 60 line <&3; do
    case $line in *"is owned by"*) connected=1; break ;; esac
  done
  [ -n "$connected" ] || { echo "the client did not connect" >&2; exit 1; }
  ignored=$(awk "/^SigIgn:/ { print \$2 }" "/proc/$(cat "$1.pid")/status")
  (( (0x${ignored:-0} >> 14) & 1 )) || { echo "the client takes SIGTERM" >&2; exit 1; }
  exit 4' stubborn "$base" 2>"$base.log"
status=$?
pid=$(cat "$base.pid" 2>/dev/null)
if [ "$status" != 4 ]; then
    echo "FAIL run-on-private-bus.sh with a client that ignores SIGTERM: exit status $status, not the command's 4" >&2
    cat "$base.log" >&2
    failures=$((failures + 1))
elif [ -z "$pid" ]; then
    echo "FAIL run-on-private-bus.sh: the client that ignores SIGTERM was not started" >&2
    failures=$((failures + 1))
elif [ -d "/proc/$pid" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null; then
    echo "FAIL run-on-private-bus.sh returned while the client it killed ($pid) was still there" >&2
    failures=$((failures + 1))
elif ! grep -q "process $pid did not end within 5 s; killed" "$base.log"; then
    echo "FAIL run-on-private-bus.sh did not say it killed the client that ignores SIGTERM" >&2
    cat "$base.log" >&2
    failures=$((failures + 1))
fi

# Ended by SIGTERM while its command runs: the command gets the signal, and the bus's client and
# the bus itself still go before the script ends. The command says when its client is connected
# and which process the bus is.
base="$work/signalled"
"$source_dir/scripts/run-on-private-bus.sh" bash -c '
  mkfifo "$1.lines"
  gdbus monitor --session --dest org.freedesktop.DBus >"$1.lines" &
  echo $! >"$1-client.pid"
  exec 3<"$1.lines"
  while IFS= read -r -t 60 line <&3; do
    case $line in *"is owned by"*) break ;; esac
  done
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.DBus |
      awk "/uint32/ { print \$2 }" >"$1-bus.pid"
  touch "$1.ready"
  exec sleep 600' signalled "$base" 2>"$base.log" &
script=$!
for _ in $(seq 1 600); do
    [ -f "$base.ready" ] || ! kill -0 "$script" 2>/dev/null && break
    sleep 0.1
done
ended() { ! kill -0 "$1" 2>/dev/null || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
if [ ! -f "$base.ready" ]; then
    echo "FAIL run-on-private-bus.sh: the command's client did not connect" >&2
    cat "$base.log" >&2
    failures=$((failures + 1))
else
    kill -TERM "$script"
    # The limit only ends a hang: the script takes well under a second.
    for _ in $(seq 1 600); do
        ended "$script" && break
        sleep 0.1
    done
    if ! ended "$script"; then
        echo "FAIL run-on-private-bus.sh still runs after SIGTERM" >&2
        failures=$((failures + 1))
    else
        wait "$script"
        status=$?
        [ "$status" = 143 ] || { echo "FAIL run-on-private-bus.sh: exit status $status after SIGTERM, not the command's 143" >&2; failures=$((failures + 1)); }
    fi
    for what in client bus; do
        pid=$(cat "$base-$what.pid" 2>/dev/null)
        if [ -z "$pid" ] || ! ended "$pid"; then
            echo "FAIL run-on-private-bus.sh: the $what (${pid:-unknown}) still runs after the script ended on SIGTERM" >&2
            failures=$((failures + 1))
        fi
    done
fi

[ "$failures" = 0 ] && echo "service wrappers: every bus client stopped, exit status kept, other buses left alone"
exit $((failures > 0))
