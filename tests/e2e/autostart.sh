#!/usr/bin/env bash
# The clock starts with the desktop session after the README's command, and no longer after its undo; a
# system-wide install that asks for it starts the clock for every session.
# Usage: autostart.sh BUILD_FOLDER README
set -euo pipefail
build=$(cd "${1:?the build folder}" && pwd)
readme=${2:?the README}
source "$(dirname "$0")/xsession.sh"
start_session
export QT_QPA_PLATFORM=xcb

runner=
for candidate in /usr/lib/*/openbox-xdg-autostart /usr/lib/openbox/openbox-xdg-autostart; do
    [ -x "$candidate" ] && runner=$candidate && break
done
[ -n "$runner" ] || fail "openbox's autostart runner is not installed"

# What a login runs: every entry in the autostart folders, as openbox does at the start of its session.
session_start() {
    "$runner" OPENBOX >>"$SESSION_DIR/autostart.log" 2>&1 || fail "the autostart runner failed: $(cat "$SESSION_DIR/autostart.log")"
}

export HOME="$SESSION_DIR/home of a user"
export XDG_CONFIG_HOME="$SESSION_DIR/config of a user"
# Only the entries of this test, none of the machine's own.
export XDG_CONFIG_DIRS="$SESSION_DIR/no system entries"
mkdir -p "$HOME" "$XDG_CONFIG_DIRS"
cmake --install "$build" --prefix "$HOME/.local" >/dev/null
program="$HOME/.local/bin/quorvane"
track_program "$program"
entry="$XDG_CONFIG_HOME/autostart/org.quorvane.Quorvane.desktop"

# The commands exactly as the README shows them to the user.
enable=$(grep -m1 '^install -D .*/autostart/' "$readme") || fail "the README shows no command that starts the clock with the session"
disable=$(grep -m1 '^rm -f .*/autostart/' "$readme") || fail "the README shows no command that undoes it"

sh -c "$enable"
[ -f "$entry" ] || fail "'$enable' wrote no $entry"
desktop-file-validate "$entry"
session_start
expect_clock "$program"

# A second entry shows when the runner has started what the next session finds.
ran="$SESSION_DIR/the session started"
printf '[Desktop Entry]\nType=Application\nName=Marker\nExec=touch "%s"\n' "$ran" >"$XDG_CONFIG_HOME/autostart/marker.desktop"
sh -c "$disable"
[ ! -e "$entry" ] || fail "'$disable' left $entry"
session_start
retry_for 10 test -e "$ran" || fail "the next session start ran nothing"
# The clock shows its window well within this when it is started.
sleep 3
no_window Quorvane || fail "the clock still starts with the session after '$disable'"
[ -z "$(program_pids "$program")" ] || fail "the clock still runs after '$disable'"

system="$SESSION_DIR/system wide"
cmake -DCMAKE_INSTALL_PREFIX="$system" -DQUORVANE_AUTOSTART=ON -P "$build/cmake_install.cmake" >/dev/null
track_program "$system/bin/quorvane"
export XDG_CONFIG_DIRS="$system/etc/xdg"
session_start
expect_clock "$system/bin/quorvane"
