#!/usr/bin/env bash
# "Set Time" by an ordinary user whom polkit refuses (no agent to ask for the administrator's password),
# with the real program against the real systemd-timedated and polkit inside the test machine
# (machine.sh): the box shows the refusal in the program's words for the error that timedated really
# sent, and the machine's clock stays as it was. Usage: refusal.sh PATH_TO_QUORVANE
set -euo pipefail
source "$(dirname "$0")/machine.sh"

if [ "$(id -u)" -eq 0 ]; then
    set_synchronisation no
    # Root watches what timedated answers, to name it beside the box's words.
    watch_time_service
    # The program and its decoder program, laid out as installed, where the user may run them.
    mkdir -p /tmp/for-user/bin /tmp/for-user/libexec/quorvane
    cp "$program" /tmp/for-user/bin/quorvane
    cp "$(dirname "$program")/../libexec/quorvane/quorvane-picture-decoder" /tmp/for-user/libexec/quorvane/
    chmod -R a+rX /tmp/for-user
    status=0
    runuser -u clockuser -- env -i PATH="$PATH" LC_ALL=C.UTF-8 TMPDIR=/tmp HOME=/home/clockuser \
        /bin/bash "$0" --in-machine /tmp/for-user/bin/quorvane || status=$?
    said=$(time_service_said)
    echo "--- what timedated answered:"
    echo "$said"
    grep -Eqx 'error org.freedesktop.DBus.Error.(AccessDenied|InteractiveAuthorizationRequired): .*' <<<"$said" ||
        fail "timedated refused no authorisation"
    [ "$(grep -c '^call SetTime$' <<<"$said")" -eq 1 ] || fail "the program did not ask timedated once to set the time"
    exit $status
fi

start_session 1280x1024x24
enable_accessibility
start_with_menu "$program"
pid=$(xdotool getwindowpid "$clock")

echo "--- Set Time as $(id -un)"
read -r r0 m0 < <(clock_now)
type_and_set_time "$(later_time 3)"
box=$(wait_for_other_window Quorvane "$clock")
refusal="The system did not change the clock: the authorisation to set it was refused or cancelled."
shows_refusal() {
    box_labels "$pid" | grep -qxF "$refusal"
}
retry_for "$SESSION_PATIENCE" shows_refusal || fail "the box does not say '$refusal': $(box_labels "$pid")"
echo "the box says: $refusal"
expect_clock_kept "$r0" "$m0"
xdotool windowactivate --sync "$box" key Return
echo PASS
