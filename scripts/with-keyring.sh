#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus with an unlocked gnome-keyring (the desktop's
# Secret Service), so secure-store tests talk to the real keyring without touching the user's own.
# The bus is started by run-on-private-bus.sh, which, when the command is done, stops the keyring
# daemon and anything else still on it before ending the bus: none of them outlives the run.
# Usage: scripts/with-keyring.sh <command> [args...]
set -uo pipefail
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/fennix-keyring.XXXXXX") || exit 1
cleanup() { rm -rf "$dir"; }
trap cleanup EXIT
mkdir -p "$dir/home" "$dir/data" "$dir/config" "$dir/run"
chmod 700 "$dir/run"
export HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run"
"$scripts/run-on-private-bus.sh" -- bash -c '
  printf "fennix-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || {
    echo "with-keyring: gnome-keyring-daemon did not start" >&2; exit 1; }
  exec "$@"' with-keyring "$@" 2> >(grep --line-buffered -v "Failed to set fd limit" >&2)
rc=$?
exit $rc
