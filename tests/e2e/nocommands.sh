#!/usr/bin/env bash
# The real program, traced with every process it makes, starts no other program on its main paths:
# started with a picture, the options window opened, the clock moved (and saved), another picture set, the
# time set through the time service, a time that is no time refused in a box, and "Close Clock". The
# only programs started are the clock itself and its decoder program; each picture is decoded in a copy
# of the decoder, which the trace must show it followed, or the trace proves nothing. Run through with-system-bus.sh.
# Usage: nocommands.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
[ -n "${DBUS_SYSTEM_BUS_ADDRESS:-}" ] || { echo "run me through with-system-bus.sh" >&2; exit 1; }
source "$(dirname "$0")/xsession.sh"
source "$(dirname "$0")/menu.sh"
source "$(dirname "$0")/timemock.sh"
REFUSAL=$(refusal_of strace -f -o /dev/null true) || skip "strace cannot trace here: $REFUSAL"
start_session 1280x1024x24
start_time_mock

pictures=$(cd "$(dirname "$0")/../data/pictures" && pwd)
picture=$(echo "$pictures/Bilder mit Leerzeichen/"*.png)
folder="$SESSION_DIR/clock"
mkdir "$folder"
copy_clock "$program" "$folder"
printf '1=1500\r\n2=3000\r\n3=%s\r\n' "$picture" >"$folder/options.txt"
trace="$folder/trace"
QT_QPA_PLATFORM=xcb strace -f -qq -o "$trace" -e trace=execve,execveat,fork,vfork,clone,clone3 \
    "$folder/quorvane" >"$folder/out.log" 2>&1 &
pid=$!
track_pid $pid
clock=$(wait_for_window Quorvane)
# The clock starts its decoder program from the descriptor that it checked, so the trace names that
# descriptor: the process shows which file it runs.
decoder=$(realpath "$folder/../libexec/quorvane/quorvane-picture-decoder")
[ -n "$(program_pids "$decoder")" ] || fail "no process runs the decoder program $decoder"
open_menu "$clock"

echo "--- the clock moved one step, from where the bar starts"
menu_click $((120 + 360 + 2295 - 90)) $((600 + 2280 + 127))
retry_for 5 grep -q '^2=11510' "$folder/options.txt" || fail "options.txt: $(cat -A "$folder/options.txt")"

echo "--- another picture set"
menu_click $((2280 + 1300)) $((195 + 142))
xdotool key ctrl+a type --delay 5 "$pictures/animated.gif"
menu_click $((5040 + 427)) $((195 + 142))
retry_for 5 grep -q '^3=.*animated.gif' "$folder/options.txt" || fail "options.txt: $(cat -A "$folder/options.txt")"

echo "--- 07:30 and Set Time"
menu_click $((3000 + 727)) $((720 + 142))
xdotool key ctrl+a type --delay 5 "07:30"
menu_click $((4560 + 667)) $((720 + 142))
retry_for 10 sh -c 'dbus-send --system --print-reply --dest=org.freedesktop.timedate1 /org/freedesktop/timedate1 org.freedesktop.DBus.Mock.GetMethodCalls string:SetTime | grep -q int64' \
    || fail "no SetTime reached the time service"

echo "--- a time that is no time"
menu_click $((3000 + 727)) $((720 + 142))
xdotool key ctrl+a type --delay 5 "zz"
menu_click $((4560 + 667)) $((720 + 142))
box=$(wait_for_other_window Quorvane "$clock")
xdotool windowactivate --sync "$box" key Return
no_box() {
    [ -z "$(other_windows Quorvane "$clock")" ]
}
retry_for 5 no_box || fail "the message box did not close"

echo "--- Close Clock"
menu_click $((3000 + 1447)) $((3360 + 157))
status=0
wait $pid || status=$?
[ $status -eq 0 ] || fail "the traced program ended with $status: $(cat "$folder/out.log")"

started=$(grep -E '(execve|execveat)\(' "$trace" || true)
from_descriptor='execve\("/proc/self/fd/[0-9]+", \["quorvane-picture-decoder",'
others=$(grep -vF -e "execve(\"$folder/quorvane\"" <<<"$started" | grep -vE "$from_descriptor" || true)
grep -qF "execve(\"$folder/quorvane\"" <<<"$started" && grep -qE "$from_descriptor" <<<"$started" &&
    [ -z "$others" ] || fail "the program started other programs than its decoder:
$started"
# A process of its own, not a thread: a copy of the decoder that decodes a picture.
copies=$(grep -E '(clone|clone3)\(' "$trace" | grep -v CLONE_THREAD | grep -cE '= [0-9]+$' || true)
[ "$copies" -ge 2 ] || fail "the trace shows $copies copies of the program, not one for each picture read: it followed nothing"
echo "PASS: the program started no other program than its decoder; the trace followed them and $copies copies"
