#!/usr/bin/env bash
# Installs the build into prefixes that hold a blank and the characters that a desktop entry must escape,
# and checks that exactly the program, its desktop entries, its metainfo and its icons arrive, that they
# are valid, and that a real launcher starts the installed program from each entry.
set -euo pipefail
build=$(cd "$1" && pwd)
tests=$(cd "$(dirname "$0")" && pwd)
id=org.quorvane.Quorvane
source "$tests/e2e/xsession.sh"
start_session
export QT_QPA_PLATFORM=xcb

# $1 the prefix, $2 "autostart" when the install was told to put the entry into the session's autostart.
check_tree() {
    local expected actual autostart=
    [ "${2:-}" = autostart ] && autostart="etc/xdg/autostart/$id.desktop"$'\n'
    expected="bin/quorvane
${autostart}libexec/quorvane/quorvane-picture-decoder
share/applications/$id.desktop
share/icons/hicolor/128x128/apps/quorvane.png
share/icons/hicolor/16x16/apps/quorvane.png
share/icons/hicolor/256x256/apps/quorvane.png
share/icons/hicolor/32x32/apps/quorvane.png
share/icons/hicolor/48x48/apps/quorvane.png
share/icons/hicolor/64x64/apps/quorvane.png
share/icons/hicolor/scalable/apps/quorvane.svg
share/man/man1/quorvane.1
share/metainfo/$id.metainfo.xml"
    actual=$(cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    if [ "$actual" != "$expected" ]; then
        echo "installed files under $1 differ:"; diff <(echo "$expected") <(echo "$actual") || true
        exit 1
    fi
    [ -x "$1/bin/quorvane" ] || fail "the installed program is not executable"
    [ -x "$1/libexec/quorvane/quorvane-picture-decoder" ] || fail "the installed decoder program is not executable"

    local metainfo="$1/share/metainfo/$id.metainfo.xml"
    appstreamcli validate --no-net "$metainfo"
    grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
        || fail "the metainfo does not launch $id.desktop"
    grep -q '<binary>quorvane</binary>' "$metainfo" || fail "the metainfo does not provide the program"
    grep -q '<release version="1.0" date=' "$metainfo" || fail "the metainfo names no release 1.0"
    man --warnings -l "$1/share/man/man1/quorvane.1" >/dev/null 2>"$SESSION_DIR/man.log" && [ ! -s "$SESSION_DIR/man.log" ] \
        || fail "the manual page does not read cleanly: $(cat "$SESSION_DIR/man.log")"
}

runs() {
    [ -n "$(program_pids "$1")" ]
}

# Starts the entry $1 as a desktop does, and checks that the clock appears from the program $2 and starts
# its decoder program beside it.
launch() {
    desktop-file-validate "$1"
    grep -qx 'Name=Quorvane' "$1"
    grep -qx 'Icon=quorvane' "$1"
    grep -q '^Keywords=.*clock;' "$1" || fail "the entry has no keywords: $(cat "$1")"
    track_program "$2"
    gio launch "$1" || fail "gio could not launch $1: $(grep '^Exec=' "$1")"
    # A desktop ties the clock's windows to the entry by their class, which the entry names.
    local class wid
    class=$(sed -n 's/^StartupWMClass=//p' "$1")
    wid=$(wait_for_window Quorvane 20)
    xprop -id "$wid" WM_CLASS | grep -qF "\"$class\"" \
        || fail "the entry names the class '$class', the window has $(xprop -id "$wid" WM_CLASS)"
    local decoder
    decoder=$(realpath "$(dirname "$2")/../libexec/quorvane/quorvane-picture-decoder")
    track_program "$decoder"
    retry_for 10 runs "$decoder" || fail "the clock of $2 runs no decoder program $decoder; its processes: $(ps -o pid,ppid,stat,args -C quorvane,quorvane-decode,quorvane-image 2>&1 | tr '\n' ';')"
    expect_clock "$2"
}

blank="$SESSION_DIR/my apps"
cmake -DCMAKE_INSTALL_PREFIX="$blank" -DQUORVANE_AUTOSTART=ON -P "$build/cmake_install.cmake" >/dev/null
check_tree "$blank" autostart
launch "$blank/share/applications/$id.desktop" "$blank/bin/quorvane"
launch "$blank/etc/xdg/autostart/$id.desktop" "$blank/bin/quorvane"

odd="$SESSION_DIR/it's \"odd\" \$HOME \`id\` #&|<>*?~()[]"
cmake --install "$build" --prefix "$odd" >/dev/null
check_tree "$odd"
launch "$odd/share/applications/$id.desktop" "$odd/bin/quorvane"

# GLib looks for the program before it undoes the %% of the entry, so it starts none whose path holds a %:
# the entry is still written as desktop entries must be, and is valid.
percent="$SESSION_DIR/100% sure"
cmake --install "$build" --prefix "$percent" >/dev/null
check_tree "$percent"
desktop-file-validate "$percent/share/applications/$id.desktop"
grep -qxF "Exec=\"$SESSION_DIR/100%% sure/bin/quorvane\"" "$percent/share/applications/$id.desktop" \
    || fail "the Exec line for a prefix with a % is $(grep '^Exec=' "$percent/share/applications/$id.desktop")"

# Characters that the install itself cannot take in a prefix must still give a working entry.
for name in 'back\slash' 'semi;colon' $'tab\tand\nnewline'; do
    dir="$SESSION_DIR/programs/$name"
    mkdir -p "$dir"
    copy_clock "$build/bin/quorvane" "$dir"
    cmake -DPROGRAM="$dir/quorvane" -DOUTPUT="$SESSION_DIR/entry/$id.desktop" -P "$tests/desktopentry.cmake"
    launch "$SESSION_DIR/entry/$id.desktop" "$dir/quorvane"
done
