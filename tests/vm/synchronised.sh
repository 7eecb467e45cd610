#!/usr/bin/env bash
# "Set Time" with automatic synchronisation on (systemd-timesyncd behind the real systemd-timedated),
# with the real program inside the test machine (machine.sh), as root: the program asks whether to turn
# synchronisation off and set the clock; Return (Yes) turns it off, the machine's own clock goes to the
# typed time, and one notice follows. The real service refuses a SetTime while the job that stops
# synchronisation still runs, so the program may have to ask again.
# Usage: synchronised.sh PATH_TO_QUORVANE
set -euo pipefail
source "$(dirname "$0")/machine.sh"

[ "$(timedatectl show -p CanNTP --value)" = yes ] || fail "timedated cannot synchronise here (CanNTP)"
set_synchronisation yes
watch_time_service
start_session 1280x1024x24
enable_accessibility
start_with_menu "$program"
pid=$(xdotool getwindowpid "$clock")

typed=$(later_time 3)
echo "--- $typed and Set Time, with synchronisation on"
read -r r0 m0 < <(clock_now)
type_and_set_time "$typed"
box=$(wait_for_other_window Quorvane "$clock")
shows_text() {
    [ -n "$(box_labels "$pid")" ]
}
retry_for "$SESSION_PATIENCE" shows_text || fail "the box shows no text: $(accessible_tree "$pid")"
offers_yes() {
    accessible_tree "$pid" | awk -F'\t' '$2 == "push button" { print $3 }' | grep -qx '&\{0,1\}Yes'
}
retry_for "$SESSION_PATIENCE" offers_yes || fail "the box offers no Yes: $(accessible_tree "$pid")"
asked=$(box_labels "$pid" | paste -sd' ')
echo "the box asks: $asked"
[[ $asked == *"$typed"* ]] || fail "the box does not name the time typed, $typed"
expect_clock_kept "$r0" "$m0"
[ "$(synchronisation)" = yes ] || fail "synchronisation went off before the answer"
xdotool windowactivate --sync "$box" key Return

expect_clock_set_to "$typed" "$r0" "$m0"
[ "$(synchronisation)" = no ] || fail "synchronisation is still on after Yes"
box_closed() {
    ! other_windows Quorvane "$clock" | grep -qx "$box"
}
retry_for "$SESSION_PATIENCE" box_closed || fail "the box stayed open after Return"
notice=$(wait_for_other_window Quorvane "$clock")
told=$(box_labels "$pid" | paste -sd' ')
echo "the notice says: $told"
[[ $told == *"Automatic time synchronisation is off now"* ]] || fail "the notice does not say that synchronisation is off"
sleep 1
[ "$(other_windows Quorvane "$clock" | wc -l)" -eq 1 ] || fail "more than one notice came up"
xdotool windowactivate --sync "$notice" key Return
said=$(time_service_said)
echo "timedated saw: $(paste -sd';' <<<"$said")"
# SetNTP first, then SetTime until the service no longer refuses it for the job still running.
grep '^call Set' <<<"$said" | paste -sd' ' | grep -Eqx 'call SetNTP( call SetTime)+' ||
    fail "timedated was not asked to turn synchronisation off and then to set the time"
if grep '^error' <<<"$said" | grep -v 'Previous request is not finished'; then
    fail "timedated refused more than the running job"
fi
echo PASS
