#!/usr/bin/env bash
# The options window from the keyboard, with real keys: the focused clock opens it on the Menu key and
# on Shift+F10, the keyboard's forms of the right-button press; in the options window Escape acts as
# "Close Options", wherever the focus is, and writes nothing.
# Usage: keyboard.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"
start_session 1280x1024x24
start_with_menu "$program"
cp "$folder/options.txt" "$folder/options.before"

menu_gone() {
    no_window 'Quorvane Options'
}

# Clicks the control at X Y (twips of the layout), presses the keys after them and then Escape, and
# expects the window gone.
escape_from() {
    local what=$1
    menu_click "$2" "$3"
    shift 3
    [ $# -eq 0 ] || xdotool key --delay 50 "$@"
    xdotool key Escape
    retry_for 5 menu_gone || fail "Escape in $what did not close the options window"
    [ -n "$(find_window Quorvane)" ] || fail "the clock closed with the options window"
    cmp -s "$folder/options.txt" "$folder/options.before" || fail "options.txt was written"
}

# Activates the clock and presses $1 there.
open_with() {
    xdotool windowactivate --sync "$clock" key "$1"
    MENU=$(wait_for_window 'Quorvane Options')
}

echo "--- Escape in txtPath"
escape_from txtPath $((2280 + 1300)) $((195 + 142))
echo "--- the Menu key on the clock"
open_with Menu
echo "--- Escape in txtTime"
escape_from txtTime $((3000 + 727)) $((720 + 142))
echo "--- Shift+F10 on the clock"
open_with shift+F10
echo "--- Escape on HScroll1, four Tabs from txtPath"
escape_from HScroll1 $((2280 + 1300)) $((195 + 142)) Tab Tab Tab Tab
echo "PASS"
