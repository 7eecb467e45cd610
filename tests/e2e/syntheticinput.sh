#!/usr/bin/env bash
# Keys sent by a tool, as automation and some accessibility tools send them, into a failed "Set Time"
# box: xdotool presses Return in the box, which closes, and then fails to let it go, so Return stays down
# and repeats. Each repeat presses "Set Time" again: its message still shows, and stays on the screen
# through the repeats until a key is pressed anew. Every failure after that shows its message too.
# Usage: syntheticinput.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"
start_session 1280x1024x24
start_with_menu "$program"

no_box() {
    [ -z "$(other_windows Quorvane "$clock")" ]
}

menu_click $((3000 + 727)) $((720 + 142))
xdotool key ctrl+a type --delay 5 "zz"
menu_click $((4560 + 667)) $((720 + 142))
box=$(wait_for_other_window Quorvane "$clock")
echo "--- a Return sent to the box, whose release is lost with the box"
# xdotool presses Return through the X server, and fails on the release: the box has gone. On a busy
# machine both halves may go out before the box has closed (a plain press, after which the box is opened
# again), or before it takes keys (the same box is tried again). The later steps show that a plain Return
# closes a box.
stuck=false
for _ in 1 2 3 4 5; do
    if ! xdotool key --window "$box" Return 2>/dev/null; then
        stuck=true
        break
    fi
    if retry_for 2 no_box; then
        menu_click $((4560 + 667)) $((720 + 142))
        box=$(wait_for_other_window Quorvane "$clock")
    fi
done
$stuck || { echo "xdotool let Return go each of five times, so no key is stuck to test here" >&2; exit 77; }
retry_for 5 no_box || fail "the Return did not close the box"
box=$(wait_for_other_window Quorvane "$clock")
sleep 1
[ "$(other_windows Quorvane "$clock")" = "$box" ] || fail "the repeats of Return closed the box or opened another"
echo "--- Return pressed anew closes it"
xdotool keyup Return key Return
retry_for 5 no_box || fail "the message box did not close"
sleep 0.5
no_box || fail "a box came back"
for i in 1 2; do
    echo "--- failed Set Time $i"
    menu_click $((4560 + 667)) $((720 + 142))
    box=$(wait_for_other_window Quorvane "$clock")
    xdotool windowactivate --sync "$box" key Return
    retry_for 5 no_box || fail "the message box did not close"
done
echo "PASS"
