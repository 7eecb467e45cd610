#!/usr/bin/env bash
# The clock under a Wayland compositor (weston, with XWayland), read the way a screen reader does. Where
# XWayland is at hand the clock runs on X11, where it can place itself, and says nothing. Forced onto
# native Wayland, without DISPLAY or by QT_QPA_PLATFORM, it runs and says once, in a box that does not
# stop it, that this desktop does not let it place itself and how to start it on X11.
# Usage: wayland.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"

start_session_weston
enable_accessibility
folder="$SESSION_DIR/clock"
mkdir "$folder"
copy_clock "$program" "$folder"
printf '1=1500\r\n2=1500\r\n3=\r\n' >"$folder/options.txt"

tree() {
    accessible_tree "$pid" 2>/dev/null
}

# The accessible objects of the clock with role $1 at depth 1: its windows.
windows_of_role() {
    tree | awk -F'\t' -v role="$1" '$1 == 1 && $2 == role' || true
}

notices() {
    windows_of_role alert | wc -l
}

has_notice() {
    [ "$(notices)" -ge 1 ]
}

# The time that the clock's own window shows, as its label reads it.
clock_name() {
    tree | awk -F'\t' '$1 == 1 { window = $2 } $1 == 2 && window != "alert" && $2 == "label" { print $3; exit }'
}

clock_on_the_bus() {
    [ -n "$(clock_name)" ]
}

start_clock() {
    # shellcheck disable=SC2086 # the case is split into env's arguments on purpose
    env $1 "$folder/quorvane" >"$folder/out.log" 2>&1 &
    pid=$!
    track_pid $pid
    retry_for 20 clock_on_the_bus || fail "the clock did not show on the accessibility bus: $(cat "$folder/out.log")"
}

stop_clock() {
    stop_pid "$pid"
}

for change in "-u DISPLAY" "QT_QPA_PLATFORM=wayland"; do
    echo "--- native Wayland: $change"
    start_clock "$change"
    retry_for 10 has_notice || fail "no notice was shown"
    notice=$(windows_of_role alert)
    [[ $notice == *$'\tQuorvane\t'* ]] || fail "the notice is not titled Quorvane: $notice"
    [[ $notice != *modal* ]] || fail "the notice blocks the clock: $notice"
    text=$(tree | awk -F'\t' '$2 == "label" && $3 ~ /does not let a program place its own window/ { print $3 }')
    [[ $text == *"QT_QPA_PLATFORM=xcb $folder/quorvane"* ]] || fail "the notice does not say how to start on X11: $text"
    # The clock goes on ticking while the notice is open.
    shown=$(clock_name)
    ticked() {
        [ "$(clock_name)" != "$shown" ]
    }
    retry_for 3 ticked || fail "the clock stopped at $shown while the notice was open"
    sleep 1
    [ "$(notices)" -eq 1 ] || fail "$(notices) notices were shown"
    stop_clock
done

echo "--- XWayland at hand"
start_clock ""
wid=$(wait_for_window Quorvane)
[ -n "$wid" ] || fail "the clock's window is not on XWayland's display $DISPLAY"
sleep 1
[ "$(notices)" -eq 0 ] || fail "a notice was shown on X11: $(windows_of_role alert)"
stop_clock
echo "PASS"
