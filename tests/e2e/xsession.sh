# A private X session for end-to-end tests and benchmarks: Xvfb, openbox and a session bus of its own.
#
#   source tests/e2e/xsession.sh
#   start_session [WIDTHxHEIGHTxDEPTH]   default 1280x1024x24 at 96 DPI; exports DISPLAY and
#                                        DBUS_SESSION_BUS_ADDRESS, sets SESSION_DIR (a private folder,
#                                        removed at the end) and XDG_RUNTIME_DIR inside it, XVFB_PID, and a trap on EXIT, INT and TERM
#                                        that calls stop_session, also when the test fails
#   start_session_bare [SIZE]            the same without a window manager
#   track_pid PID                        stop_session also stops PID (a program under test)
#   stop_session                         stops what the session started, by PID, newest first
#
#   wait_for_window TITLE [SECONDS]      prints the id of the mapped window titled exactly TITLE
#   window_geometry WID                  prints "X Y WIDTH HEIGHT", X and Y absolute on the screen
#   screenshot FILE                      the whole screen, as an xwd file
#   pixel_at X Y                         "#RRGGBB" of the screen at X Y, from a fresh screenshot
#   pixels_in FILE X Y [X Y...]          "#RRGGBB" of each point of a screenshot, one a line
#   wait_for_pixel X Y COLOUR [SECONDS]  waits until the screen shows COLOUR ("#RRGGBB") at X Y
#   click X Y BUTTON                     moves the pointer to X Y and clicks BUTTON (1 left, 3 right)
#   fail MESSAGE                         prints MESSAGE and exits with failure
#
# Xvfb picks a free display number itself (-displayfd), so sessions never collide with another X
# server. The session bus is set before any Qt program starts: without it Qt would run dbus-launch,
# which leaves a bus running after the test.

XSESSION_HELPERS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
XSESSION_PIDS=()

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

track_pid() {
    XSESSION_PIDS+=("$1")
}

stop_session() {
    local i pid
    for ((i = ${#XSESSION_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${XSESSION_PIDS[i]}
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.02
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    XSESSION_PIDS=()
    if [ -n "${SESSION_DIR:-}" ]; then
        rm -rf "$SESSION_DIR"
        SESSION_DIR=
    fi
}

# Waits up to $1 seconds until the command after it succeeds.
retry_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

start_x() {
    SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/xsession.XXXXXX")
    trap 'stop_session' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -dpi 96 -nolisten tcp -noreset \
        3>"$SESSION_DIR/display" 2>"$SESSION_DIR/xvfb.log" &
    XVFB_PID=$!
    track_pid "$XVFB_PID"
    retry_for 10 test -s "$SESSION_DIR/display" || fail "Xvfb did not start: $(cat "$SESSION_DIR/xvfb.log")"
    export DISPLAY=":$(head -n1 "$SESSION_DIR/display")"

    mkdir -m 700 "$SESSION_DIR/runtime"
    export XDG_RUNTIME_DIR="$SESSION_DIR/runtime"
    dbus-daemon --session --address="unix:path=$SESSION_DIR/session-bus" --fork \
        --print-address=4 --print-pid=5 4>"$SESSION_DIR/bus-address" 5>"$SESSION_DIR/bus-pid" \
        || fail "the session bus did not start"
    track_pid "$(cat "$SESSION_DIR/bus-pid")"
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$SESSION_DIR/bus-address")
    export DBUS_SESSION_BUS_ADDRESS
    # Programs under test see a plain desktop, not one whose platform theme Qt would load.
    unset XDG_CURRENT_DESKTOP
}

has_window_manager() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

start_session() {
    start_x "${1:-}"
    openbox --sm-disable >"$SESSION_DIR/openbox.log" 2>&1 &
    track_pid $!
    retry_for 10 has_window_manager || fail "openbox did not start: $(cat "$SESSION_DIR/openbox.log")"
}

start_session_bare() {
    start_x "${1:-}"
}

find_window() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}

wait_for_window() {
    local deadline=$((SECONDS + ${2:-10})) wid
    while :; do
        wid=$(find_window "$1")
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        [ $SECONDS -lt $deadline ] || fail "no window titled '$1' appeared"
        sleep 0.05
    done
}

window_geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /Width:/ { w = $NF }
        /Height:/ { h = $NF }
        END { print x, y, w, h }'
}

screenshot() {
    xwd -root -silent >"$1"
}

pixels_in() {
    /usr/bin/python3 "$XSESSION_HELPERS/ximage.py" pixels "$@"
}

pixel_at() {
    local shot="$SESSION_DIR/pixel.xwd"
    screenshot "$shot"
    pixels_in "$shot" "$1" "$2"
}

wait_for_pixel() {
    local deadline=$((SECONDS + ${4:-10})) seen
    while :; do
        seen=$(pixel_at "$1" "$2")
        [ "$seen" = "$3" ] && return 0
        [ $SECONDS -lt $deadline ] || fail "the screen shows $seen at $1,$2, not $3"
        sleep 0.05
    done
}

click() {
    xdotool mousemove "$1" "$2" click "$3"
}
