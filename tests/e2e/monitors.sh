#!/usr/bin/env bash
# The clock on a desktop of two monitors side by side, 1280x1024 on the left and 1024x768 on the right.
# A clock stored on the second monitor, or across both, lands there without a warning. A clock stored
# where no monitor shows it, even inside the desktop's bounding rectangle, still starts where it was
# stored and warns once, in a box titled "Quorvane" that lies on a monitor.
# Usage: monitors.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"

expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
}

# "X Y WIDTH HEIGHT" of each monitor, as the X server reports them.
monitors() {
    xrandr --listmonitors |
        sed -nE 's|^ *[0-9]+: [^ ]+ ([0-9]+)/[0-9]+x([0-9]+)/[0-9]+\+(-?[0-9]+)\+(-?[0-9]+) .*|\3 \4 \1 \2|p'
}

# Whether the rectangle X Y WIDTH HEIGHT lies wholly on one monitor.
on_one_monitor() {
    monitors | awk -v x="$1" -v y="$2" -v w="$3" -v h="$4" \
        '$1 <= x && $2 <= y && x + w <= $1 + $3 && y + h <= $2 + $4 { found = 1 } END { exit !found }'
}

titled_quorvane() {
    xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null || true
}

# The clock's window: the one titled Quorvane that belongs to no other.
clock_window() {
    local id
    for id in $(titled_quorvane); do
        [[ $(xprop -id "$id" WM_TRANSIENT_FOR) == *'not found'* ]] && echo "$id"
    done
    true
}

# The clock's message boxes: windows titled Quorvane that belong to the clock's window $1.
boxes_of() {
    local id
    for id in $(titled_quorvane); do
        [[ $(xprop -id "$id" WM_TRANSIENT_FOR) == *"# $(printf '0x%x' "$1")" ]] && echo "$id"
    done
    true
}

has_clock_window() {
    [ -n "$(clock_window)" ]
}

# Whether the clock's window $1 has $2 message boxes.
boxes_are() {
    [ "$(boxes_of "$1" | wc -l)" -eq "$2" ]
}

no_window_titled_quorvane() {
    [ -z "$(titled_quorvane)" ]
}

# Starts the clock from options.txt with top $1 and left $2 in twips; sets pid and clock.
start_clock() {
    folder=$(mktemp -d "$SESSION_DIR/clock.XXXXXX")
    copy_clock "$program" "$folder"
    printf '1=%s\r\n2=%s\r\n3=\r\n' "$1" "$2" >"$folder/options.txt"
    QT_QPA_PLATFORM=xcb QT_LOGGING_RULES='qt.qpa.screen=true' "$folder/quorvane" \
        >"$folder/out.log" 2>"$folder/qt.log" &
    pid=$!
    track_pid $pid
    retry_for 10 has_clock_window || fail "the clock window did not appear"
    clock=$(clock_window)
}

stop_clock() {
    kill $pid
    wait $pid || true
    retry_for 5 no_window_titled_quorvane || fail "windows of the clock stayed"
}

start_session_monitors 1280x1024 1024x768
expect "monitors" "$(monitors | tr '\n' ' ')" "0 0 1280 1024 1280 0 1024 768 "

# Name, top and left in twips, where the clock lands in pixels.
on_screen=(
    "on the second monitor|1500|30000|2000 100"
    "across both monitors|1500|18000|1200 100"
)
for case in "${on_screen[@]}"; do
    IFS='|' read -r name top left place <<<"$case"
    echo "--- a clock stored $name"
    start_clock "$top" "$left"
    expect "screens that Qt sees" "$(grep -c 'adding QXcbScreen' "$folder/qt.log")" 2
    expect "position and size" "$(window_geometry "$clock")" "$place 250 200"
    # The warning would come at once after the window was shown.
    sleep 1
    boxes_are "$clock" 0 || fail "a message box opened for a clock that is on a screen"
    read -r x y _ <<<"$place"
    wait_for_pixel $((x + 240)) $((y + 5)) "#808080"
    stop_clock
done
stop_session

# Without a window manager, which would pull the window partly back onto a monitor, the clock's own
# placement shows, and the message box has to put itself on a monitor.
start_session_monitors_bare 1280x1024 1024x768
off_screen=(
    "below the smaller monitor, inside the desktop's bounds|12000|21000|1400 800"
    "right of the desktop|1500|36000|2400 100"
    "above the desktop|-4500|3000|200 -300"
)
for case in "${off_screen[@]}"; do
    IFS='|' read -r name top left place <<<"$case"
    echo "--- a clock stored $name"
    start_clock "$top" "$left"
    expect "position and size" "$(window_geometry "$clock")" "$place 250 200"
    retry_for 10 boxes_are "$clock" 1 || fail "no single message box opened: $(boxes_of "$clock" | wc -l)"
    box=$(boxes_of "$clock")
    read -r bx by bw bh < <(window_geometry "$box")
    on_one_monitor "$bx" "$by" "$bw" "$bh" || fail "the message box at $bx,$by ${bw}x$bh lies on no monitor"
    xdotool windowfocus --sync "$box" key Return
    retry_for 5 boxes_are "$clock" 0 || fail "the message box did not close"
    sleep 1
    boxes_are "$clock" 0 || fail "the warning came again"
    kill -0 $pid 2>/dev/null || fail "the program ended with the message box"
    expect "position after the warning" "$(window_geometry "$clock")" "$place 250 200"
    stop_clock
done
echo "PASS"
