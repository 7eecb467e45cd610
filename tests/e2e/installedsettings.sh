#!/usr/bin/env bash
# The installed program, started by a user who cannot write the program's folder (the user nobody, the
# program in a folder of root's, as in /usr/bin): a step of a scroll bar saves into the user's own
# $XDG_CONFIG_HOME/Quorvane/options.txt, which started from the file beside the program; nothing beside
# the program changes; a second start from the same program brings the first clock forward and ends.
# Usage: installedsettings.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "${1:?the build folder}" && pwd)
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"
can_run_as_nobody || skip "the user nobody is needed to run the program in a folder it cannot write: $REFUSAL"
start_session 1280x1024x24
chmod 711 "$SESSION_DIR"

prefix="$SESSION_DIR/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null
program="$prefix/bin/quorvane"
chmod 755 "$prefix" "$prefix/bin"
printf '1=1500\r\n2=3000\r\n3=\r\n' >"$prefix/bin/options.txt"
home="$SESSION_DIR/home"
mkdir -m 700 "$home" "$SESSION_DIR/nobody-runtime"
chown "$NOBODY_OWNER" "$home" "$SESSION_DIR/nobody-runtime"
as_user() {
    env -u XDG_CONFIG_HOME HOME="$home" XDG_RUNTIME_DIR="$SESSION_DIR/nobody-runtime" \
        XDG_CACHE_HOME="$home/.cache" DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" QT_QPA_PLATFORM=xcb \
        "${AS_NOBODY[@]}" "$@"
}
kept="$home/.config/Quorvane/options.txt"

echo "--- the first start"
(cd / && as_user "$program" >"$SESSION_DIR/out.log" 2>&1) &
track_pid $!
clock=$(wait_for_window Quorvane)
[ "$(cat "$kept")" = "$(printf '1=1500\r\n2=3000\r\n3=\r\n')" ] || fail "$kept does not start from the file beside the program: $(cat -A "$kept")"
[ "$(stat -c %a "$home/.config/Quorvane")" = 700 ] || fail "the user's folder has mode $(stat -c %a "$home/.config/Quorvane")"
open_menu "$clock"
menu_click $((120 + 360 + 2295 - 90)) $((600 + 2280 + 127))
saved() {
    [ "$(cat "$kept")" = "$(printf '1=1500\r\n2=11510\r\n3=\r\n')" ]
}
retry_for 10 saved || fail "the step was not saved to $kept: $(cat -A "$kept"); the program said: $(cat "$SESSION_DIR/out.log")"
[ -z "$(other_windows Quorvane "$clock")" ] || fail "the step showed a message box: $(cat "$SESSION_DIR/out.log")"
[ "$(cat "$prefix/bin/options.txt")" = "$(printf '1=1500\r\n2=3000\r\n3=\r\n')" ] || fail "the file beside the program changed"
[ "$(ls "$prefix/bin")" = "$(printf 'options.txt\nquorvane')" ] || fail "the program's folder holds $(ls "$prefix/bin")"
echo "saved to $kept:"
cat -A "$kept"

echo "--- a second start from the same program"
status=0
(cd "$home" && as_user "$program" >"$SESSION_DIR/second.log" 2>&1) || status=$?
[ $status -eq 0 ] || fail "the second start ended with $status: $(cat "$SESSION_DIR/second.log")"
[ "$(xdotool search --onlyvisible --name '^Quorvane$' | wc -l)" -eq 1 ] || fail "two clocks run"
echo "PASS"
