#!/bin/bash
# Runs a command against a private PulseAudio daemon of its own and stops that daemon after.
#
#   scripts/with-pulse.sh <command> [args...]
#
# The daemon has a null sink "out" (its monitor "out.monitor" gives a loopback of what is
# played) and a source "mic" that plays a 440 Hz tone, handed over in blocks of 2 s as a source
# of fixed latency (network, some wireless ones) does. PULSE_SERVER and PULSE_RUNTIME_PATH
# point the command at it; every run gets its own directory, so runs in parallel never meet.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 <command> [args...]" >&2
    exit 2
fi

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/fennix-pulse.XXXXXXXX")
runtime_dir="$run_dir/runtime"
mkdir -p "$runtime_dir" "$run_dir/state" "$run_dir/config"
socket="$run_dir/native"
daemon_pid=""

stop_daemon() {
    if [ -n "$daemon_pid" ] && kill -0 "$daemon_pid" 2>/dev/null; then
        # A test that stopped the daemon (SIGSTOP) and died before continuing it leaves it stopped.
        kill -CONT "$daemon_pid" 2>/dev/null
        PULSE_SERVER="unix:$socket" pactl exit >/dev/null 2>&1 || true
        for _ in $(seq 1 50); do
            kill -0 "$daemon_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$daemon_pid" 2>/dev/null && kill "$daemon_pid" 2>/dev/null
        wait "$daemon_pid" 2>/dev/null
    fi
    rm -rf "$run_dir"
}
trap stop_daemon EXIT
trap 'exit 130' INT TERM

env PULSE_RUNTIME_PATH="$runtime_dir" PULSE_STATE_PATH="$run_dir/state" XDG_CONFIG_HOME="$run_dir/config" \
    HOME="$run_dir" \
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --disable-shm=yes \
    --load="module-null-sink sink_name=out" \
    --load="module-sine-source source_name=mic frequency=440" \
    --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
    >"$run_dir/daemon.log" 2>&1 &
daemon_pid=$!

export PULSE_SERVER="unix:$socket"
export PULSE_RUNTIME_PATH="$runtime_dir"
ready=0
for _ in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then
        ready=1
        break
    fi
    kill -0 "$daemon_pid" 2>/dev/null || break
    sleep 0.1
done
if [ "$ready" != 1 ]; then
    echo "with-pulse: the PulseAudio daemon did not start:" >&2
    cat "$run_dir/daemon.log" >&2
    exit 1
fi

"$@"
exit $?
