#!/usr/bin/env bash
# "Set Time" with the real program, mouse and keyboard, on a private system bus whose time service is a
# mock: the typed time reaches the service as today's date at that local time, and an empty box gives
# the format message in a box titled "Quorvane" while the clock's seconds keep turning behind it.
# Never the machine's clock: run through with-system-bus.sh. Usage: settime.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
[ -n "${DBUS_SYSTEM_BUS_ADDRESS:-}" ] || { echo "run me through with-system-bus.sh" >&2; exit 1; }
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"
source "$(dirname "$0")/timemock.sh"
start_session 1280x1024x24

expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
}

start_time_mock

folder="$SESSION_DIR/clock"
mkdir "$folder"
cp "$program" "$folder/quorvane"
printf '1=1500\r\n2=3000\r\n3=\r\n' >"$folder/options.txt"
QT_QPA_PLATFORM=xcb "$folder/quorvane" >"$folder/out.log" 2>&1 &
track_pid $!
clock=$(wait_for_window Quorvane)
open_menu "$clock"

echo "--- 07:30 and Set Time"
menu_click $((3000 + 727)) $((720 + 142))
xdotool key ctrl+a type --delay 5 "07:30"
menu_click $((4560 + 667)) $((720 + 142))
expected=$(($(date -d '07:30' +%s) * 1000000))
retry_for 10 sh -c 'dbus-send --system --print-reply --dest=org.freedesktop.timedate1 /org/freedesktop/timedate1 org.freedesktop.DBus.Mock.GetMethodCalls string:SetTime | grep -q int64' \
    || fail "no SetTime reached the time service"
calls=$(mock org.freedesktop.DBus.Mock.GetMethodCalls string:SetTime)
# Each call is its time of arrival, then usec_utc, relative and interactive.
expect "SetTime's arguments" "$(echo "$calls" | grep -Eo '(int64|boolean) [-0-9a-z]+' | tail -n 3 | tr '\n' ' ')" \
    "int64 $expected boolean false boolean true "
[ -z "$(other_windows Quorvane "$clock")" ] || fail "a message box came up after a time that was set"

echo "--- an empty box and Set Time"
menu_click $((3000 + 727)) $((720 + 142))
xdotool key ctrl+a BackSpace
menu_click $((4560 + 667)) $((720 + 142))
box=$(wait_for_other_window Quorvane "$clock")
# No second call went out, and the clock's label keeps changing while the box waits.
expect "SetTime calls" "$(mock org.freedesktop.DBus.Mock.GetMethodCalls string:SetTime | grep -c boolean)" 2
read -r x y _ < <(window_geometry "$clock")
label() {
    screenshot "$SESSION_DIR/label.xwd"
    convert "$SESSION_DIR/label.xwd" -crop "81x17+$((x + 13))+$((y + 175))" +repage rgb:- | md5sum
}
first=$(label)
label_changed() {
    [ "$(label)" != "$first" ]
}
retry_for 3 label_changed || fail "the clock stopped while the message box waited"
echo "PASS"
