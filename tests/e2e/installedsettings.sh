#!/usr/bin/env bash
# The installed program, started by a user who cannot write the program's folder (the user nobody, the
# program in a folder of root's, as in /usr/bin): a step of a scroll bar saves into the user's own
# $XDG_CONFIG_HOME/Quorvane/options.txt, which started from the file beside the program; nothing beside
# the program changes; a second start from the same program brings the first clock forward and ends; a
# relative picture path in that file is found from its folder when the clock is started from /.
# Given a build folder, the test installs it into a prefix of its own and puts an options.txt beside the
# program; given the program, as a package installed it, it leaves the program's folder as it is.
# Usage: installedsettings.sh BUILD_FOLDER | INSTALLED_PROGRAM
set -euo pipefail
given=${1:?the build folder or the installed program}
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"
can_run_as_nobody || skip "the user nobody is needed to run the program in a folder it cannot write: $REFUSAL"
start_session 1280x1024x24
chmod 711 "$SESSION_DIR"

if [ -d "$given" ]; then
    prefix="$SESSION_DIR/usr"
    cmake --install "$given" --prefix "$prefix" >/dev/null
    program="$prefix/bin/quorvane"
    chmod 755 "$prefix" "$prefix/bin"
    # What the user's file starts from, and the stored top that the step keeps.
    seed=$'1=1500\r\n2=3000\r\n3=\r\n'
    top=1500
    printf '%s' "$seed" >"$prefix/bin/options.txt"
else
    program=$given
    seed=
    # The options window's starting value, where no file holds a top.
    top=7900
fi
program_folder=$(dirname "$program")
before=$(ls -la --time-style=+%s.%N "$program_folder")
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
[ "$(cat "$kept" 2>/dev/null)" = "$(printf "%s" "$seed")" ] || fail "$kept does not start from the file beside the program: $(cat -A "$kept")"
[ "$(stat -c %a "$home/.config/Quorvane")" = 700 ] || fail "the user's folder has mode $(stat -c %a "$home/.config/Quorvane")"
open_menu "$clock"
menu_click $((120 + 360 + 2295 - 90)) $((600 + 2280 + 127))
saved() {
    [ "$(cat "$kept")" = "$(printf '1=%s\r\n2=11510\r\n3=\r\n' "$top")" ]
}
retry_for 10 saved || fail "the step was not saved to $kept: $(cat -A "$kept"); the program said: $(cat "$SESSION_DIR/out.log")"
[ -z "$(other_windows Quorvane "$clock")" ] || fail "the step showed a message box: $(cat "$SESSION_DIR/out.log")"
[ "$(ls -la --time-style=+%s.%N "$program_folder")" = "$before" ] || fail "the program's folder changed: $(ls -la "$program_folder")"
echo "saved to $kept:"
cat -A "$kept"

echo "--- a second start from the same program"
status=0
(cd "$home" && as_user "$program" >"$SESSION_DIR/second.log" 2>&1) || status=$?
[ $status -eq 0 ] || fail "the second start ended with $status: $(cat "$SESSION_DIR/second.log")"
[ "$(xdotool search --onlyvisible --name '^Quorvane$' | wc -l)" -eq 1 ] || fail "two clocks run"

echo "--- a relative picture path, started from /"
stop_pid "$(xdotool getwindowpid "$clock")"
retry_for 10 no_window Quorvane || fail "the clock did not end"
mkdir "$home/.config/Quorvane/pics"
/usr/bin/python3 "$XSESSION_HELPERS/ximage.py" png 100 50 ff0000 "$home/.config/Quorvane/pics/red.png"
chown -R "$NOBODY_OWNER" "$home/.config/Quorvane/pics"
printf '1=1500\r\n2=11510\r\n3=pics/red.png\r\n' >"$kept"
(cd / && as_user "$program" >"$SESSION_DIR/third.log" 2>&1) &
track_pid $!
clock=$(wait_for_window Quorvane)
# 1500 and 11510 twips at 15 to the pixel.
wait_for_pixel $((767 + 10)) $((100 + 10)) '#ff0000'
[ -z "$(other_windows Quorvane "$clock")" ] || fail "the start reported a problem: $(cat "$SESSION_DIR/third.log")"
grep -qx $'3=pics/red.png\r' "$kept" || fail "the stored path changed: $(cat -A "$kept")"
echo "the clock started from / shows pics/red.png of $(dirname "$kept")"
echo "PASS"
