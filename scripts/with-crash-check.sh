#!/bin/bash
# Runs a test entry with a temporary folder of its own and fails it when the run left a crash
# report, whatever the command's exit status: a crash in a thread that outlives the tests, or one
# the program's own end hides, must not pass for green. The native core writes fennix-crash.txt
# into the folder FENNIX_CRASH_DIR names (else into $TMPDIR) when the process crashes; this run
# names its own folder there, so a program the entry starts with a temporary folder of its own
# (a test that sets TMPDIR for its child) still reports into it. A report anywhere under the
# run's folder counts too (a program whose environment was made anew, inside a test's folder).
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

TMPDIR="$run_tmp" FENNIX_CRASH_DIR="$run_tmp" "$@"
status=$?

found=0
while IFS= read -r -d '' report; do
    echo "with-crash-check: the run left a crash report ($report; exit status $status):" >&2
    cat "$report" >&2
    found=1
done < <(find "$run_tmp" -name fennix-crash.txt -print0 2>/dev/null)
[ "$found" = 1 ] && [ "$status" = 0 ] && status=1
exit "$status"
