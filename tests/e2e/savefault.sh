#!/usr/bin/env bash
# A scroll bar of the options window, driven with the real mouse, keyboard and wheel, while options.txt
# cannot be saved (a read-only file, a folder of that name): each input (a click, a held button or key, a
# wheel notch, "Scroll here" from the bar's own menu) is one move of the clock and
# one message box, shown only once the input has ended; after OK nothing follows. Where this shell writes
# through permissions (root) the program runs as the user nobody, or the test is skipped.
# Usage: savefault.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"

as_user=()
if writes_through_permissions; then
    can_run_as_nobody || skip "this shell writes through every permission and cannot become the user nobody: $REFUSAL"
    as_user=("${AS_NOBODY[@]}")
fi
start_session 1280x1024x24
[ ${#as_user[@]} -eq 0 ] || chmod 711 "$SESSION_DIR"

# The bar starts at 11500 twips whatever the file holds: one step right is pixel 767, two are 768.
one_step=767
# HScroll1 lies at 360,2280 in the frame at 120,600, 2295 twips long; its right arrow is at its end.
bar_y=$((600 + 2280 + 127))
arrow_x=$((120 + 360 + 2295 - 90))
middle_x=$((120 + 360 + 1147))

boxes() {
    other_windows Quorvane "$clock" | wc -l
}
no_box() {
    [ "$(boxes)" -eq 0 ]
}
clock_left() {
    window_geometry "$clock" | cut -d' ' -f1
}
# Waits long enough for the bar's auto-repeat (first after 500 ms) and a key's to show.
settle() {
    sleep 1.5
}
expect_state() {
    local what=$1 left=$2 count=$3
    [ "$(clock_left)" = "$left" ] || fail "$what: the clock stands at $(clock_left), not $left$(program_said)"
    [ "$(boxes)" -eq "$count" ] || fail "$what: $(boxes) message boxes, not $count$(program_said)"
}
program_said() {
    [ -s "$folder/out.log" ] && printf '; the program said:\n%s' "$(cat "$folder/out.log")"
}
close_box() {
    xdotool windowactivate --sync "$1" key Return
    retry_for 5 no_box || fail "the message box did not close"
}

# $1 the fault, $2 the input. Starts the program afresh, opens the options window, gives the input and
# checks what follows.
run_case() {
    local fault=$1 input=$2
    echo "--- $fault, $input"
    folder="$SESSION_DIR/clock-$fault-$input"
    mkdir "$folder"
    copy_clock "$program" "$folder"
    case $fault in
    read-only-file)
        printf '1=1500\r\n2=11495\r\n3=\r\n' >"$folder/options.txt"
        chmod 444 "$folder/options.txt"
        ;;
    folder)
        mkdir "$folder/options.txt"
        ;;
    esac
    [ ${#as_user[@]} -eq 0 ] || chown -R "$NOBODY_OWNER" "$folder"
    env -u XDG_RUNTIME_DIR HOME="$folder" DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/no-bus" QT_QPA_PLATFORM=xcb \
        "${as_user[@]}" "$folder/quorvane" >"$folder/out.log" 2>&1 &
    local pid=$!
    track_pid $pid
    clock=$(wait_for_window Quorvane)
    open_menu "$clock"
    local start expected=$one_step
    start=$(clock_left)

    case $input in
    click)
        menu_click $arrow_x $bar_y
        ;;
    held-button)
        read -r x y < <(menu_point $arrow_x $bar_y)
        xdotool mousemove "$x" "$y" mousedown 1
        settle
        expect_state "while the button is held" $one_step 0
        xdotool mouseup 1
        ;;
    held-key)
        # From txtPath, the fourth Tab reaches HScroll1.
        xdotool windowactivate --sync "$MENU" key --delay 50 Tab Tab Tab Tab
        sleep 0.3
        [ "$(clock_left)" = "$start" ] || fail "the Tab keys moved the clock"
        xdotool keydown Right
        settle
        expect_state "while the key is held" $one_step 0
        xdotool keyup Right
        ;;
    wheel-notch)
        read -r x y < <(menu_point $middle_x $bar_y)
        xdotool mousemove "$x" "$y" click 5
        ;;
    context-menu)
        # The bar's own menu takes the release of the right button; its first entry is "Scroll here".
        read -r x y < <(menu_point $((120 + 360 + 1840)) $bar_y)
        xdotool mousemove "$x" "$y" click 3
        sleep 0.7
        xdotool key Down Return
        ;;
    esac
    local box
    box=$(wait_for_other_window Quorvane "$clock")
    [ "$input" != context-menu ] || expected=$(clock_left)
    [ "$expected" != "$start" ] || fail "the input did not move the clock"
    settle
    expect_state "after the input" "$expected" 1
    close_box "$box"
    settle
    expect_state "after OK" "$expected" 0
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    # The next case must not find this program's windows.
    retry_for 5 no_window || fail "the windows of the program stayed"
}
no_window() {
    [ -z "$(find_window Quorvane)" ]
}

for fault in read-only-file folder; do
    for input in click held-button held-key wheel-notch context-menu; do
        run_case "$fault" "$input"
    done
done
echo "PASS"
