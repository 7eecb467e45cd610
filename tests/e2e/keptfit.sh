#!/usr/bin/env bash
# The real program and the file in which it keeps its time's fit for the next start
# ($XDG_CACHE_HOME/Quorvane/kept-for-start): a first start writes it once the clock shows; a later start
# shows whatever the file holds without waiting for it or reading what is no file, and leaves it a plain
# file with the right fit: after a stale or made-up fit, a FIFO, a file too large, and a link to one of
# the user's files, which stays untouched. Usage: keptfit.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
here=$(dirname "$0")
source "$here/xsession.sh"
start_session 1280x1024x24

folder="$SESSION_DIR/clock"
mkdir "$folder"
copy_clock "$program" "$folder"
kept="$XDG_CACHE_HOME/Quorvane/kept-for-start"

start_clock() {
    # A 12-hour locale, whose time needs a size below the design size.
    LC_ALL=en_US.UTF-8 QT_QPA_PLATFORM=xcb "$folder/quorvane" >"$folder/out.log" 2>&1 &
    track_pid $!
    clock_pid=$!
    wait_for_window Quorvane 20 >/dev/null || fail "the clock did not show $1: $(cat "$folder/out.log")"
}

stop_clock() {
    stop_pid "$clock_pid"
    retry_for 10 no_window Quorvane || fail "the clock did not end"
}

kept_is() {
    [ -f "$kept" ] && [ ! -L "$kept" ] && [ "$(cat "$kept")" = "$1" ]
}

echo "--- a first start"
start_clock "at a first start"
retry_for 10 test -s "$kept" || fail "the first start kept no fit"
right=$(cat "$kept")
key=$(head -n1 <<<"$right")
fit=$(sed -n 2p <<<"$right")
[ "$(wc -l <<<"$right")" = 2 ] || fail "the kept file is not a key and a fit: $right"
[[ $fit =~ ^[0-9.]+$'\t'.*h:mm:ss ]] || fail "the kept fit is not a size and the locale's format: $fit"
stop_clock

echo "--- the same start again writes nothing"
before=$(stat -c %i "$kept")
start_clock "with its fit kept"
sleep 1
[ "$(stat -c %i "$kept")" = "$before" ] && kept_is "$right" || fail "a start with the right fit kept wrote it again"
stop_clock

check_replaced() {
    echo "--- $1"
    start_clock "with $1"
    retry_for 10 kept_is "$right" || fail "with $1, the kept file is not the right fit again: $(head -c 200 "$kept" 2>&1)"
    stop_clock
}

printf '%s\n%s\n' "$key" "5	${fit#*	}" >"$kept"
check_replaced "a stale fit of 5 points"

printf '%s\n%s\n' "$key" "9.25	<b>h:mm</b>" >"$kept"
check_replaced "markup for a format"

{ echo "$key"; head -c 10000000 /dev/zero | tr '\0' 'x'; echo; } >"$kept"
check_replaced "a file of 10 MB"

rm -f "$kept"
mkfifo "$kept"
check_replaced "a FIFO in its place"

echo "the user's own" >"$SESSION_DIR/notes.txt"
rm -f "$kept"
ln -s "$SESSION_DIR/notes.txt" "$kept"
check_replaced "a link to another file"
[ "$(cat "$SESSION_DIR/notes.txt")" = "the user's own" ] || fail "the file that the link led to was written"

echo "PASS: the kept fit is written once, and a stale, made-up, huge, FIFO or linked one is replaced"
