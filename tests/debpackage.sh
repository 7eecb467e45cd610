#!/usr/bin/env bash
# The Debian package as tools/build-deb builds it: lintian finds no error and no warning in it, it holds
# the program, its menu entry, icons, metainfo and manual page, the entry and the metainfo are valid, and
# it depends on the libraries that the decoder program opens at run time, and its installed clock starts
# its installed decoder program.
# Usage: debpackage.sh SOURCE_FOLDER
set -euo pipefail
source_dir=$(cd "${1:?the source folder}" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
JOBS=${JOBS:-4} "$source_dir/tools/build-deb" "$dir/out" >"$dir/build.log" 2>&1 || fail "the package was not built: $(tail -n 30 "$dir/build.log")"
deb=$(ls "$dir"/out/quorvane_*.deb)
echo "built $(basename "$deb")"

lintian --info "$deb" >"$dir/lintian" 2>&1 || true
grep -v 'running with root privileges' "$dir/lintian" || true
! grep -Eq '^[EW]: ' "$dir/lintian" || fail "lintian finds errors or warnings"

expected="./usr/bin/quorvane
./usr/libexec/quorvane/quorvane-picture-decoder
./usr/share/applications/org.quorvane.Quorvane.desktop
./usr/share/doc/quorvane/changelog.gz
./usr/share/doc/quorvane/copyright
./usr/share/icons/hicolor/128x128/apps/quorvane.png
./usr/share/icons/hicolor/16x16/apps/quorvane.png
./usr/share/icons/hicolor/256x256/apps/quorvane.png
./usr/share/icons/hicolor/32x32/apps/quorvane.png
./usr/share/icons/hicolor/48x48/apps/quorvane.png
./usr/share/icons/hicolor/64x64/apps/quorvane.png
./usr/share/icons/hicolor/scalable/apps/quorvane.svg
./usr/share/man/man1/quorvane.1.gz
./usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual") || true; fail "the package holds other files"; }

dpkg-deb -x "$deb" "$dir/root"
desktop-file-validate "$dir/root/usr/share/applications/org.quorvane.Quorvane.desktop"
grep -qx 'Exec="/usr/bin/quorvane"' "$dir/root/usr/share/applications/org.quorvane.Quorvane.desktop" \
    || fail "the entry starts $(grep '^Exec=' "$dir/root/usr/share/applications/org.quorvane.Quorvane.desktop")"
grep -q '^Keywords=' "$dir/root/usr/share/applications/org.quorvane.Quorvane.desktop" || fail "the entry has no keywords"
appstreamcli validate --no-net "$dir/root/usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml"
grep -q '<releases>' "$dir/root/usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml" || fail "the metainfo has no releases"
man --warnings -l "$dir/root/usr/share/man/man1/quorvane.1.gz" >/dev/null 2>"$dir/man.log" && [ ! -s "$dir/man.log" ] \
    || fail "the manual page does not read cleanly: $(cat "$dir/man.log")"
# Installed, even root's settings are its own, never a file beside /usr/bin/quorvane that no package owns.
help=$("$dir/root/usr/bin/quorvane" --help)
[[ $help == *"kept in \$XDG_CONFIG_HOME/Quorvane/options.txt."* && $help != *"beside the program"* ]] \
    || fail "the packaged program keeps its settings elsewhere: $help"
# The packaged clock starts the packaged decoder program beside it, which gets ready for a picture: its
# first decoding child waits.
mkdir -m 0700 "$dir/runtime"
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/runtime" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus" "$dir/root/usr/bin/quorvane" >"$dir/clock.log" 2>&1 &
clock=$!
trap 'kill -KILL $clock 2>/dev/null || true; rm -rf "$dir"' EXIT
decoder= child=
for _ in $(seq 200); do
    decoder=$(pgrep -P $clock -x quorvane-decode || true)
    [ -n "$decoder" ] && child=$(pgrep -P "$decoder" -x quorvane-image || true)
    [ -n "$child" ] && break
    sleep 0.05
done
[ -n "$child" ] || fail "the packaged clock started no decoder that got ready: $(cat "$dir/clock.log")"
[ "$(readlink "/proc/$decoder/exe")" = "$dir/root/usr/libexec/quorvane/quorvane-picture-decoder" ] \
    || fail "the clock's decoder runs $(readlink "/proc/$decoder/exe")"
kill $clock
wait $clock || true

depends=$(dpkg-deb -f "$deb" Depends)
# libqt6gui6 holds Qt's X11 platform; qt6-qpa-plugins holds only VNC and TUIO, which the clock never uses.
for library in libwebp7 libwebpdemux2 libseccomp2 libqt6gui6 libqt6widgets6; do
    [[ ", $depends," == *", $library"[\ ,]* ]] || fail "the package does not depend on $library: $depends"
done
[[ $depends != *qt6-qpa-plugins* ]] || fail "the package depends on qt6-qpa-plugins: $depends"
echo "PASS"
