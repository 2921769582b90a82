#!/usr/bin/env bash
# A test entry whose run leaves a crash report in its temporary folder fails, whatever its exit
# status: scripts/with-crash-check.sh gives each run a folder of its own ($TMPDIR), reads it after
# the run and removes it; every entry of the project's test programs runs through it.
set -u
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
check="$source_dir/scripts/with-crash-check.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/fennix-crash-check-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

failures=0
fail() {
    echo "FAIL $*" >&2
    failures=$((failures + 1))
}

# name | what the command does in its $TMPDIR | its exit status | the entry's expected status
cases='
crash report, exit 0|echo "CRASH: exception 0xc0000005" >"$TMPDIR/fennix-crash.txt"|0|1
crash report, exit 3|echo "CRASH: exception 0xc0000005" >"$TMPDIR/fennix-crash.txt"|3|3
other files only, exit 0|echo kept >"$TMPDIR/notes.txt"|0|0
nothing, exit 5|:|5|5
'
while IFS='|' read -r name action code expected; do
    [ -n "$name" ] || continue
    seen="$work/seen"
    rm -f "$seen"
    TMPDIR="$work" bash "$check" bash -c "$action; echo \"\$TMPDIR\" >'$seen'; exit $code" >"$work/out" 2>&1
    status=$?
    [ "$status" = "$expected" ] || { fail "$name: status $status, expected $expected"; cat "$work/out" >&2; }
    folder=$(cat "$seen" 2>/dev/null)
    case $folder in
        "$work"/fennix-test.*) ;;
        *) fail "$name: the command did not run in a temporary folder of its own ('$folder')" ;;
    esac
    [ -e "$folder" ] && fail "$name: the run's temporary folder was left behind"
done <<<"$cases"

# Every entry of the project's test programs runs through the check.
if [ -n "${FENNIX_BINARY_DIR:-}" ] && [ -d "$FENNIX_BINARY_DIR" ]; then
    # A test program's entry names an executable in the build folder (NOT_BUILT entries name none).
    listed=$(ctest --test-dir "$FENNIX_BINARY_DIR" --show-only=json-v1 2>/dev/null)
    unchecked=$(jq -r --arg build "$FENNIX_BINARY_DIR/" '
        .tests[] | select(.command != null) | select(any(.command[]; startswith($build) and endswith("_test")))
        | select(.command[0] | endswith("/scripts/with-crash-check.sh") | not) | .name' <<<"$listed")
    [ -z "$unchecked" ] || fail "entries that do not run through with-crash-check.sh: $(echo $unchecked | head -c 400)"
    checked=$(jq '[.tests[] | select(.command != null) | select(.command[0] | endswith("/scripts/with-crash-check.sh"))] | length' <<<"$listed")
    [ "${checked:-0}" -gt 0 ] || fail "no entry runs through with-crash-check.sh"
fi

[ "$failures" = 0 ] && echo "all crash-check cases passed"
[ "$failures" = 0 ]
