"""Reads a program's windows the way a screen reader does, over the accessibility bus (AT-SPI).

    atspi.py tree PID    one line for each accessible object of the program PID, depth first:
                         DEPTH<TAB>ROLE<TAB>NAME<TAB>DESCRIPTION<TAB>STATES, with a new line in a text
                         written as \\n and the states as a comma-separated list; fails when the program
                         is not on the bus
    atspi.py names PID SECONDS
                         listens for SECONDS to the changes of accessible names that the program PID
                         sends, and prints how many came, then one line for each: ROLE<TAB>NAME
"""
import sys

import pyatspi


def text(value):
    return (value or "").replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def walk(accessible, depth):
    states = ",".join(sorted(pyatspi.stateToString(s) for s in accessible.getState().getStates()))
    print(f"{depth}\t{accessible.getRoleName()}\t{text(accessible.name)}\t{text(accessible.description)}\t{states}")
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1)


def count_names(pid, seconds):
    from gi.repository import GLib

    seen = []

    def heard(event):
        # An object that has gone since cannot be asked; its change counts all the same.
        try:
            if event.source.get_process_id() != pid:
                return
            seen.append(f"{event.source.getRoleName()}\t{text(event.source.name)}")
        except GLib.Error:
            seen.append("gone\t")

    pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name")
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() and False)
    pyatspi.Registry.start()
    print(len(seen))
    for line in seen:
        print(line)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "names":
        count_names(int(sys.argv[2]), float(sys.argv[3]))
        return
    if len(sys.argv) != 3 or sys.argv[1] != "tree":
        sys.exit(__doc__)
    pid = int(sys.argv[2])
    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.get_process_id() == pid:
            walk(application, 0)
            return
    sys.exit(f"no program with PID {pid} is on the accessibility bus")


main()
