# What a test script needs that a machine may not grant (a namespace, a capability, another user), tried
# for real before the script relies on it. Sourced. A script that skips exits with 77, which its CTest
# property SKIP_RETURN_CODE turns into a skip.
#
#   refusal_of COMMAND...     runs COMMAND; succeeds silently when it ends with 0, else prints why not and fails
#   skip MESSAGE              prints "SKIP: MESSAGE" and exits with 77
#   writes_through_permissions  succeeds when this shell writes into a file of mode 000 (root, or a
#                             capability that overrides file permissions)
#   can_run_as_nobody         succeeds when this shell can give the user nobody a folder and run a
#                             program as that user, and sets AS_NOBODY (the command prefix) and
#                             NOBODY_OWNER (uid:gid); else fails and sets REFUSAL to why not

refusal_of() {
    local said status
    said=$("$@" 2>&1 >/dev/null) && return 0
    status=$?
    echo "\`$*\` failed: ${said:-status $status}"
    return 1
}

skip() {
    echo "SKIP: $*"
    exit 77
}

writes_through_permissions() {
    local dir status=1
    dir=$(mktemp -d)
    : >"$dir/mode-000"
    chmod 000 "$dir/mode-000"
    if (: >"$dir/mode-000") 2>/dev/null; then
        status=0
    fi
    rm -rf "$dir"
    return $status
}

can_run_as_nobody() {
    local uid gid dir
    uid=$(id -u nobody 2>/dev/null) || { REFUSAL="there is no user nobody"; return 1; }
    gid=$(id -g nobody)
    dir=$(mktemp -d)
    REFUSAL=$(chown "$uid:$gid" "$dir" 2>&1) || { rm -rf "$dir"; return 1; }
    rm -rf "$dir"
    AS_NOBODY=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --)
    NOBODY_OWNER=$uid:$gid
    REFUSAL=$(refusal_of "${AS_NOBODY[@]}" true)
}
