#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus that this script starts for it, then stops every
# process still connected to that bus, ends the bus, and exits with the command's status.
#
# The bus is always one this run made: a bus named by DBUS_SESSION_BUS_ADDRESS in the caller's
# environment (a desktop's own session, say) is never used and never touched, so only processes
# connected to this run's bus are ever stopped. Whatever is still on it when the command ends
# was started by the run (the keyring daemon, a service started on demand, a daemon a test
# started), so it is stopped here rather than left running. A client left running would keep the
# wrapper's output open: a keyring daemon does not always notice its bus ending, and whoever
# reads that output (CTest) then waits for it until its time limit.
#
# Each client gets SIGTERM, then up to 5 s to end, then SIGKILL, and the script goes on only once
# it is gone. A stopped process is continued
# after SIGTERM so that it can act on it. SIGTERM, SIGINT or SIGHUP sent to this script goes on to
# the command, which gets 10 s to end (then SIGKILL); the bus's clients and the bus are stopped
# after it the same way.
#
# Usage: scripts/run-on-private-bus.sh [--config-file=FILE] [--] <command> [args...]
#   --config-file  the bus's configuration (dbus-daemon's option); the standard session bus's
#                  configuration without it
set -u

usage() {
    echo "usage: $0 [--config-file=FILE] [--] <command> [args...]" >&2
    exit 2
}

config=(--session)
while [ $# -gt 0 ]; do
    case $1 in
        --config-file=?*) config=("$1"); shift ;;
        --) shift; break ;;
        -*) usage ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || usage

# A process that has ended but is not yet reaped holds nothing open.
alive() {
    local state
    # The state follows the program's name, which is in parentheses and may hold spaces.
    state=$(sed -n 's/^.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# stop SECONDS PID...: SIGTERM (and SIGCONT) to each, then SIGKILL to those still running after
# SECONDS.
stop() {
    local pid
    for pid in "${@:2}"; do
        kill -TERM "$pid" 2>/dev/null
        kill -CONT "$pid" 2>/dev/null
    done
    kill_after "$@"
}

# still_running PID...: those of the PIDs still running, one a line.
still_running() {
    local pid
    for pid in "$@"; do
        alive "$pid" && echo "$pid"
    done
}

# kill_after SECONDS PID...: SIGKILL to those still running after SECONDS; returns once they are
# gone (a SIGKILL takes effect when the process next runs, which a loaded machine may delay).
kill_after() {
    local seconds=$1 pid left=()
    shift
    for _ in $(seq 1 $((seconds * 10))); do
        mapfile -t left < <(still_running "$@")
        [ ${#left[@]} -eq 0 ] && return 0
        sleep 0.1
    done
    for pid in "${left[@]}"; do
        echo "run-on-private-bus: process $pid did not end within ${seconds} s; killed" >&2
        kill -KILL "$pid" 2>/dev/null
    done
    # Only a hang (a process stuck in the kernel) reaches this bound.
    for _ in $(seq 1 600); do
        mapfile -t left < <(still_running "${left[@]}")
        [ ${#left[@]} -eq 0 ] && return 0
        sleep 0.1
    done
    echo "run-on-private-bus: process(es) ${left[*]} still there 60 s after SIGKILL" >&2
    return 1
}

# The bus, started here and a child of this script. Its address comes through a pipe of its own.
exec {bus_output}< <(exec dbus-daemon "${config[@]}" --nofork --nopidfile --print-address=1 </dev/null)
bus_pid=$!
end_bus() {
    if alive "$bus_pid"; then
        stop 5 "$bus_pid"
    fi
    wait "$bus_pid" 2>/dev/null
}
trap end_bus EXIT
address=
read -r -t 30 -u "$bus_output" address
exec {bus_output}<&-
if [ -z "$address" ]; then
    echo "run-on-private-bus: the private session bus did not start" >&2
    exit 1
fi

export DBUS_SESSION_BUS_ADDRESS=$address
unset DBUS_SESSION_BUS_PID DBUS_SESSION_BUS_WINDOWID DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE

# The command runs as a child that this script waits for, so that a signal sent to the script
# reaches it and the clean-up below still follows. Its standard input is the script's, and it
# takes SIGINT and SIGQUIT as it would in the foreground.
(trap - INT QUIT; exec "$@") <&0 &
command_pid=$!
signalled=
for signal in TERM INT HUP; do
    # shellcheck disable=SC2064
    trap "signalled=$signal; kill -$signal $command_pid 2>/dev/null; kill -CONT $command_pid 2>/dev/null" "$signal"
done
wait "$command_pid"
status=$?
if [ -n "$signalled" ]; then
    # The command has the signal; it gets 10 s to act on it.
    kill_after 10 "$command_pid"
    wait "$command_pid"
    status=$?
fi

bus_call() {
    dbus-send --bus="$address" --print-reply --reply-timeout=5000 --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus "org.freedesktop.DBus.$1" "${@:2}" 2>/dev/null
}

pids=()
for name in $(bus_call ListNames | grep -o '":[0-9.]*"' | tr -d '"' | sort -u); do
    pid=$(bus_call GetConnectionUnixProcessID "string:$name" | awk '/uint32/ { print $2 }')
    # This script's own calls are clients too; they have ended by now.
    [ -n "$pid" ] && [ "$pid" != "$$" ] && [ "$pid" != "$bus_pid" ] && alive "$pid" && pids+=("$pid")
done
[ ${#pids[@]} -gt 0 ] && stop 5 "${pids[@]}"
exit "$status"
