#!/usr/bin/env bash
# "Set Time" with the real program, mouse and keyboard, on a private system bus whose time service is a
# mock: the service is asked to move its clock by the difference between today's date at the typed local
# time and the time of the click; an empty box gives the format message in a box titled "Quorvane" while
# the clock's seconds keep turning behind it; a refusal that comes after "Close Options" is still shown,
# in a box that belongs to the clock window; no box opens while Return or a scroll bar's arrow is held.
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

start_with_menu "$program"

echo "--- 07:30 and Set Time"
menu_click $((3000 + 727)) $((720 + 142))
xdotool key ctrl+a type --delay 5 "07:30"
typed=$(($(date -d '07:30' +%s) * 1000))
before=$(date +%s%3N)
menu_click $((4560 + 667)) $((720 + 142))
after=$(date +%s%3N)
retry_for 10 sh -c 'dbus-send --system --print-reply --dest=org.freedesktop.timedate1 /org/freedesktop/timedate1 org.freedesktop.DBus.Mock.GetMethodCalls string:SetTime | grep -q int64' \
    || fail "no SetTime reached the time service"
calls=$(mock org.freedesktop.DBus.Mock.GetMethodCalls string:SetTime)
# Each call is its time of arrival, then usec_utc, relative and interactive. The clock is to move by
# the difference between the time typed and the time of the click.
read -r usec relative interactive <<<"$(echo "$calls" | grep -Eo '(int64|boolean) [-0-9a-z]+' | tail -n 3 |
    cut -d' ' -f2 | tr '\n' ' ')"
expect "SetTime's relative and interactive" "$relative $interactive" "true true"
[ $((usec % 1000)) -eq 0 ] && [ $((usec / 1000)) -le $((typed - before)) ] &&
    [ $((usec / 1000)) -ge $((typed - after)) ] \
    || fail "SetTime moved the clock by $usec us, not by $((typed - after))..$((typed - before)) ms"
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
xdotool windowactivate --sync "$box" key Return

no_box() {
    [ -z "$(other_windows Quorvane "$clock")" ]
}
retry_for 5 no_box || fail "the message box did not close"

# No box opens under a held key or button: it would take the release and leave the control repeating.
echo "--- Return held on Set Time, with text that is no time"
menu_click $((3000 + 727)) $((720 + 142))
xdotool key ctrl+a type --delay 5 "zz"
xdotool key Tab keydown Return
sleep 1.5
no_box || fail "a box opened while Return was held on Set Time"
xdotool keyup Return
box=$(wait_for_other_window Quorvane "$clock")
expect "boxes after Return was let go" "$(other_windows Quorvane "$clock" | wc -l)" 1
xdotool windowactivate --sync "$box" key Return
retry_for 5 no_box || fail "the message box did not close"
sleep 0.5
no_box || fail "a box came back after OK"

echo "--- a refusal that comes while an arrow of HScroll1 is held"
mock org.freedesktop.DBus.Mock.AddMethod string:org.freedesktop.timedate1 string:SetTime string:xbb string: \
    string:"import time; time.sleep(2); raise dbus.exceptions.DBusException('Access denied', name='org.freedesktop.DBus.Error.AccessDenied')" \
    >/dev/null
menu_click $((3000 + 727)) $((720 + 142))
xdotool key ctrl+a type --delay 5 "07:30"
menu_click $((4560 + 667)) $((720 + 142))
# HScroll1 lies at 360,2280 in the frame at 120,600, 2295 twips long; its right arrow is at its end.
read -r x y < <(menu_point $((120 + 360 + 2295 - 90)) $((600 + 2280 + 127)))
xdotool mousemove "$x" "$y" mousedown 1
sleep 3
no_box || { xdotool mouseup 1; fail "the refusal opened a box while the arrow was held"; }
xdotool mouseup 1
box=$(wait_for_other_window Quorvane "$clock")
read -r let_go _ < <(window_geometry "$clock")
xdotool windowactivate --sync "$box" key Return
retry_for 5 no_box || fail "the message box did not close"
sleep 1
read -r after_ok _ < <(window_geometry "$clock")
expect "the clock's left edge after OK, against when the arrow was let go" "$after_ok" "$let_go"
echo "--- a refusal that comes after Close Options"
menu_click $((3000 + 727)) $((720 + 142))
xdotool key ctrl+a type --delay 5 "07:30"
menu_click $((4560 + 667)) $((720 + 142))
menu_click $((120 + 1387)) $((3360 + 157))
gone() {
    [ -z "$(find_window 'Quorvane Options')" ]
}
retry_for 1 gone || fail "Close Options left the options window open"
box=$(wait_for_other_window Quorvane "$clock")
expect "the box's owner" "$(xprop -id "$box" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*')" "$(printf '0x%x' "$clock")"
echo "PASS"
