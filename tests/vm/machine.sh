# Runs a test script inside the test machine (image.sh): a bookworm virtual machine with its own clock, its
# own systemd-timedated and polkit, and no network. A test of this folder sources it first, as
#
#   source "$(dirname "$0")/machine.sh"      with the test's own arguments, PROGRAM_PATH first
#
# On this machine that boots the test machine once, with its disk as a throw-away snapshot, the
# program's folder's parent (with the decoder program beside it as installed) and tests/ shared
# read-only (/mnt/program, /mnt/tests), runs the same script there as root with
# "--in-machine /mnt/program/FOLDER/NAME", prints its output and exits with its status; it skips (77) where there is no qemu. Inside the machine the source returns, with program set to the program's
# path there and the helpers of inside.sh loaded.
#
# It runs under KVM where this machine's KVM can run an ordinary kernel, else under qemu's own
# (slower) processor emulation: a KVM whose guests must be built for it (PVM, kvm_pvm) cannot.
#
# The machine's clock is its own: what the tests set there never reaches this machine's. To show that,
# run_in_machine fails when this machine's clock did not advance with its monotonic clock while the
# machine ran, or when its time settings (timedatectl, where it answers) changed. It also fails when the
# machine wrote into the image that the next test boots.
MACHINE_HELPERS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "${1:-}" = --in-machine ]; then
    program=$2
    source "$MACHINE_HELPERS/inside.sh"
    return
fi
source "$MACHINE_HELPERS/../privileges.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Prints qemu's accelerator and processor options, and on standard error why KVM is not used.
accelerator() {
    local refusal
    if [ ! -e /dev/kvm ]; then
        echo "this machine has no /dev/kvm" >&2
    elif ! refusal=$( (exec 3<>/dev/kvm) 2>&1); then
        echo "/dev/kvm cannot be opened: $refusal" >&2
    elif [ -d /sys/module/kvm_pvm ]; then
        echo "this machine's KVM is PVM (kvm_pvm), which runs only kernels built for it" >&2
    else
        echo "-accel kvm -cpu host"
        return
    fi
    echo "-accel tcg,thread=multi -cpu max"
}

# Host realtime minus host monotonic, in milliseconds: it stays put unless the host's clock is set.
host_clock_offset() {
    /usr/bin/python3 -c 'import time
print((time.clock_gettime_ns(time.CLOCK_REALTIME) - time.clock_gettime_ns(time.CLOCK_MONOTONIC)) // 1000000)'
}

host_time_settings() {
    timedatectl show -p NTP -p CanNTP -p Timezone -p LocalRTC 2>/dev/null || echo "not readable here"
}

run_in_machine() {
    local program=$1 script=$2 image status accelerator
    command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed"
    accelerator=$(accelerator 2> >(sed 's/^/--- emulating the processor: /' >&2))
    image=$("$MACHINE_HELPERS/image.sh") || return $?
    MACHINE_JOB=$(mktemp -d "${TMPDIR:-/tmp}/machine.XXXXXX")
    trap 'stop_machine' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    printf 'cut -d" " -f1 /proc/uptime >/mnt/job/booted\nexec /bin/bash "/mnt/tests/%s" --in-machine "/mnt/program/%s"\n' \
        "$(realpath --relative-to="$MACHINE_HELPERS/.." "$script")" \
        "$(basename "$(dirname "$(realpath "$program")")")/$(basename "$program")" >"$MACHINE_JOB/run"

    local offset_before settings_before image_before
    image_before=$(stat -c '%s %Y' "$image/root.img")
    offset_before=$(host_clock_offset)
    settings_before=$(host_time_settings)
    local started=$SECONDS
    # shellcheck disable=SC2086 # the accelerator's options are words
    qemu-system-x86_64 $accelerator -smp 2 -m 1024 -nodefaults -no-user-config -display none \
        -nic none -no-reboot -snapshot -serial "file:$MACHINE_JOB/console.log" \
        -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
        -append "root=/dev/vda rw console=ttyS0 quiet systemd.show_status=false" \
        -drive "file=$image/root.img,format=raw,if=virtio" \
        -virtfs "local,path=$MACHINE_JOB,mount_tag=job,security_model=none" \
        -virtfs "local,path=$MACHINE_HELPERS/..,mount_tag=tests,security_model=none,readonly=on" \
        -virtfs "local,path=$(dirname "$(dirname "$(realpath "$program")")"),mount_tag=program,security_model=none,readonly=on" \
        >"$MACHINE_JOB/qemu.log" 2>&1 &
    MACHINE_PID=$!
    wait "$MACHINE_PID" || fail "qemu failed: $(cat "$MACHINE_JOB/qemu.log")"
    MACHINE_PID=
    cat "$MACHINE_JOB/log" 2>/dev/null || true
    echo "--- the machine ran $((SECONDS - started)) s; its job started $(cat "$MACHINE_JOB/booted" 2>/dev/null || echo '?') s after boot"

    local offset_after
    offset_after=$(host_clock_offset)
    [ $((offset_after - offset_before)) -le 10000 ] && [ $((offset_before - offset_after)) -le 10000 ] \
        || fail "this machine's clock moved by $((offset_after - offset_before)) ms against its monotonic clock"
    [ "$(host_time_settings)" = "$settings_before" ] || fail "this machine's time settings changed"
    [ "$(stat -c '%s %Y' "$image/root.img")" = "$image_before" ] ||
        fail "the machine wrote into its image; delete $image to build it anew"
    [ -s "$MACHINE_JOB/status" ] || fail "the job did not end inside the machine; its console: $(tail -n 40 "$MACHINE_JOB/console.log")"
    status=$(cat "$MACHINE_JOB/status")
    return "$status"
}

stop_machine() {
    [ -z "${MACHINE_PID:-}" ] || { kill "$MACHINE_PID" 2>/dev/null; wait "$MACHINE_PID" 2>/dev/null; } || true
    [ -z "${MACHINE_JOB:-}" ] || rm -rf "$MACHINE_JOB"
}

run_in_machine "${1:?the path of the program}" "$0"
exit
