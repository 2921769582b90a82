#!/usr/bin/env bash
# Runs a command on the private session bus a service wrapper made (with-keyring.sh,
# with-session-bus.sh run it under dbus-run-session), then stops every process still connected to
# that bus before the bus ends, and exits with the command's status. Whatever is still on the
# bus was started by the run (the keyring daemon, a service started on demand, a daemon a test
# started), so it is stopped here rather than left running. A client left running would keep the
# wrapper's output open: a keyring daemon does not always notice its bus ending, and whoever
# reads that output (CTest) then waits for it until its time limit.
#
# Each client gets SIGTERM, then up to 5 s to end, then SIGKILL. A stopped process is continued
# after SIGTERM so that it can act on it.
# Usage (under dbus-run-session): scripts/run-on-private-bus.sh <command> [args...]
set -u

if [ $# -lt 1 ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "usage: dbus-run-session -- $0 <command> [args...]" >&2
    exit 2
fi

"$@"
status=$?

bus_call() {
    dbus-send --session --print-reply --reply-timeout=5000 --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        "org.freedesktop.DBus.$1" "${@:2}" 2>/dev/null
}

# A process that has ended but is not yet reaped holds nothing open.
alive() {
    local state
    # The state follows the program's name, which is in parentheses and may hold spaces.
    state=$(sed -n 's/^.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

pids=()
for name in $(bus_call ListNames | grep -o '":[0-9.]*"' | tr -d '"' | sort -u); do
    pid=$(bus_call GetConnectionUnixProcessID "string:$name" | awk '/uint32/ { print $2 }')
    # This script's own calls are clients too; they have ended by now.
    [ -n "$pid" ] && [ "$pid" != "$$" ] && alive "$pid" && pids+=("$pid")
done
[ ${#pids[@]} -eq 0 ] && exit "$status"

for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null
    kill -CONT "$pid" 2>/dev/null
done
for _ in $(seq 1 50); do
    left=()
    for pid in "${pids[@]}"; do
        alive "$pid" && left+=("$pid")
    done
    [ ${#left[@]} -eq 0 ] && exit "$status"
    sleep 0.1
done
for pid in "${left[@]}"; do
    echo "run-on-private-bus: process $pid did not end on SIGTERM; killed" >&2
    kill -KILL "$pid" 2>/dev/null
done
exit "$status"
