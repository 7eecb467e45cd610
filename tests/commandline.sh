#!/usr/bin/env bash
# The program's command line, run as a user runs it, with no display at all: --help and --version print
# and end with 0, an unknown option or an argument prints one line on standard error and ends with 2,
# and none of them starts a process (the decoder process starts only for a clock) or opens a window.
# Usage: commandline.sh PATH_TO_QUORVANE [untraced]     (untraced: a sanitized build, whose leak checker
#                                                    cannot run under strace)
set -euo pipefail
program=${1:?the path of the program}
source "$(dirname "$0")/privileges.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
traced=()
if [ "${2:-}" = untraced ]; then
    echo "not traced: a sanitized build"
elif refusal=$(refusal_of strace -f -qq -e trace=none true); then
    traced=(strace -f -qq -e trace=clone,clone3,fork,vfork,execve -o "$dir/trace")
else
    echo "not traced: $refusal"
fi

# $1 the expected status, $2 the expected standard output, $3 the expected standard error, then the
# arguments.
expect() {
    local status=0 want_status=$1 want_out=$2 want_err=$3
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY "${traced[@]}" "$program" "$@" >"$dir/out" 2>"$dir/err" || status=$?
    echo "quorvane $* -> status $status"
    [ "$status" -eq "$want_status" ] || fail "status $status, not $want_status: $(cat "$dir/err")"
    [ "$(cat "$dir/out")" = "$want_out" ] || fail "it printed: $(cat "$dir/out")"
    [ "$(cat "$dir/err")" = "$want_err" ] || fail "it said: $(cat "$dir/err")"
    if [ ${#traced[@]} -gt 0 ]; then
        # The program's own execve only.
        [ "$(grep -cv 'execve(' "$dir/trace" || true)" -eq 0 ] && [ "$(grep -c 'execve(' "$dir/trace")" -eq 1 ] \
            || fail "it started a process: $(cat "$dir/trace")"
    fi
}

help=$("$program" --help)
[[ $help == "Usage: quorvane [options]"* ]] || fail "the help begins: $(head -n1 <<<"$help")"
expect 0 "$help" "" --help
expect 0 "$help" "" -h
expect 0 "quorvane 1.0" "" --version
expect 2 "" "quorvane: Unknown option 'bogus'. Try 'quorvane --help'." --bogus
expect 2 "" "quorvane: Unknown option 'bogus'. Try 'quorvane --help'." -session id -bogus
expect 2 "" "quorvane: Missing value after '-display'. Try 'quorvane --help'." -display
expect 2 "" "quorvane: Unexpected argument 'now'. Try 'quorvane --help'." now
# An answer that cannot be written ends with 1, and says why.
status=0
"$program" --help >/dev/full 2>"$dir/err" || status=$?
[ "$status" -eq 1 ] || fail "--help to a full disk ended with $status"
[ "$(cat "$dir/err")" = "quorvane: the answer could not be written: No space left on device" ] \
    || fail "--help to a full disk said: $(cat "$dir/err")"
echo "PASS"
