"""Runs a command as the subreaper of everything that it starts, so that a process it leaves behind,
even one that detached itself, comes back to this one instead of init. When the command has ended,
lists and stops what is left (by PID) and fails if anything was.

    subreaper.py PIDFILE COMMAND [ARGUMENT...]   writes the command's PID to PIDFILE
"""
import ctypes
import os
import signal
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36


def descendants():
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    # The name in brackets may hold blanks; the parent follows the state after it.
                    parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found, frontier = [], [os.getpid()]
    while frontier:
        parent = frontier.pop()
        children = [pid for pid, ppid in parents.items() if ppid == parent]
        found += children
        frontier += children
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip() or "(ended)"
    except OSError:
        return "(ended)"


def reap():
    while True:
        try:
            if os.waitpid(-1, os.WNOHANG)[0] == 0:
                return
        except ChildProcessError:
            return


def main():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"prctl: {os.strerror(ctypes.get_errno())}")
    command = subprocess.Popen(sys.argv[2:])
    with open(sys.argv[1], "w") as pidfile:
        pidfile.write(f"{command.pid}\n")
    command.wait()
    # A process that the command started just before its end may still be detaching itself.
    time.sleep(0.5)
    reap()
    left = [pid for pid in descendants() if command_line(pid) != "(ended)"]
    for pid in left:
        print(f"left behind: {pid} {command_line(pid)}", file=sys.stderr)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in descendants():
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        time.sleep(0.2)
        reap()
    sys.exit(1 if left else 0)


main()
