# A private X session for end-to-end tests and benchmarks: Xvfb, openbox and a session bus of its own.
#
#   source tests/e2e/xsession.sh
#   start_session [WIDTHxHEIGHTxDEPTH]   default 1280x1024x24 at 96 DPI; exports DISPLAY and
#                                        DBUS_SESSION_BUS_ADDRESS, sets SESSION_DIR (a private folder,
#                                        removed at the end) and XDG_RUNTIME_DIR and XDG_CACHE_HOME inside it, XVFB_PID, and a trap on EXIT, INT and TERM
#                                        that calls stop_session, also when the test fails
#   start_session_bare [SIZE]            the same without a window manager
#   start_session_monitors LEFT RIGHT    two monitors side by side, tops aligned, each given as
#                                        WIDTHxHEIGHT, the left one primary: Xorg with its dummy driver
#                                        (Xvfb's screens all sit at 0,0 and Qt sees them as one), run as
#                                        an unprivileged user so that it never touches a console (as
#                                        root, skipped where root cannot become nobody);
#                                        otherwise as start_session, with XSERVER_PID for the server
#   start_session_monitors_bare LEFT RIGHT   the same without a window manager
#   start_session_weston [WIDTHxHEIGHT]  weston on a headless output, default 1280x1024, with XWayland:
#                                        exports WAYLAND_DISPLAY and DISPLAY (XWayland's, started by
#                                        weston when a program first connects), otherwise as start_session
#   enable_accessibility                 turns the desktop's accessibility on, as a screen reader does:
#                                        programs started after it show their windows on the AT-SPI bus
#   accessible_tree PID                  the accessible objects of program PID (tests/e2e/atspi.py)
#   copy_clock PROGRAM FOLDER            copies the clock PROGRAM into FOLDER, as FOLDER/quorvane, with its
#                                        decoder program where that copy looks for it (options.txt lives
#                                        beside the program, so each test starts a copy of its own)
#   track_pid PID                        stop_session also stops PID (a program under test)
#   track_program PROGRAM                stop_session also stops every process running PROGRAM, also one
#                                        that a launcher started and this shell never saw
#   stop_session                         stops what the session started, by PID, newest first
#   stop_pid PID                         stops PID: TERM, after a second KILL; also one that is not a child
#   program_pids PROGRAM                 the PIDs of the running processes whose executable is PROGRAM
#
#   wait_for_window TITLE [SECONDS]      prints the id of the mapped window titled exactly TITLE
#
# SESSION_PATIENCE (default 10) is how many seconds the X server, the window manager and a window may take
# to come; a test on an emulated processor gives them longer.
#   expect_clock PROGRAM                 waits for the clock's window, checks that PROGRAM shows it, stops it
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
source "$XSESSION_HELPERS/../privileges.sh"
XSESSION_PIDS=()
SESSION_PATIENCE=${SESSION_PATIENCE:-10}
XSESSION_PROGRAMS=()

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# expect WHAT ACTUAL EXPECTED: fails, naming WHAT, where the two differ.
expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
}

track_pid() {
    XSESSION_PIDS+=("$1")
}

copy_clock() {
    # The build's layout, as installed: the decoder in ../libexec/quorvane from the clock's folder. A copy
    # that is there already may be running, and stays.
    local decoders="$2/../libexec/quorvane"
    cp "$1" "$2/quorvane"
    mkdir -p "$decoders"
    [ -e "$decoders/quorvane-picture-decoder" ] \
        || cp "$(dirname "$1")/../libexec/quorvane/quorvane-picture-decoder" "$decoders/"
}

track_program() {
    XSESSION_PROGRAMS+=("$1")
}

