#!/usr/bin/env bash
# The options window's title bar under openbox: Motif hints that ask for a title alone (no control
# menu, no minimise, maximise or close button) and a fixed size, so that openbox offers neither
# resizing nor maximising; the frame cannot resize it. A close request of the window manager (Alt+F4)
# acts as "Close Options": the clock stays, options.txt is not written, and the next right press opens
# the options window afresh.
# Usage: titlebar.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"
start_session 1280x1024x24
start_with_menu "$program"
cp "$folder/options.txt" "$folder/options.before"

echo "--- what the window asks of the window manager"
hints=$(xprop -id "$MENU" _MOTIF_WM_HINTS)
# Flags: functions and decorations; functions: move alone; decorations: border and title alone.
[ "${hints#*= }" = "0x3, 0x4, 0xa, 0x0, 0x0" ] || fail "Motif hints: $hints"
read -r _ _ width height < <(window_geometry "$MENU")
sizes=$(xprop -id "$MENU" WM_NORMAL_HINTS)
[[ $sizes == *"minimum size: $width by $height"* && $sizes == *"maximum size: $width by $height"* ]] ||
    fail "the window's size is not fixed at ${width}x$height: $sizes"
actions=$(xprop -id "$MENU" _NET_WM_ALLOWED_ACTIONS)
for action in RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT; do
    [[ $actions != *"_NET_WM_ACTION_$action"* ]] || fail "openbox allows $action: $actions"
done
[[ $actions == *_NET_WM_ACTION_MOVE* ]] || fail "openbox does not let the window be moved: $actions"

echo "--- a resize asked of the window manager changes nothing"
before=$(window_geometry "$MENU")
xdotool windowsize "$MENU" 800 600
sleep 0.5
[ "$(window_geometry "$MENU")" = "$before" ] || fail "the window was resized to $(window_geometry "$MENU")"

echo "--- Alt+F4 closes the options window as Close Options does"
xdotool windowactivate --sync "$MENU" key alt+F4
retry_for 5 no_window 'Quorvane Options' || fail "Alt+F4 did not close the options window"
sleep 0.5
[ -n "$(find_window Quorvane)" ] || fail "the clock closed with the options window"
cmp -s "$folder/options.txt" "$folder/options.before" || fail "options.txt was written: $(cat -A "$folder/options.txt")"
open_menu "$clock"
[ -n "$MENU" ] || fail "the options window did not open again"
echo "PASS"
