# Helpers for the part of a test that runs inside the test machine (machine.sh), as root, in an X
# session of its own there (tests/e2e/xsession.sh and menu.sh, sourced here). Every clock read here is the
# machine's own.
#
#   clock_now                     "REALTIME MONOTONIC" of the machine, in milliseconds, read together
#   set_synchronisation yes|no    starts or stops the machine's time synchroniser (systemd-timesyncd),
#                                 then waits until timedated's NTP says so
#   synchronisation               timedated's NTP property: yes or no
#   later_time HOURS              the machine's time of day HOURS from now, as HH:MM
#   type_and_set_time HH:MM       types HH:MM into the options window's time box and clicks "Set Time"
#   expect_clock_set_to HH:MM REALTIME MONOTONIC   waits until the machine's clock jumps, then fails
#                                 unless it jumped to today's HH:MM as it stood at a moment between the
#                                 reading given (taken before the click) and the jump
#   expect_clock_kept REALTIME MONOTONIC   fails when the clock jumped since that reading
#   watch_time_service            as root: records from now on what reaches timedated and the errors that
#                                 it sends (dbus-monitor on the machine's system bus)
#   time_service_said             stops recording and prints each call ("call MEMBER") and each error
#                                 ("error NAME: TEXT") that it saw, in order
#   box_labels PID                the texts of the labels in the message boxes (windows titled
#                                 "Quorvane") of program PID, one a line, read over AT-SPI

# The machine's processor may be emulated: its windows may take longer than on this one.
SESSION_PATIENCE=120
source /mnt/tests/e2e/xsession.sh
source /mnt/tests/e2e/menu.sh

# What the program wrote and what timedated saw go with a failure: the machine and its files are gone after the test.
fail() {
    echo "FAIL: $*" >&2
    [ ! -s "${folder:-}/out.log" ] || sed 's/^/the program wrote: /' "$folder/out.log" >&2
    [ -z "${TIME_SERVICE_MONITOR:-}" ] || time_service_said | sed 's/^/timedated saw: /' >&2
    exit 1
}

clock_now() {
    /usr/bin/python3 -c 'import time
print(time.clock_gettime_ns(time.CLOCK_REALTIME) // 1000000, time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000000)'
}

synchronisation() {
    timedatectl show -p NTP --value
}

set_synchronisation() {
    # timedated's NTP follows whether its synchroniser runs.
    systemctl "$([ "$1" = yes ] && echo start || echo stop)" systemd-timesyncd.service
    synchronisation_is() {
        [ "$(synchronisation)" = "$1" ]
    }
    retry_for "$SESSION_PATIENCE" synchronisation_is "$1" || fail "timedated's NTP stays $(synchronisation), not $1"
}

later_time() {
    date -d "+$1 hours" +%H:%M
}

type_and_set_time() {
    menu_click $((3000 + 727)) $((720 + 142))
    xdotool key ctrl+a type --delay 5 "$1"
    menu_click $((4560 + 667)) $((720 + 142))
}

# The clock's offset from the monotonic clock changes only when the clock is set.
offset_since() {
    local r m
    read -r r m < <(clock_now)
    echo $(((r - m) - ($1 - $2)))
}

jumped_since() {
    local moved
    moved=$(offset_since "$1" "$2")
    [ "${moved#-}" -gt 60000 ]
}

expect_clock_set_to() {
    local typed=$(($(date -d "$1" +%s) * 1000)) r0=$2 m0=$3 r m jump
    retry_for "$SESSION_PATIENCE" jumped_since "$r0" "$m0" ||
        fail "the machine's clock did not move in $SESSION_PATIENCE s (by $(offset_since "$r0" "$m0") ms)"
    read -r r m < <(clock_now)
    jump=$(((r - m) - (r0 - m0)))
    # The program read the time at a moment between the reading before the click (r0) and now, and the
    # clock went to the typed time, less what elapsed after that moment: within a few milliseconds of
    # rounding, the jump lies between these two.
    local low=$((typed - r0 - (m - m0) - 10)) high=$((typed - r0 + 10))
    [ "$jump" -ge "$low" ] && [ "$jump" -le "$high" ] ||
        fail "the machine's clock jumped by $jump ms, not by $low..$high ms to $1"
    echo "the machine's clock jumped by $jump ms to $(date +%H:%M:%S) (typed $1)"
}

expect_clock_kept() {
    local moved
    moved=$(offset_since "$1" "$2")
    [ "${moved#-}" -le 1000 ] || fail "the machine's clock moved by $moved ms"
}

box_labels() {
    accessible_tree "$1" | awk -F'\t' '$1 == 1 { box = $3 == "Quorvane" } box && $2 == "label" { print $3 }'
}

watch_time_service() {
    dbus-monitor --system "destination='org.freedesktop.timedate1'" \
        "type='error',sender='org.freedesktop.timedate1'" >/tmp/time-service 2>&1 &
    TIME_SERVICE_MONITOR=$!
    # dbus-monitor prints the NameAcquired signal once it listens.
    retry_for "$SESSION_PATIENCE" grep -q NameAcquired /tmp/time-service || fail "dbus-monitor did not start"
}

time_service_said() {
    stop_pid "$TIME_SERVICE_MONITOR"
    awk '/^method call/ { match($0, /member=[A-Za-z]+/); print "call " substr($0, RSTART + 7, RLENGTH - 7) }
        /^error/ { match($0, /error_name=[A-Za-z0-9.]+/); name = substr($0, RSTART + 11, RLENGTH - 11); error = 1; next }
        error { error = 0; sub(/^ *string /, ""); print "error " name ": " $0 }' /tmp/time-service
}
