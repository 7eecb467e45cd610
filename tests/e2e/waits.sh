#!/usr/bin/env bash
# The session's waits count time since boot, not by the wall clock: a test of setting the time moves the
# wall clock by hours while a wait runs, and a wait by the wall clock then ends at once with a failure.
# Here the shell's own wall-clock count (SECONDS) jumps by three hours in the middle of each wait.
set -euo pipefail
source "$(dirname "$0")/xsession.sh"

tries=0
ready_after_a_jump() {
    tries=$((tries + 1))
    [ $tries -eq 1 ] && SECONDS=$((SECONDS + 3 * 3600))
    [ $tries -ge 3 ]
}
retry_for 5 ready_after_a_jump || fail "retry_for gave up after the wall clock jumped ($tries tries)"

never() {
    return 1
}
retry_for 0 never && fail "retry_for took a wait that never ends as done"
echo PASS
