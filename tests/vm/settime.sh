#!/usr/bin/env bash
# "Set Time" with the real program against the real systemd-timedated and polkit, inside the test
# machine (machine.sh), as root, with automatic synchronisation off: the machine's own clock goes to the
# typed time of today, read inside the machine against its monotonic clock, and no box opens. This
# machine's clock is never touched. Usage: settime.sh PATH_TO_QUORVANE
set -euo pipefail
source "$(dirname "$0")/machine.sh"

set_synchronisation no
start_session 1280x1024x24
start_with_menu "$program"

typed=$(later_time 3)
echo "--- $typed and Set Time"
read -r r0 m0 < <(clock_now)
type_and_set_time "$typed"
expect_clock_set_to "$typed" "$r0" "$m0"
[ "$(synchronisation)" = no ] || fail "synchronisation is on after Set Time"
sleep 1
[ -z "$(other_windows Quorvane "$clock")" ] || fail "a message box came up after a time that was set"

echo "--- and once more, back"
typed=$(later_time -3)
read -r r0 m0 < <(clock_now)
type_and_set_time "$typed"
expect_clock_set_to "$typed" "$r0" "$m0"
echo PASS
