# Helpers for end-to-end tests of the options window; source after xsession.sh.
#
#   start_with_menu PROGRAM [VARIABLE=VALUE...]   runs a copy of PROGRAM in "$SESSION_DIR/clock" (set as
#                                folder), with the variables given, the clock at top 1500, left 3000, sets
#                                clock and opens the options window
#   open_menu CLOCK_WID          right-clicks the clock and sets MENU to the options window's id
#   menu_point X Y               prints the screen position of the point X Y (twips) of the window's layout
#   menu_click X Y               clicks there with the left button
#   other_windows TITLE WID      ids of the mapped windows titled exactly TITLE, but WID
#   wait_for_other_window TITLE WID   waits for one such window and prints its id

start_with_menu() {
    folder="$SESSION_DIR/clock"
    mkdir "$folder"
    copy_clock "$1" "$folder"
    printf '1=1500\r\n2=3000\r\n3=\r\n' >"$folder/options.txt"
    env "${@:2}" QT_QPA_PLATFORM=xcb "$folder/quorvane" >"$folder/out.log" 2>&1 &
    track_pid $!
    clock=$(wait_for_window Quorvane)
    open_menu "$clock"
}

open_menu() {
    read -r cx cy _ < <(window_geometry "$1")
    click $((cx + 150)) $((cy + 30)) 3
    MENU=$(wait_for_window 'Quorvane Options')
}

# The layout is in twips and grows evenly with the default font, so the window's width gives the scale.
menu_point() {
    local mx my mw
    read -r mx my mw _ < <(window_geometry "$MENU")
    awk -v mx="$mx" -v my="$my" -v mw="$mw" -v x="$1" -v y="$2" \
        'BEGIN { s = mw / (6015 / 15); printf "%d %d\n", mx + x * s / 15, my + y * s / 15 }'
}

menu_click() {
    local x y
    read -r x y < <(menu_point "$1" "$2")
    click "$x" "$y" 1
}

other_windows() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "$2" || true
}

wait_for_other_window() {
    local deadline=$(($(uptime_seconds) + SESSION_PATIENCE)) wid
    until wid=$(other_windows "$1" "$2") && [ -n "$wid" ]; do
        [ "$(uptime_seconds)" -lt $deadline ] || fail "no other window titled '$1' appeared"
        sleep 0.05
    done
    echo "$wid" | head -n1
}
