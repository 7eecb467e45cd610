#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that exactly the program, its desktop entry and
# its icons arrive, and that the desktop entry is valid and starts the installed program.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

expected="bin/quorvane
share/applications/quorvane.desktop
share/icons/hicolor/128x128/apps/quorvane.png
share/icons/hicolor/16x16/apps/quorvane.png
share/icons/hicolor/256x256/apps/quorvane.png
share/icons/hicolor/32x32/apps/quorvane.png
share/icons/hicolor/48x48/apps/quorvane.png
share/icons/hicolor/64x64/apps/quorvane.png
share/icons/hicolor/scalable/apps/quorvane.svg"
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    echo "installed files differ:"; diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi

entry="$prefix/share/applications/quorvane.desktop"
desktop-file-validate "$entry"
grep -qx 'Name=Quorvane' "$entry"
grep -qx "Exec=$prefix/bin/quorvane" "$entry"
grep -qx 'Icon=quorvane' "$entry"
[ -x "$prefix/bin/quorvane" ]
