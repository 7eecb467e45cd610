#!/usr/bin/env bash
# Builds, once, the Debian bookworm virtual machine that the tests of this folder boot, and prints the
# folder that holds it: root.img (ext4, raw), vmlinuz and initrd.img. The image is kept in the user's
# cache folder under a hash of this script and of the package list beside it, so a change of either
# builds a new one; a lock lets parallel tests wait for one build instead of each making their own.
# The packages come from the host's own Debian mirror (debootstrap on the host): the machine itself
# never has a network. Building needs root; exits with 77 where it cannot be built.
#
#   image.sh     prints the image's folder, building it first where it is not there yet
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../privileges.sh"

key=$(cat "$here/packages" "$here/image.sh" | sha256sum | cut -c1-16)
base="${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-vm"
image="$base/$key"
mkdir -p "$base"
exec 9>"$base/lock"
flock 9
if [ -f "$image/done" ]; then
    echo "$image"
    exit 0
fi

[ "$(id -u)" -eq 0 ] || skip "building the virtual machine's image needs root (debootstrap), and $image is not built yet"
command -v debootstrap >/dev/null || skip "debootstrap is not installed"
mirror=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(LABEL)' 2>/dev/null |
    awk '$2 == "bookworm" && $3 == "Debian" { print $1; exit }')
[ -n "$mirror" ] || skip "the host's apt sources name no Debian bookworm mirror"

started=$SECONDS
work=$(mktemp -d "$base/building.XXXXXX")
trap 'rm -rf "$work"' EXIT
root="$work/root"
echo "Building the virtual machine's image from $mirror (once, in $image)" >&2
# The packages are kept beside the images, so a changed list downloads only what is new.
mkdir -p "$base/packages"
debootstrap --variant=minbase --cache-dir="$base/packages" --include="$(paste -sd, "$here/packages")" bookworm \
    "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    grep -B2 -A3 "error" "$root/debootstrap/debootstrap.log" >&2 || tail -n 30 "$work/debootstrap.log" >&2
    exit 1
}

# A small initramfs: only what finds the root disk.
printf 'MODULES=list\nCOMPRESS=zstd\n' >"$root/etc/initramfs-tools/conf.d/quorvane-vm.conf"
printf 'virtio_pci\nvirtio_blk\next4\n' >"$root/etc/initramfs-tools/modules"
chroot "$root" update-initramfs -u -k all >/dev/null

echo quorvane-vm >"$root/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 quorvane-vm\n' >"$root/etc/hosts"
printf '/dev/vda / ext4 rw,noatime 0 1\n' >"$root/etc/fstab"
ln -sf /usr/share/zoneinfo/Etc/UTC "$root/etc/localtime"
chroot "$root" passwd -d root >/dev/null
# An ordinary user, whom polkit asks for the administrator's password to set the clock.
chroot "$root" useradd -m -u 1000 -s /bin/bash clockuser

# At boot the machine mounts what the host shares (the job, the tests, the program), runs the job as
# root and powers off; the job's output and status go back through the shared job folder.
cat >"$root/usr/local/sbin/quorvane-job" <<'JOB'
#!/bin/sh
share() {
    mkdir -p "/mnt/$1"
    mount -t 9p -o "trans=virtio,version=9p2000.L,msize=262144,$2" "$1" "/mnt/$1"
}
modprobe -a 9p 9pnet_virtio
share job rw && share tests ro && share program ro
TMPDIR=/tmp LC_ALL=C.UTF-8 HOME=/root /bin/bash /mnt/job/run >/mnt/job/log 2>&1
echo $? >/mnt/job/status
umount /mnt/job
systemctl poweroff --force --force
JOB
chmod 755 "$root/usr/local/sbin/quorvane-job"
cat >"$root/etc/systemd/system/quorvane-job.service" <<'UNIT'
[Unit]
Description=The job that the host shared
After=multi-user.target dbus.service

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/quorvane-job
StandardOutput=journal+console

[Install]
WantedBy=multi-user.target
UNIT
chroot "$root" systemctl enable quorvane-job.service >/dev/null 2>&1
chroot "$root" systemctl mask getty@tty1.service serial-getty@ttyS0.service apt-daily.timer \
    apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer >/dev/null 2>&1

cp -L "$root/vmlinuz" "$work/vmlinuz"
cp -L "$root/initrd.img" "$work/initrd.img"
rm -rf "$root/var/cache/apt/archives"/*.deb "$root/var/lib/apt/lists"/*
size=$(du -sm "$root" | cut -f1)
mkfs.ext4 -q -L root -d "$root" "$work/root.img" "$((size * 13 / 10 + 256))M" >/dev/null
rm -rf "$root"
chmod a-w "$work/root.img"
echo "built in $((SECONDS - started)) s" >"$work/done"
mv "$work" "$image"
trap - EXIT
echo "The image took $((SECONDS - started)) s to build" >&2
echo "$image"
