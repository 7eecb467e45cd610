#!/usr/bin/env bash
# The clock started where there is no display: no DISPLAY and no WAYLAND_DISPLAY, a DISPLAY where no X
# server answers, a WAYLAND_DISPLAY where no compositor listens. Each time it says so in one line on
# standard error and ends with status 1, without Qt's abort and its core dump.
# Usage: nodisplay.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"

# A display number far above those that X servers started with -displayfd take (the lowest free ones),
# and free now: an X server that ended would leave its number to the next server that starts.
gone=
for number in $(seq $((60000 + $$ % 5000)) 65535); do
    if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then
        gone=":$number"
        break
    fi
done
[ -n "$gone" ] || fail "no free display number"
new_session_dir
use_runtime_dir
folder="$SESSION_DIR/clock"
mkdir "$folder"
copy_clock "$program" "$folder"

cases=(
    "no display at all|-u DISPLAY -u WAYLAND_DISPLAY|neither DISPLAY nor WAYLAND_DISPLAY is set"
    "a display where no X server answers|-u WAYLAND_DISPLAY DISPLAY=$gone|no X server answers at DISPLAY=$gone"
    "X11 asked for, with no X server|DISPLAY=$gone QT_QPA_PLATFORM=xcb|no X server answers at DISPLAY=$gone"
    "no Wayland compositor|-u DISPLAY WAYLAND_DISPLAY=wayland-none|no Wayland compositor answers at WAYLAND_DISPLAY=wayland-none"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name change reason <<<"$case"
    echo "--- $name"
    status=0
    # shellcheck disable=SC2086 # the case is split into env's arguments on purpose
    env $change timeout 10 "$folder/quorvane" >"$folder/out" 2>"$folder/err" || status=$?
    [ "$status" -eq 1 ] || fail "status $status, not 1: $(cat "$folder/err")"
    [ ! -s "$folder/out" ] || fail "it wrote to standard output: $(cat "$folder/out")"
    [ "$(wc -l <"$folder/err")" -eq 1 ] || fail "not one line on standard error: $(cat "$folder/err")"
    expected="quorvane: found no display to show the clock on: $reason."
    [ "$(cat "$folder/err")" = "$expected" ] || fail "it said '$(cat "$folder/err")', not '$expected'"
done
echo "PASS"
