#!/usr/bin/env bash
# The options window's title bar: Motif hints that ask for a title alone (no control menu, no minimise,
# maximise or close button) and a fixed size. Under icewm, which follows the hints, the window manager
# allows the window to be moved and no more of that; openbox keeps its minimise and close buttons
# whatever the hints say, and drops resizing and maximising for the fixed size, so that it does not
# resize the window even when a program asks it to. A close request of the window manager (Alt+F4 under openbox) or the one that a
# window manager sends (WM_DELETE_WINDOW) acts as "Close Options": the clock stays, options.txt is not
# written, and the next right press opens the options window afresh.
# Usage: titlebar.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"

menu_gone() {
    no_window 'Quorvane Options'
}

# Expects the options window closed by what $1 names as Close Options closes it, and opens it again.
expect_closed_by() {
    retry_for 5 menu_gone || fail "$1 did not close the options window"
    sleep 0.5
    [ -n "$(find_window Quorvane)" ] || fail "the clock closed with the options window"
    cmp -s "$folder/options.txt" "$folder/options.before" || fail "$1: options.txt was written"
    open_menu "$clock"
}

# $1 the window manager, then the actions that it must not allow.
run() {
    local wm=$1
    shift
    echo "--- $wm: what the window asks and what the window manager allows"
    start_with_menu "$program"
    cp "$folder/options.txt" "$folder/options.before"
    hints=$(xprop -id "$MENU" _MOTIF_WM_HINTS)
    # Flags: functions and decorations; functions: move alone; decorations: border and title alone.
    [ "${hints#*= }" = "0x3, 0x4, 0xa, 0x0, 0x0" ] || fail "Motif hints: $hints"
    read -r _ _ width height < <(window_geometry "$MENU")
    sizes=$(xprop -id "$MENU" WM_NORMAL_HINTS)
    [[ $sizes == *"minimum size: $width by $height"* && $sizes == *"maximum size: $width by $height"* ]] ||
        fail "the window's size is not fixed at ${width}x$height: $sizes"
    actions=$(xprop -id "$MENU" _NET_WM_ALLOWED_ACTIONS)
    for action in "$@"; do
        [[ $actions != *"_NET_WM_ACTION_$action,"* && $actions != *"_NET_WM_ACTION_$action" ]] ||
            fail "$wm allows $action: $actions"
    done
    [[ $actions == *_NET_WM_ACTION_MOVE* ]] || fail "$wm does not let the window be moved: $actions"

    if [ "$wm" = openbox ]; then
        echo "--- $wm: a resize asked of the window manager changes nothing"
        before=$(window_geometry "$MENU")
        xdotool windowsize "$MENU" 800 600
        sleep 0.5
        [ "$(window_geometry "$MENU")" = "$before" ] || fail "the window was resized to $(window_geometry "$MENU")"
    fi

    echo "--- $wm: a close request acts as Close Options"
    /usr/bin/python3 "$XSESSION_HELPERS/wmclose.py" "$MENU"
    expect_closed_by WM_DELETE_WINDOW
    if [ "$wm" = openbox ]; then
        xdotool windowactivate --sync "$MENU" key alt+F4
        expect_closed_by Alt+F4
    fi
    stop_session
}

start_session 1280x1024x24
run openbox RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT

start_session_bare 1280x1024x24
icewm --sm-disable >"$SESSION_DIR/icewm.log" 2>&1 &
track_pid $!
retry_for 10 has_window_manager || fail "icewm did not start: $(cat "$SESSION_DIR/icewm.log")"
run icewm RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT MINIMIZE CLOSE SHADE
echo "PASS"
