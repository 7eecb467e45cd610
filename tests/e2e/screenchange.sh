#!/usr/bin/env bash
# Screens that change while the clock runs, through RandR on Xorg's dummy driver: a monitor switched off
# and on again, and the only monitor's resolution lowered and raised again. A clock whose stored place
# lies on no screen shows wholly inside the nearest screen, and goes back to its stored place when that
# can be seen again; options.txt is not written by any of it, and the options window, opened meanwhile,
# shows the stored place (read over AT-SPI, as a screen reader reads it). Under openbox and without a
# window manager.
# Usage: screenchange.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"

# Starts the clock from options.txt with top $1 and left $2 in twips; sets pid, clock and folder.
start_clock() {
    folder=$(mktemp -d "$SESSION_DIR/clock.XXXXXX")
    copy_clock "$program" "$folder"
    printf '1=%s\r\n2=%s\r\n3=\r\n' "$1" "$2" >"$folder/options.txt"
    cp "$folder/options.txt" "$folder/options.before"
    QT_QPA_PLATFORM=xcb "$folder/quorvane" >"$folder/out.log" 2>&1 &
    pid=$!
    track_pid $pid
    clock=$(wait_for_window Quorvane)
}

clock_at() {
    [ "$(window_geometry "$clock")" = "$1 250 200" ]
}

# Waits until the clock stands at X Y ($1), after what $2 says happened.
expect_clock_at() {
    retry_for 10 clock_at "$1" || fail "$2: the clock is at $(window_geometry "$clock"), not at $1"
    cmp -s "$folder/options.txt" "$folder/options.before" || fail "$2: options.txt was written"
}

stop_clock() {
    stop_pid "$pid"
    retry_for 5 no_window Quorvane || fail "the clock did not end"
}

# Waits until the X server reports the monitors $1 ("X Y WIDTH HEIGHT", one after the other).
monitors_are() {
    [ "$(xrandr --listmonitors | sed -nE 's|^ *[0-9]+: [^ ]+ ([0-9]+)/[0-9]+x([0-9]+)/[0-9]+\+(-?[0-9]+)\+(-?[0-9]+) .*|\3 \4 \1 \2|p' | tr '\n' ' ')" = "$1" ]
}

run() {
    echo "--- $1: a clock on the right monitor, which is switched off and on again"
    start_clock 1500 30000
    expect_clock_at "2000 100" "at start"
    xrandr --output DUMMY1 --off --fb 1280x1024
    retry_for 5 monitors_are "0 0 1280 1024 " || fail "the monitor was not switched off"
    expect_clock_at "1030 100" "with the right monitor off"
    open_menu "$clock"
    stored_left() {
        [[ $(accessible_tree "$pid") == *$'\tlabel\tStored position from left: 30000\t'* ]]
    }
    retry_for 5 stored_left || fail "the options window does not show the stored left: $(accessible_tree "$pid")"
    menu_click $((120 + 1387)) $((3360 + 157))
    retry_for 5 no_window 'Quorvane Options' || fail "the options window did not close"
    xrandr --output DUMMY1 --auto --right-of DUMMY0 --fb 2304x1024
    retry_for 5 monitors_are "0 0 1280 1024 1280 0 1024 768 " || fail "the monitor was not switched on"
    expect_clock_at "2000 100" "with the right monitor back"
    stop_clock

    echo "--- $1: a clock near the bottom right, and the resolution is lowered and raised again"
    xrandr --output DUMMY1 --off --fb 1280x1024
    start_clock 12000 16500
    expect_clock_at "1100 800" "at start"
    xrandr --output DUMMY0 --mode 1024x768 --fb 1024x768
    retry_for 5 monitors_are "0 0 1024 768 " || fail "the resolution was not lowered"
    expect_clock_at "774 568" "at 1024x768"
    xrandr --output DUMMY0 --mode 1280x1024 --fb 1280x1024
    retry_for 5 monitors_are "0 0 1280 1024 " || fail "the resolution was not raised"
    expect_clock_at "1100 800" "at 1280x1024 again"
    stop_clock
    stop_session
}

start_session_monitors 1280x1024 1024x768
enable_accessibility
run "openbox"
start_session_monitors_bare 1280x1024 1024x768
enable_accessibility
run "no window manager"
echo "PASS"
