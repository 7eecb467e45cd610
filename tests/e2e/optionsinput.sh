#!/usr/bin/env bash
# The options window with the real keyboard, wheel and window manager: Tab onto a scroll bar marks it;
# on HScroll1 the Right key, the wheel turned down and a tilt to the right all grow the value, their
# opposites shrink it; a right press on the clock brings a minimised options window back, raised and
# active. Usage: optionsinput.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"
start_session 1280x1024x24

start_with_menu "$program"

# HScroll1 lies at 360,2280 in the frame at 120,600, 2295 by 255 twips.
read -r bar_x bar_y < <(menu_point 480 2880)
read -r bar_right bar_bottom < <(menu_point 2775 3135)
bar() {
    screenshot "$SESSION_DIR/bar.xwd"
    convert "$SESSION_DIR/bar.xwd" -crop "$((bar_right - bar_x))x$((bar_bottom - bar_y))+$bar_x+$bar_y" \
        +repage rgb:- | md5sum
}

echo "--- Tab onto HScroll1 marks it"
# From txtPath, the third Tab reaches cmdCloseAll and the fourth HScroll1.
xdotool windowactivate --sync "$MENU" key --delay 50 Tab Tab Tab
sleep 0.5
unfocused=$(bar)
xdotool key Tab
sleep 0.5
[ "$(bar)" != "$unfocused" ] || fail "the focused scroll bar looks as it did without the focus"
grep -q '^2=3000' "$folder/options.txt" || fail "Tab moved the clock: $(cat -A "$folder/options.txt")"

echo "--- keys, wheel and tilt on HScroll1"
stored_left() {
    [ "$(grep -o '^2=[0-9]*' "$folder/options.txt")" = "2=$1" ]
}
# $1 what is done, $2 the value it must leave, then the xdotool command.
expect_left() {
    local what=$1 value=$2
    shift 2
    xdotool "$@"
    retry_for 5 stored_left "$value" || fail "$what: options.txt holds $(grep '^2=' "$folder/options.txt"), not 2=$value"
}
expect_left "the Right key" 11510 key Right
expect_left "the Left key" 11500 key Left
read -r x y < <(menu_point 1627 3007)
xdotool mousemove "$x" "$y"
expect_left "the wheel down" 11510 click 5
expect_left "the wheel up" 11500 click 4
expect_left "a tilt to the right" 11510 click 7
expect_left "a tilt to the left" 11500 click 6

echo "--- a right press on the clock brings back the minimised options window"
iconic() {
    xprop -id "$MENU" WM_STATE | grep -q 'window state: Iconic'
}
xdotool windowminimize "$MENU"
retry_for 5 iconic || fail "the options window did not minimise"
read -r cx cy _ < <(window_geometry "$clock")
click $((cx + 150)) $((cy + 30)) 3
back() {
    xprop -id "$MENU" WM_STATE | grep -q 'window state: Normal' &&
        [ "$(xdotool getactivewindow)" = "$MENU" ] &&
        [ "$(xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-f]*' | tail -n1)" = \
            "$(printf '0x%x' "$MENU")" ]
}
retry_for 5 back || fail "the options window did not come back: $(xprop -id "$MENU" WM_STATE | tr '\n' ' ')," \
    "active $(xdotool getactivewindow), stacking $(xprop -root _NET_CLIENT_LIST_STACKING)"
[ "$(xdotool search --onlyvisible --name '^Quorvane Options$' | wc -l)" -eq 1 ] \
    || fail "a second options window opened"
echo "PASS"
