#!/usr/bin/env bash
# Runs a command with DBUS_SYSTEM_BUS_ADDRESS at a private bus of its own, so that what it runs never
# reaches the machine's system services, its clock least of all. The bus ends with the command, also
# when the command fails or is interrupted.
set -euo pipefail

dir=$(mktemp -d)
bus_pid=
cleanup() {
    if [ -n "$bus_pid" ]; then
        kill "$bus_pid" 2>/dev/null || true
        wait "$bus_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Any user may own and call anything on it, and it starts no services of its own.
sed "s|@SOCKET@|$dir/bus|" "$(dirname "$0")/support/private-bus.conf.in" >"$dir/bus.conf"

# The bus stays this script's child, so that it is stopped and reaped here.
mkfifo "$dir/address"
# Its complaints (as root it fails to raise its file limit) matter only when it does not start.
dbus-daemon --nofork --config-file="$dir/bus.conf" --print-address=3 3>"$dir/address" 2>"$dir/bus.log" &
bus_pid=$!
address=
read -r address <"$dir/address" || true
if [ -z "$address" ]; then
    echo "with-system-bus.sh: the private bus did not start" >&2
    cat "$dir/bus.log" >&2
    exit 1
fi
export DBUS_SYSTEM_BUS_ADDRESS=$address
# Nothing that looks for a session bus may start one of its own that outlives the command.
export DBUS_SESSION_BUS_ADDRESS=$address
"$@"
