#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus that starts no services on demand: no Secret
# Service, no keyring, as on a desktop without a keyring daemon. HOME and the XDG folders point
# into a private temporary folder, as with with-keyring.sh. The bus's service folder, empty at
# the start, is $FENNIX_BUS_SERVICE_DIR: a test that puts a D-Bus service file there (and asks the
# bus to reload its configuration) has that service listed and started on demand.
# The bus is started by run-on-private-bus.sh, which, when the command is done, stops anything still
# on it (a keyring daemon a test started, a service started on demand) before ending the bus.
# Usage: scripts/with-session-bus.sh <command> [args...]
set -uo pipefail
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/fennix-bus.XXXXXX") || exit 1
cleanup() { rm -rf "$dir"; }
trap cleanup EXIT
mkdir -p "$dir/home" "$dir/data" "$dir/config" "$dir/run" "$dir/services"
chmod 700 "$dir/run"
export HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run"
export FENNIX_BUS_SERVICE_DIR="$dir/services"
# A session bus of its own, without the system's service folders.
cat > "$dir/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir/run</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
"$scripts/run-on-private-bus.sh" --config-file="$dir/session.conf" -- "$@" \
    2> >(grep --line-buffered -v "Failed to set fd limit" >&2)
rc=$?
exit $rc
