#!/usr/bin/env bash
# The clock and its options window read over the accessibility bus (AT-SPI), as a screen reader reads
# them: both windows have the role of a window, the value labels name the stored numbers, and follow a
# step of a scroll bar; the time and date boxes say what they read, in the user's locale.
# Usage: accessibility.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"
start_session 1280x1024x24
enable_accessibility
start_with_menu "$program" LC_ALL=en_US.UTF-8
pid=$(xdotool getwindowpid "$clock")

tree() {
    accessible_tree "$pid"
}

# The one object of role $1 named $2 ("ROLE<TAB>NAME<TAB>DESCRIPTION"), or a failure that shows the tree.
expect_object() {
    local found
    found=$(tree | awk -F'\t' -v role="$1" -v name="$2" '$2 == role && $3 == name { print $2 "\t" $3 "\t" $4 }')
    [ "$(wc -l <<<"$found")" -eq 1 ] && [ -n "$found" ] || fail "no one $1 named '$2' in: $(tree)"
    echo "$found"
}

has_object() {
    tree | awk -F'\t' -v role="$1" -v name="$2" '$2 == role && $3 == name { found = 1 } END { exit !found }'
}

echo "--- the windows"
windows=$(tree | awk -F'\t' '$1 == 1 { print $2 }' | sort | tr '\n' ' ')
[ "$windows" = "frame frame " ] || fail "the windows' roles are '$windows': $(tree)"
expect_object frame 'Quorvane Options' >/dev/null
expect_object frame 'Quorvane' >/dev/null
clock_time=$(tree | awk -F'\t' '$1 == 2 && $2 == "label" { print $3 }')
[[ $clock_time =~ ^[0-9]{1,2}:[0-9]{2}:[0-9]{2} ]] || fail "the clock's label reads '$clock_time', not the time"

echo "--- the stored position"
expect_object label 'Stored position from top: 1500' >/dev/null
expect_object label 'Stored position from left: 3000' >/dev/null

echo "--- what the time and date boxes read"
time_box=$(expect_object text 'Time to set')
[ "${time_box##*$'\t'}" = "Type a time such as 7:30 PM or 19:30." ] || fail "the time box: $time_box"
date_box=$(expect_object text 'Date to set')
[ "${date_box##*$'\t'}" = "Type a date such as 12/24/2026." ] || fail "the date box: $date_box"

echo "--- a step of HScroll1"
menu_click $((120 + 360 + 2295 - 90)) $((600 + 2280 + 127))
retry_for 5 has_object label 'Stored position from left: 11510' || fail "the label did not follow: $(tree)"
echo "PASS"