# A process that is not a child of this shell stays a zombie until its parent reaps it: that counts as ended.
is_running() {
    local state
    state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

stop_pid() {
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        is_running "$1" || break
        sleep 0.02
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

program_pids() {
    local dir
    for dir in /proc/[0-9]*; do
        [ "$(readlink "$dir/exe" 2>/dev/null)" = "$1" ] && echo "${dir#/proc/}"
    done
    return 0
}

stop_session() {
    local i program pid
    for program in "${XSESSION_PROGRAMS[@]}"; do
        for pid in $(program_pids "$program"); do
            stop_pid "$pid"
        done
    done
    XSESSION_PROGRAMS=()
    for ((i = ${#XSESSION_PIDS[@]} - 1; i >= 0; i--)); do
        stop_pid "${XSESSION_PIDS[i]}"
    done
    XSESSION_PIDS=()
    if [ -n "${SESSION_DIR:-}" ]; then
        rm -rf "$SESSION_DIR"
        SESSION_DIR=
    fi
}

# Waits up to $1 seconds until the command after it succeeds.
# Seconds since boot: bash's SECONDS follows the wall clock, which a test of setting the time moves by hours.
uptime_seconds() {
    local up
    read -r up _ </proc/uptime
    echo "${up%.*}"
}

retry_for() {
    local deadline=$(($(uptime_seconds) + $1))
    shift
    until "$@"; do
        [ "$(uptime_seconds)" -lt $deadline ] || return 1
        sleep 0.05
    done
}

new_session_dir() {
    SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/xsession.XXXXXX")
    trap 'stop_session' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# Waits until the X server $1 has written its display number, then starts the session bus.
join_x() {
    retry_for "$SESSION_PATIENCE" test -s "$SESSION_DIR/display" || fail "$1 did not start: $(cat "$2")"
    export DISPLAY=":$(head -n1 "$SESSION_DIR/display")"
    start_session_bus
}

use_runtime_dir() {
    [ -d "$SESSION_DIR/runtime" ] || mkdir -m 700 "$SESSION_DIR/runtime"
    export XDG_RUNTIME_DIR="$SESSION_DIR/runtime"
    # What the clock keeps for its next start stays in the session, not in the user's own cache.
    export XDG_CACHE_HOME="$SESSION_DIR/cache"
}

start_session_bus() {
    use_runtime_dir
    dbus-daemon --session --address="unix:path=$SESSION_DIR/session-bus" --fork \
        --print-address=4 --print-pid=5 4>"$SESSION_DIR/bus-address" 5>"$SESSION_DIR/bus-pid" \
        || fail "the session bus did not start"
    track_pid "$(cat "$SESSION_DIR/bus-pid")"
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$SESSION_DIR/bus-address")
    export DBUS_SESSION_BUS_ADDRESS
    # Programs under test see a plain desktop, not one whose platform theme Qt would load.
    unset XDG_CURRENT_DESKTOP
}

start_x() {
    new_session_dir
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -dpi 96 -nolisten tcp -noreset \
        3>"$SESSION_DIR/display" 2>"$SESSION_DIR/xvfb.log" &
    XVFB_PID=$!
    track_pid "$XVFB_PID"
    join_x Xvfb "$SESSION_DIR/xvfb.log"
}

# A mode of about 60 Hz with little blanking; the dummy driver takes any mode that its monitor accepts.
mode_line() {
    awk -v name="$1" -v w="${1%x*}" -v h="${1#*x}" 'BEGIN {
        printf "    Modeline \"%s\" %.2f %d %d %d %d %d %d %d %d\n", name, (w + 48) * (h + 3) * 60 / 1e6,
            w, w + 16, w + 32, w + 48, h, h + 1, h + 2, h + 3 }'
}

# $1 the monitor's name, $2 its size, $3 a line of its own.
monitor_section() {
    printf 'Section "Monitor"\n    Identifier "%s"\n    HorizSync 1.0 - 1000.0\n    VertRefresh 1.0 - 200.0\n' "$1"
    mode_line "$2"
    printf '    Option "PreferredMode" "%s"\n    Option "Enable" "true"\n    %s\nEndSection\n' "$2" "$3"
}

start_xorg_monitors() {
    local left=$1 right=$2
    [[ $left =~ ^[0-9]+x[0-9]+$ && $right =~ ^[0-9]+x[0-9]+$ ]] || fail "monitor sizes: '$left' '$right'"
    local width=$((${left%x*} + ${right%x*}))
    local height=$((${left#*x} > ${right#*x} ? ${left#*x} : ${right#*x}))
    new_session_dir
    local dir="$SESSION_DIR/xorg"
    mkdir -p "$dir/conf.d"
    {
        printf 'Section "ServerFlags"\n    Option "AutoAddDevices" "false"\n    Option "DontVTSwitch" "true"\nEndSection\n'
        printf 'Section "Device"\n    Identifier "card"\n    Driver "dummy"\n    VideoRam %d\n' \
            $((width * height * 4 / 1024 + 1024))
        printf '    Option "Monitor-DUMMY0" "left"\n    Option "Monitor-DUMMY1" "right"\nEndSection\n'
        monitor_section left "$left" 'Option "Primary" "true"'
        monitor_section right "$right" 'Option "RightOf" "left"'
        printf 'Section "Screen"\n    Identifier "screen"\n    Device "card"\n    Monitor "left"\n'
        printf '    DefaultDepth 24\n    SubSection "Display"\n        Depth 24\n        Virtual %d %d\n' \
            "$width" "$height"
        printf '    EndSubSection\nEndSection\n'
    } >"$dir/xorg.conf"

    local as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        can_run_as_nobody || skip "Xorg runs as the user nobody so that it never touches a console: $REFUSAL"
        chmod 711 "$SESSION_DIR"
        chown -R "$NOBODY_OWNER" "$dir"
        as_user=("${AS_NOBODY[@]}")
        # The folder of the server's socket, as an X server started by root would leave it.
        mkdir -p -m 1777 /tmp/.X11-unix
    fi
    "${as_user[@]}" /usr/lib/xorg/Xorg -config "$dir/xorg.conf" -configdir "$dir/conf.d" \
        -logfile "$dir/xorg.log" -displayfd 3 -dpi 96 -nolisten tcp -noreset -novtswitch \
        3>"$SESSION_DIR/display" 2>"$dir/stderr" &
    XSERVER_PID=$!
    track_pid "$XSERVER_PID"
    join_x Xorg "$dir/stderr"
}

has_window_manager() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# openbox names itself on the root window before it has taken over the windows that are there, and a
# window mapped in between can stay unmapped (seen on an emulated processor): wait for its startup
# command, which it runs once it is ready.
start_window_manager() {
    openbox --sm-disable --startup "touch '$SESSION_DIR/openbox-ready'" >"$SESSION_DIR/openbox.log" 2>&1 &
    track_pid $!
    retry_for "$SESSION_PATIENCE" test -e "$SESSION_DIR/openbox-ready" ||
        fail "openbox did not start: $(cat "$SESSION_DIR/openbox.log")"
}

start_session_weston() {
    new_session_dir
    use_runtime_dir
    local size=${1:-1280x1024}
    weston --backend=headless-backend.so --socket=wayland-test --xwayland --idle-time=0 \
        --width="${size%x*}" --height="${size#*x}" >"$SESSION_DIR/weston.log" 2>&1 &
    track_pid $!
    xwayland_display() {
        sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$SESSION_DIR/weston.log" | grep .
    }
    retry_for 10 xwayland_display >/dev/null || fail "weston did not start: $(cat "$SESSION_DIR/weston.log")"
    export WAYLAND_DISPLAY=wayland-test
    DISPLAY=$(xwayland_display)
    export DISPLAY
    start_session_bus
}

enable_accessibility() {
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null \
        || fail "the accessibility bus did not start"
}

accessible_tree() {
    /usr/bin/python3 "$XSESSION_HELPERS/atspi.py" tree "$1"
}

start_session() {
    start_x "${1:-}"
    start_window_manager
}

start_session_bare() {
    start_x "${1:-}"
}

start_session_monitors() {
    start_xorg_monitors "${1:?the size of the left monitor}" "${2:?the size of the right monitor}"
    start_window_manager
}

start_session_monitors_bare() {
    start_xorg_monitors "${1:?the size of the left monitor}" "${2:?the size of the right monitor}"
}

# xdotool fails when it finds nothing: that is an answer here, not an error.
find_window() {
    { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; } | head -n1
}

no_window() {
    [ -z "$(find_window "$1")" ]
}

wait_for_window() {
    local deadline=$(($(uptime_seconds) + ${2:-$SESSION_PATIENCE})) wid
    while :; do
        wid=$(find_window "$1")
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        [ "$(uptime_seconds)" -lt $deadline ] || fail "no window titled '$1' appeared"
        sleep 0.05
    done
}

expect_clock() {
    local wid pid exe
    wid=$(wait_for_window Quorvane 20)
    pid=$(xdotool getwindowpid "$wid")
    track_pid "$pid"
    exe=$(readlink "/proc/$pid/exe")
    [ "$exe" = "$1" ] || fail "the clock is from $exe, not $1"
    stop_pid "$pid"
    retry_for 10 no_window Quorvane || fail "the clock of $1 did not end"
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
    local deadline=$(($(uptime_seconds) + ${4:-10})) seen
    while :; do
        seen=$(pixel_at "$1" "$2")
        [ "$seen" = "$3" ] && return 0
        [ "$(uptime_seconds)" -lt $deadline ] || fail "the screen shows $seen at $1,$2, not $3"
        sleep 0.05
    done
}

click() {
    xdotool mousemove "$1" "$2" click "$3"
}
