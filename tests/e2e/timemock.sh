# A mock of the system's time service on the private system bus of with-system-bus.sh; source after
# xsession.sh, once start_session has run.
#
#   start_time_mock [NTP]  starts the mock (stopped with the session), with automatic synchronisation
#                          off or, for NTP true, on, and waits until it answers
#   mock METHOD ARGS...  calls METHOD of the time service's object, as dbus-send does

mock() {
    dbus-send --system --print-reply --dest=org.freedesktop.timedate1 /org/freedesktop/timedate1 "$@"
}

# The program must talk to the mock, never to a real service.
is_mock() {
    mock org.freedesktop.DBus.Introspectable.Introspect 2>/dev/null | grep -q org.freedesktop.DBus.Mock
}

start_time_mock() {
    [ -n "${DBUS_SYSTEM_BUS_ADDRESS:-}" ] || fail "run me through with-system-bus.sh"
    /usr/bin/python3 -m dbusmock --system --template timedated --parameters "{\"NTP\": ${1:-false}}" \
        >"$SESSION_DIR/mock.log" 2>&1 &
    track_pid $!
    retry_for 10 is_mock || fail "no mock time service on this bus: $(cat "$SESSION_DIR/mock.log")"
}
