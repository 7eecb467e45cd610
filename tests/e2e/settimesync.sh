#!/usr/bin/env bash
# "Set Time" with the real program where the system keeps its clock to the network's time (a mock time
# service with NTP on): Return in the time box asks one question; Escape answers no and nothing reaches
# the service; Return answers yes, and the service is asked to turn synchronisation off (SetNTP false,
# interactive) and only then to move its clock (SetTime, relative, interactive); then one box tells that
# synchronisation is off. Never the machine's clock: run through with-system-bus.sh.
# Usage: settimesync.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
[ -n "${DBUS_SYSTEM_BUS_ADDRESS:-}" ] || { echo "run me through with-system-bus.sh" >&2; exit 1; }
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"
source "$(dirname "$0")/timemock.sh"
start_session 1280x1024x24

# The time service's methods called so far, in order.
calls() {
    mock org.freedesktop.DBus.Mock.GetCalls | grep -Eo '"Set(NTP|Time)"' | tr -d '"' | tr '\n' ' '
}
no_box() {
    [ -z "$(other_windows Quorvane "$clock")" ]
}

start_time_mock true
# As systemd-timedated does, the mock refuses to set its clock while synchronisation is on.
mock org.freedesktop.DBus.Mock.AddMethod string:org.freedesktop.timedate1 string:SetTime string:xbb string: \
    string:"if self.Get('org.freedesktop.timedate1', 'NTP'): raise dbus.exceptions.DBusException('Automatic time synchronization is enabled', name='org.freedesktop.timedate1.AutomaticTimeSyncEnabled')" \
    >/dev/null
start_with_menu "$program"

echo "--- 07:30, Return in the time box, and No"
menu_click $((3000 + 727)) $((720 + 142))
xdotool key ctrl+a type --delay 5 "07:30"
xdotool key Return
box=$(wait_for_other_window Quorvane "$clock")
xdotool windowactivate --sync "$box" key Escape
retry_for 5 no_box || fail "the question did not close on Escape"
sleep 1
expect "calls after No" "$(calls)" ""
no_box || fail "a box came up after No"

echo "--- the same, and Yes"
menu_click $((3000 + 727)) $((720 + 142))
xdotool key Return
box=$(wait_for_other_window Quorvane "$clock")
xdotool windowactivate --sync "$box" key Return
has_set_time() {
    [ "$(calls)" = "SetNTP SetTime " ]
}
retry_for 10 has_set_time || fail "expected SetNTP, then SetTime; got '$(calls)'"
expect "SetNTP's arguments" "$(mock org.freedesktop.DBus.Mock.GetMethodCalls string:SetNTP | grep -Eo 'boolean [a-z]+' |
    cut -d' ' -f2 | tr '\n' ' ')" "false true "
expect "SetTime's relative and interactive" "$(mock org.freedesktop.DBus.Mock.GetMethodCalls string:SetTime |
    grep -Eo 'boolean [a-z]+' | cut -d' ' -f2 | tr '\n' ' ')" "true true "
echo "calls, in order: $(calls)"
notice=$(wait_for_other_window Quorvane "$clock")
expect "notices" "$(other_windows Quorvane "$clock" | wc -l)" 1
xdotool windowactivate --sync "$notice" key Return
retry_for 5 no_box || fail "the notice did not close"
sleep 0.5
no_box || fail "a second box came up after the notice"
echo "PASS"
