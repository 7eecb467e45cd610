#!/usr/bin/env bash
# A second start of the clock from the same folder, as autostart and the menu together make it: the
# running clock comes to the top, over a window that covered it, or back from minimised, the second
# start ends with status 0,
# and one clock runs. A copy in another folder runs a clock of its own. A clock killed outright does not
# stop the next start. Under openbox and without a window manager.
# Usage: secondstart.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"

clock_count() {
    { xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null || true; } | wc -l
}

clocks_are() {
    [ "$(clock_count)" -eq "$1" ]
}

# A program folder with its own copy of the clock, stored at top $2 and left $3 in twips.
make_folder() {
    mkdir "$SESSION_DIR/$1"
    copy_clock "$program" "$SESSION_DIR/$1"
    printf '1=%s\r\n2=%s\r\n3=\r\n' "$2" "$3" >"$SESSION_DIR/$1/options.txt"
}

# Starts the clock of folder $1 in the background; sets started to its PID.
start_clock() {
    QT_QPA_PLATFORM=xcb "$SESSION_DIR/$1/quorvane" >>"$SESSION_DIR/$1/out.log" 2>&1 &
    started=$!
    track_pid "$started"
}

# Starts the clock of folder $1 again and expects it to end at once with status 0.
start_again() {
    local status=0
    QT_QPA_PLATFORM=xcb timeout 15 "$SESSION_DIR/$1/quorvane" >"$SESSION_DIR/$1/again.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "the second start ended with status $status: $(cat "$SESSION_DIR/$1/again.log")"
}

run() {
    make_folder first 1500 1500
    make_folder copy 1500 9000
    start_clock first
    local first=$started
    wait_for_window Quorvane >/dev/null
    wait_for_pixel 340 120 "#808080"

    echo "--- a window covers the clock; a second start from the same folder"
    display -geometry +50+50 -size 400x300 xc:'#ff0000' &
    track_pid $!
    wait_for_pixel 340 120 "#ff0000"
    start_again first
    wait_for_pixel 340 120 "#808080" 5
    clocks_are 1 || fail "$(clock_count) clocks run"
    kill -0 "$first" || fail "the first clock ended"

    if has_window_manager; then
        echo "--- the clock minimised by the window manager; a second start"
        local wid
        wid=$(wait_for_window Quorvane)
        xdotool windowminimize "$wid"
        wait_for_pixel 340 120 "#ff0000"
        start_again first
        wait_for_pixel 340 120 "#808080" 5
    fi

    echo "--- a start of a copy in another folder"
    start_clock copy
    retry_for 10 clocks_are 2 || fail "the copy in another folder showed no clock of its own"
    wait_for_pixel 840 120 "#808080"
    start_again copy
    clocks_are 2 || fail "$(clock_count) clocks run"

    echo "--- the first clock is killed outright; the next start runs a clock"
    kill -KILL "$first"
    wait "$first" 2>/dev/null || true
    retry_for 10 clocks_are 1 || fail "the killed clock's window stayed"
    start_clock first
    retry_for 10 clocks_are 2 || fail "no clock started after the first was killed: $(cat "$SESSION_DIR/first/out.log")"
    wait_for_pixel 340 120 "#808080"
    start_again first
    clocks_are 2 || fail "$(clock_count) clocks run"
    stop_session
}

start_session 1280x1024x24
run
start_session_bare 1280x1024x24
run
echo "PASS"
