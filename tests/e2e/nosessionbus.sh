#!/usr/bin/env bash
# The real program in environments without a session bus, or with one that would be started on demand:
# it starts no other process, none is left when it ends, it writes nothing into the home folder, and
# Set Time still reaches the time service on the system bus. Never the machine's clock: run through
# with-system-bus.sh. Usage: nosessionbus.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
[ -n "${DBUS_SYSTEM_BUS_ADDRESS:-}" ] || { echo "run me through with-system-bus.sh" >&2; exit 1; }
here=$(dirname "$0")
source "$here/xsession.sh"
source "$here/menu.sh"
source "$here/timemock.sh"
start_session 1280x1024x24

start_time_mock
set_time_calls() {
    mock org.freedesktop.DBus.Mock.GetMethodCalls string:SetTime | grep -c 'boolean true' || true
}

folder="$SESSION_DIR/clock"
mkdir "$folder"
copy_clock "$program" "$folder"
printf '1=1500\r\n2=3000\r\n3=\r\n' >"$folder/options.txt"

# Each case: what it changes in the environment, besides taking the session bus away.
cases=(
    ""
    "DBUS_SESSION_BUS_ADDRESS=autolaunch:"
    "DBUS_SESSION_BUS_ADDRESS=unix:path=$SESSION_DIR/none;autolaunch:"
    "XDG_CURRENT_DESKTOP=GNOME"
    "-u XDG_RUNTIME_DIR"
)
for change in "${cases[@]}"; do
    echo "--- no session bus ${change:+and $change}"
    home=$(mktemp -d "$SESSION_DIR/home.XXXXXX")
    rm -f "$SESSION_DIR/pid"
    # shellcheck disable=SC2086 # the case is split into env's arguments on purpose
    env -u DBUS_SESSION_BUS_ADDRESS $change HOME="$home" QT_QPA_PLATFORM=xcb \
        /usr/bin/python3 "$here/subreaper.py" "$SESSION_DIR/pid" "$folder/quorvane" >"$folder/out.log" 2>&1 &
    reaper=$!
    track_pid "$reaper"
    clock=$(wait_for_window Quorvane)
    pid=$(cat "$SESSION_DIR/pid")

    if [ -z "$change" ]; then
        calls=$(set_time_calls)
        open_menu "$clock"
        menu_click $((3000 + 727)) $((720 + 142))
        xdotool key ctrl+a type --delay 5 "07:30"
        menu_click $((4560 + 667)) $((720 + 142))
        arrived() {
            [ "$(set_time_calls)" -gt "$calls" ]
        }
        retry_for 10 arrived || fail "no SetTime reached the time service: $(cat "$folder/out.log")"
    fi

    kill "$pid"
    wait "$reaper" || fail "processes were left behind: $(cat "$folder/out.log")"
    written=$(find "$home" -mindepth 1)
    [ -z "$written" ] || fail "the program wrote into its home folder: $written"
done
echo "PASS"
