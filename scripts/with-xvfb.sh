#!/usr/bin/env bash
# Runs a command against a private Xvfb server: with-xvfb.sh [WIDTHxHEIGHT] -- command args...
# Xvfb chooses a free display number itself (-displayfd) and never resets when its last client
# leaves (-noreset), so clients may come and go; the server is stopped by its pid.
set -euo pipefail
size=1280x720
if [[ "${1:-}" =~ ^[0-9]+x[0-9]+$ ]]; then size=$1; shift; fi
[[ "${1:-}" == "--" ]] && shift
dir=$(mktemp -d /tmp/fennix-xvfb-XXXXXX)
mkfifo "$dir/fd"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset +extension RANDR +extension Composite \
  3>"$dir/fd" >"$dir/log" 2>&1 &
xpid=$!
cleanup() { kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT
if ! read -r -t 20 num <"$dir/fd"; then
  echo "with-xvfb: Xvfb did not start" >&2
  cat "$dir/log" >&2
  exit 1
fi
export DISPLAY=":$num"
"$@"
