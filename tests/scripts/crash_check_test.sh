#!/usr/bin/env bash
# A test entry whose run leaves a crash report fails, whatever its exit status:
# scripts/with-crash-check.sh gives each run a folder of its own ($TMPDIR, and FENNIX_CRASH_DIR
# where the core writes its reports), reads it after the run, with every folder under it, and
# removes it. Every entry that runs one of the project's programs runs through it.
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
report under a temporary folder the program was given, exit 0|(mkdir "$TMPDIR/own" && export TMPDIR="$TMPDIR/own" && echo "CRASH: exception 0xc0000005" >"$TMPDIR/fennix-crash.txt")|0|1
report where the core writes it, the temporary folder elsewhere, exit 0|(export TMPDIR="$WORK/elsewhere" && mkdir -p "$TMPDIR" && echo "CRASH: exception 0xc0000005" >"${FENNIX_CRASH_DIR:-$TMPDIR}/fennix-crash.txt")|0|1
'
while IFS='|' read -r name action code expected; do
    [ -n "$name" ] || continue
    seen="$work/seen"
    rm -f "$seen"
    TMPDIR="$work" WORK="$work" bash "$check" bash -c "$action; echo \"\$TMPDIR\" >'$seen'; exit $code" >"$work/out" 2>&1
    status=$?
    [ "$status" = "$expected" ] || { fail "$name: status $status, expected $expected"; cat "$work/out" >&2; }
    folder=$(cat "$seen" 2>/dev/null)
    case $folder in
        "$work"/fennix-test.*) ;;
        *) fail "$name: the command did not run in a temporary folder of its own ('$folder')" ;;
    esac
    [ -e "$folder" ] && fail "$name: the run's temporary folder was left behind"
done <<<"$cases"

# The CTest entries (ctest --show-only=json-v1) that run one of `programs` (a file, one path a
# line) without the check before it: their names, one a line.
unchecked_entries() {
    jq -r --rawfile programs "$2" '
        ($programs | split("\n") | map(select(. != "")) | map({key: ., value: true}) | from_entries) as $built
        | .tests[] | select(.command != null)
        | . as $entry
        | ([.command | to_entries[] | select($built[.value]) | .key] | first) as $program
        | select($program != null)
        | select([.command[0:$program][] | endswith("/scripts/with-crash-check.sh")] | any | not)
        | .name' "$1"
}

# The selection itself, on a listing made here: an entry that runs a program of the build through
# another wrapper, under any name, is caught; one whose command runs only scripts is not.
bin="$work/build/bin"
printf '%s\n' "$bin/fennix_screenshots" "$bin/app_ui_test" >"$work/programs"
cat >"$work/listed.json" <<JSON
{"tests": [
  {"name": "gallery", "command": ["/usr/bin/bash", "/src/scripts/with-pulse.sh", "$bin/fennix_screenshots", "out"]},
  {"name": "wrapped", "command": ["/src/scripts/with-crash-check.sh", "/src/scripts/with-pulse.sh", "$bin/app_ui_test"]},
  {"name": "checked after", "command": ["/usr/bin/bash", "/src/scripts/with-pulse.sh", "$bin/app_ui_test", "/src/scripts/with-crash-check.sh"]},
  {"name": "script only", "command": ["/usr/bin/bash", "/src/tests/scripts/service_wrappers_test.sh"]},
  {"name": "not built"}
]}
JSON
caught=$(unchecked_entries "$work/listed.json" "$work/programs" | tr '\n' '|')
[ "$caught" = "gallery|checked after|" ] || fail "the entries found running a program unchecked: '$caught', not 'gallery|checked after|'"

# Every entry that runs one of the project's programs (every executable the build made) runs it
# through the check.
if [ -n "${FENNIX_BINARY_DIR:-}" ] && [ -d "$FENNIX_BINARY_DIR" ]; then
    find "$FENNIX_BINARY_DIR" -name CMakeFiles -prune -o -type f -perm -u+x -print |
        while IFS= read -r file; do
            [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && echo "$file"
        done >"$work/built"
    [ -s "$work/built" ] || fail "no program found in $FENNIX_BINARY_DIR"
    ctest --test-dir "$FENNIX_BINARY_DIR" --show-only=json-v1 >"$work/build-listed.json" 2>/dev/null ||
        fail "ctest could not list the entries"
    unchecked=$(unchecked_entries "$work/build-listed.json" "$work/built")
    [ -z "$unchecked" ] || fail "entries that run a program of the build without with-crash-check.sh: $(echo $unchecked | head -c 400)"
    checked=$(jq '[.tests[] | select(.command != null) | select(.command[0] | endswith("/scripts/with-crash-check.sh"))] | length' \
        "$work/build-listed.json")
    [ "${checked:-0}" -gt 0 ] || fail "no entry runs through with-crash-check.sh"
fi

[ "$failures" = 0 ] && echo "all crash-check cases passed"
[ "$failures" = 0 ]
