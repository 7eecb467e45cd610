#!/usr/bin/env bash
# The options window driven with the real mouse and keyboard: it opens on a right press outside the
# time, not on the time; a click on a scroll bar's arrow moves the clock and rewrites options.txt; a
# bad picture path gives a message box and leaves options.txt alone; a good one, pressed after the
# picture decoder was killed, is shown by the decoder that replaces it; "Close Clock" ends the program.
# Usage: optionswindow.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"
start_session 1280x1024x24

expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
}

folder="$SESSION_DIR/clock"
mkdir "$folder"
copy_clock "$program" "$folder"
# 11495 twips is pixel 766; one step right, 11510, is pixel 767.
printf '1=1500\r\n2=11495\r\n3=\r\n' >"$folder/options.txt"
QT_QPA_PLATFORM=xcb "$folder/quorvane" >"$folder/out.log" 2>&1 &
pid=$!
track_pid $pid
clock=$(wait_for_window Quorvane)
expect "clock position" "$(window_geometry "$clock")" "766 100 250 200"

echo "--- a right press on the time opens nothing"
click $((766 + 50)) $((100 + 183)) 3
sleep 1
[ -z "$(find_window 'Quorvane Options')" ] || fail "a press on the time opened the options window"

echo "--- a left press opens nothing, a right press elsewhere opens the options window"
click $((766 + 150)) $((100 + 30)) 1
sleep 0.5
[ -z "$(find_window 'Quorvane Options')" ] || fail "a left press opened the options window"
open_menu "$clock"

echo "--- the right arrow of the horizontal scroll bar"
# The bar lies at 360,2280 in the frame at 120,600, 2295 twips long; its right arrow is at its end.
menu_click $((120 + 360 + 2295 - 90)) $((600 + 2280 + 127))
retry_for 5 grep -q '^2=11510' "$folder/options.txt" || fail "options.txt: $(cat -A "$folder/options.txt")"
expect "options.txt" "$(cat -A "$folder/options.txt" | tr '\n' ' ')" '1=1500^M$ 2=11510^M$ 3=^M$ '
clock_at() {
    [ "$(window_geometry "$clock")" = "$1" ]
}
retry_for 5 clock_at "767 100 250 200" \
    || fail "the clock did not move: $(window_geometry "$clock")"

echo "--- Set with a path that names no picture"
cp "$folder/options.txt" "$folder/options.before"
menu_click $((2280 + 1300)) $((195 + 142))
xdotool type --delay 5 "/nonexistent/sky.png"
menu_click $((5040 + 427)) $((195 + 142))
box=$(wait_for_other_window Quorvane "$clock")
cmp -s "$folder/options.txt" "$folder/options.before" || fail "options.txt changed: $(cat -A "$folder/options.txt")"
xdotool windowactivate --sync "$box" key Return
no_box() {
    [ -z "$(other_windows Quorvane "$clock")" ]
}
retry_for 5 no_box || fail "the message box did not close"

echo "--- Set once the picture decoder was killed"
decoder=$(pgrep -P "$pid" -x quorvane-decode) || fail "the clock has no decoder process"
kill -KILL "$decoder"
/usr/bin/python3 "$XSESSION_HELPERS/ximage.py" png 100 50 ff0000 "$folder/red.png"
menu_click $((2280 + 1300)) $((195 + 142))
xdotool key ctrl+a
xdotool type --delay 5 "$folder/red.png"
menu_click $((5040 + 427)) $((195 + 142))
wait_for_pixel $((767 + 10)) $((100 + 10)) '#ff0000'
[ -z "$(other_windows Quorvane "$clock")" ] || fail "the picture was refused: $(cat "$folder/out.log")"
retry_for 5 grep -q "^3=$folder/red.png" "$folder/options.txt" || fail "options.txt: $(cat -A "$folder/options.txt")"
cp "$folder/options.txt" "$folder/options.before"

echo "--- Close Clock ends the program"
menu_click $((3000 + 1447)) $((3360 + 157))
retry_for 10 sh -c "! kill -0 $pid 2>/dev/null" || fail "the program still runs"
status=0
wait $pid || status=$?
expect "exit status" "$status" 0
cmp -s "$folder/options.txt" "$folder/options.before" || fail "Close Clock changed options.txt"
echo "PASS"
