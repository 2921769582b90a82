#!/bin/bash
# Runs a test entry with a temporary folder of its own and fails it when the run left a crash
# report there (the native core writes fennix-crash.txt into $TMPDIR when the process crashes),
# whatever the command's exit status: a crash in a thread that outlives the tests, or one the
# program's own end hides, must not pass for green.
#
#   scripts/with-crash-check.sh <command> [args...]
#
# The folder is made under the caller's $TMPDIR (or /tmp) and removed after the run. The command's
# exit status comes through otherwise.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 <command> [args...]" >&2
    exit 2
fi

run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/fennix-test.XXXXXXXX") || exit 1
# Passable by other users, as /tmp is (a test may hand a folder of its to "nobody"), not listable.
chmod 0711 "$run_tmp"
cleanup() { rm -rf "$run_tmp"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

TMPDIR="$run_tmp" "$@"
status=$?

report="$run_tmp/fennix-crash.txt"
if [ -e "$report" ]; then
    echo "with-crash-check: the run left a crash report ($report; exit status $status):" >&2
    cat "$report" >&2
    [ "$status" = 0 ] && status=1
fi
exit "$status"
