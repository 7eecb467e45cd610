#!/usr/bin/env bash
# The clock on high-DPI screens, at scale factors set by QT_SCALE_FACTOR and by a screen's logical DPI
# (Xft.dpi). Twips count in logical pixels at every factor, so the clock is 3750x3000 twips, 250x200
# logical pixels of FACTOR device pixels each, and a stored position lands where it would at factor 1,
# scaled. The picture is drawn at its natural size in logical pixels, every pixel of it a block of device
# pixels of its exact colour: no smoothing, no second scaling. The options window grows by the factor
# and so keeps its layout. With no stored position the clock starts in the top right corner, wholly on the
# screen at every factor. At QT_SCALE_FACTOR=2 the options window is left in the working folder as
# options-window-scale-2.png for a person to look at.
# Usage: highdpi.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
start_session 1280x1024x24

grey=808080
red=ff0000
blue=0000ff

expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
}

# The device pixels of $1 logical pixels at the factor of the case.
device() {
    awk -v n="$1" -v f="$factor" 'BEGIN { printf "%d", n * f + 0.5 }'
}

clock_gone() {
    [ -z "$(find_window Quorvane)" ]
}

folder="$SESSION_DIR/clock"
mkdir "$folder"
copy_clock "$program" "$folder"
# Squares of 4 pixels stay whole device pixels at each factor: 4, 5, 6 and 8.
/usr/bin/python3 "$XSESSION_HELPERS/ximage.py" checker 40 24 4 "$red" "$blue" "$folder/checker.png"
printf '1=1500\r\n2=3000\r\n3=%s\r\n' "$folder/checker.png" >"$folder/options.txt"

# How the factor is set, with what, and the factor that follows. The first case is the plain screen
# that the others are measured against.
cases=(
    "QT_SCALE_FACTOR 1 1"
    "QT_SCALE_FACTOR 1.25 1.25"
    "QT_SCALE_FACTOR 1.5 1.5"
    "QT_SCALE_FACTOR 2 2"
    "Xft.dpi 120 1.25"
    "Xft.dpi 144 1.5"
    "Xft.dpi 192 2"
)
for case in "${cases[@]}"; do
    read -r how setting factor <<<"$case"
    echo "--- $how $setting: factor $factor"
    scale=()
    if [ "$how" = QT_SCALE_FACTOR ]; then
        xrdb -remove
        scale=("QT_SCALE_FACTOR=$setting")
    else
        printf 'Xft.dpi: %s\n' "$setting" | xrdb -nocpp -load -
    fi
    env "${scale[@]}" QT_QPA_PLATFORM=xcb "$folder/quorvane" >"$folder/out.log" 2>&1 &
    pid=$!
    track_pid $pid
    clock=$(wait_for_window Quorvane)

    # 1500 and 3000 twips are 100 and 200 logical pixels.
    read -r x y _ < <(window_geometry "$clock")
    expect "position and size" "$(window_geometry "$clock")" \
        "$(device 200) $(device 100) $(device 250) $(device 200)"

    wait_for_pixel $((x + 1)) $((y + 1)) "#$red"
    shot="$SESSION_DIR/clock.xwd"
    screenshot "$shot"
    /usr/bin/python3 "$XSESSION_HELPERS/ximage.py" checker-shown "$shot" "$x" "$y" "$(device 40)" "$(device 24)" \
        "$(device 4)" "$red" "$blue" || fail "the picture is not drawn pixel for pixel"
    # Grey just past the picture's right and bottom edges: it was not drawn larger.
    /usr/bin/python3 "$XSESSION_HELPERS/ximage.py" filled "$shot" $((x + $(device 40))) "$y" "$(device 8)" \
        "$(device 32)" "$grey" || fail "right of the picture"
    /usr/bin/python3 "$XSESSION_HELPERS/ximage.py" filled "$shot" "$x" $((y + $(device 24))) "$(device 40)" \
        "$(device 8)" "$grey" || fail "below the picture"

    click $((x + $(device 150))) $((y + $(device 30))) 3
    menu=$(wait_for_window 'Quorvane Options')
    read -r mx my mw mh < <(window_geometry "$menu")
    echo "clock at $x,$y, options window ${mw}x$mh"
    if [ "$factor" = 1 ]; then
        plain_width=$mw
        plain_height=$mh
    else
        expect "options window's size" "$mw $mh" "$(device "$plain_width") $(device "$plain_height")"
    fi
    if [ "$how $setting" = "QT_SCALE_FACTOR 2" ]; then
        # The window's grey corner shows once it is drawn.
        wait_for_pixel $((mx + 2)) $((my + 2)) "#$grey"
        screenshot "$SESSION_DIR/options.xwd"
        convert "xwd:$SESSION_DIR/options.xwd" -crop "${mw}x${mh}+${mx}+${my}" +repage options-window-scale-2.png
    fi

    kill $pid
    wait $pid || true
    retry_for 5 clock_gone || fail "the clock window stayed"
done

echo "--- no stored position: the top right corner, wholly on the screen"
corner="$SESSION_DIR/corner"
mkdir "$corner"
copy_clock "$program" "$corner"
xrdb -remove
for factor in 1 1.25 1.5 1.75 2; do
    QT_SCALE_FACTOR=$factor QT_QPA_PLATFORM=xcb "$corner/quorvane" >"$corner/out.log" 2>&1 &
    pid=$!
    track_pid $pid
    clock=$(wait_for_window Quorvane)
    read -r x y w _ < <(window_geometry "$clock")
    [ $((x + w)) -le 1280 ] && [ $((x + w)) -ge 1278 ] && [ "$y" -eq 0 ] ||
        fail "at a factor of $factor the clock stands at $x,$y, ${w} wide, not in the corner of the 1280 pixels"
    kill $pid
    wait $pid || true
    retry_for 5 clock_gone || fail "the clock window stayed"
done
echo "PASS"
