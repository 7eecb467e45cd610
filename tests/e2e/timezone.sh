#!/usr/bin/env bash
# A new time zone shows at once: the clock is started in a zone of its own (TZ=:FILE), and that file is
# then replaced by another zone's, as the system replaces /etc/localtime. The time is read as a screen
# reader reads it, from the time label over the accessibility bus.
# Usage: timezone.sh PATH_TO_QUORVANE
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/xsession.sh"
start_session 1280x1024x24
enable_accessibility
zone="$SESSION_DIR/zone"
cp /usr/share/zoneinfo/Asia/Tokyo "$zone"
folder="$SESSION_DIR/clock"
mkdir "$folder"
copy_clock "$program" "$folder"
TZ=":$zone" LC_ALL=C.UTF-8 "$folder/quorvane" &
pid=$!
track_pid "$pid"
wait_for_window Quorvane >/dev/null

# The hour and minute that the label shows, HH:MM.
shown() {
    accessible_tree "$pid" | awk -F'\t' '$2 == "label" && $3 ~ /^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]$/ { print substr($3, 1, 5) }'
}

# Whether the label shows the time of zone $1, read before and after it, which the turn of a minute may part.
shows_zone() {
    local before after now
    before=$(TZ="$1" date +%H:%M)
    now=$(shown)
    after=$(TZ="$1" date +%H:%M)
    [ -n "$now" ] && { [ "$now" = "$before" ] || [ "$now" = "$after" ]; }
}

retry_for 10 shows_zone Asia/Tokyo || fail "the clock does not show Tokyo's time: '$(shown)'"
# Nine hours ahead of UTC, and New York is behind it, so the two never show the same hour.
cp /usr/share/zoneinfo/America/New_York "$zone.new"
mv "$zone.new" "$zone"
retry_for 10 shows_zone America/New_York \
    || fail "the clock still shows '$(shown)' after its zone became New York's ($(TZ=America/New_York date +%H:%M))"
echo "the new zone shows: $(shown)"
