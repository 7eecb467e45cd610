#!/usr/bin/env bash
# The clock window as the desktop sees it: placed from options.txt, 250x200, without frame or taskbar
# entry, grey where its picture does not reach, and its time whole in locales whose texts are long.
# Usage: clockwindow.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
start_session 1280x1024x24

grey='#808080'
red='#ff0000'

# Starts a copy of the program in folder $1, since options.txt lives beside the program.
start_clock() {
    copy_clock "$program" "$1"
    QT_QPA_PLATFORM=xcb "$1/quorvane" >"$1/out.log" 2>&1 &
    track_pid $!
}

expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
}

echo "--- a clock placed by options.txt, with a picture"
folder="$SESSION_DIR/with-options"
mkdir "$folder"
/usr/bin/python3 "$XSESSION_HELPERS/ximage.py" png 100 50 ff0000 "$folder/red.png"
printf '1=1500\r\n2=3000\r\n3=%s\r\n' "$folder/red.png" >"$folder/options.txt"
cp "$folder/options.txt" "$folder/options.before"
start_clock "$folder"
wid=$(wait_for_window Quorvane)

# 1500 and 3000 twips at 15 to the pixel; with no frame the client's corner is the window's.
expect "position and size" "$(window_geometry "$wid")" "200 100 250 200"
xprop -id "$wid" _MOTIF_WM_HINTS | grep -Eq '= 0x[0-9a-f]*[2367abef], 0x[0-9a-f]+, 0x0,' \
    || fail "no undecorated hint: $(xprop -id "$wid" _MOTIF_WM_HINTS)"
xprop -id "$wid" _NET_WM_STATE | grep -q '_NET_WM_STATE_SKIP_TASKBAR' \
    || fail "no taskbar exclusion: $(xprop -id "$wid" _NET_WM_STATE)"
frame=$(xwininfo -id "$wid" -frame | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF } END { print x, y }')
expect "the frame's corner" "$frame" "200 100"

wait_for_pixel 210 110 "$red"
shot="$SESSION_DIR/with-options.xwd"
screenshot "$shot"
# Corners of the picture, just past its right and bottom edges, and the far corners of the window.
expect "pixels" "$(pixels_in "$shot" 200 100 299 149 300 149 299 150 449 100 200 299 449 299 | tr '\n' ' ')" \
    "$red $red $grey $grey $grey $grey $grey "
cmp -s "$folder/options.txt" "$folder/options.before" || fail "options.txt changed at start-up"

stop_session
# A session of its own for the second run, so that nothing of the first remains on the screen.
echo "--- a first start, without options.txt"
start_session 1280x1024x24
folder="$SESSION_DIR/without-options"
mkdir "$folder"
start_clock "$folder"
wid=$(wait_for_window Quorvane)
# In the top right corner of the 1280x1024 screen.
expect "position and size" "$(window_geometry "$wid")" "1030 0 250 200"
wait_for_pixel 1035 5 "$grey"
expect "pixels" "$(pixel_at 1279 150)" "$grey"
[ ! -e "$folder/options.txt" ] || fail "options.txt was created"
[ ! -s "$folder/out.log" ] || fail "the program printed: $(cat "$folder/out.log")"
kill %%

# The time label is 81x17 at 13,175 in the window, on grey. Text cut at the label's edges would leave
# ink in its first or last column; text that fits leaves both grey.
for locale in en_US ko_KR ta_IN sq_AL; do
    echo "--- the whole time in $locale"
    folder="$SESSION_DIR/in-$locale"
    mkdir "$folder"
    copy_clock "$program" "$folder"
    LC_ALL=$locale.UTF-8 QT_QPA_PLATFORM=xcb "$folder/quorvane" >"$folder/out.log" 2>&1 &
    track_pid $!
    wid=$(wait_for_window Quorvane)
    wait_for_pixel 1035 5 "$grey"
    sleep 0.3
    shot="$SESSION_DIR/in-$locale.xwd"
    screenshot "$shot"
    for column in 1043 1123; do
        /usr/bin/python3 "$XSESSION_HELPERS/ximage.py" filled "$shot" $column 175 1 17 808080 \
            || fail "$locale: the time touches the edge of its label at x=$column"
    done
    if /usr/bin/python3 "$XSESSION_HELPERS/ximage.py" filled "$shot" 1043 175 81 17 808080; then
        fail "$locale: the time label shows nothing"
    fi
    kill %%
    retry_for 5 no_window Quorvane || fail "the clock in $locale did not end"
done

echo "PASS"
