#!/usr/bin/env bash
# What a screen reader hears of the clock, over the accessibility bus (AT-SPI): the focused clock sends
# no change of an accessible name while its seconds turn (10 s, counted by a listener), its window keeps
# the name "Quorvane", and the time can still be read, as the text of its label, and is the time of the
# moment it is read.
# Usage: screenreader.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
start_session 1280x1024x24
enable_accessibility
folder="$SESSION_DIR/clock"
mkdir "$folder"
copy_clock "$program" "$folder"
QT_QPA_PLATFORM=xcb "$folder/quorvane" >"$folder/out.log" 2>&1 &
track_pid $!
clock=$(wait_for_window Quorvane)
pid=$(xdotool getwindowpid "$clock")
xdotool windowactivate --sync "$clock" 2>/dev/null || xdotool windowfocus --sync "$clock"

# The time as the label reads, once the program is on the bus.
label_time() {
    accessible_tree "$pid" 2>/dev/null | awk -F'\t' '$1 == 2 && $2 == "label" { print $3 }'
}
label_on_the_bus() {
    [ -n "$(label_time)" ]
}
retry_for 10 label_on_the_bus || fail "the clock's label is not on the bus: $(accessible_tree "$pid")"

clock_active() {
    accessible_tree "$pid" | awk -F'\t' '$1 == 1 && $5 ~ /(^|,)active(,|$)/ { found = 1 } END { exit !found }'
}
retry_for 10 clock_active || fail "the clock window is not active: $(accessible_tree "$pid")"

echo "--- name changes in 10 s"
/usr/bin/python3 "$XSESSION_HELPERS/atspi.py" names "$pid" 10 >"$SESSION_DIR/names"
echo "$(head -n1 "$SESSION_DIR/names") name changes"
tail -n +2 "$SESSION_DIR/names" | sort | uniq -c | sort -rn | head -n5
[ "$(head -n1 "$SESSION_DIR/names")" -eq 0 ] || fail "the clock sent name changes: $(tail -n +2 "$SESSION_DIR/names" | head)"

echo "--- what a screen reader reads"
window_name=$(accessible_tree "$pid" | awk -F'\t' '$1 == 1 { print $3 }')
[ "$window_name" = Quorvane ] || fail "the clock window is named '$window_name'"
first=$(label_time)
[[ $first =~ ^[0-9]{1,2}:[0-9]{2}:[0-9]{2} ]] || fail "the time reads '$first': $(accessible_tree "$pid")"
time_moved() {
    [ "$(label_time)" != "$first" ]
}
retry_for 5 time_moved || fail "the time read later is still '$first'"
second=$(label_time)
echo "the window: '$window_name'; the time: '$first', then '$second'"
echo "PASS"
