#pragma once

#include <QByteArray>

class QProcessEnvironment;

// The session bus address that the clock runs with, set before the toolkit starts. Without one, the bus
// libraries that Qt and its platform themes load start dbus-launch, and with it a session bus that
// outlives the program. So the address keeps the given buses but none that would be started
// ("autolaunch:"); with none left it is the user's bus in XDG_RUNTIME_DIR where there is one, else a
// socket that cannot exist. The clock needs no session bus: its time service is on the system bus.
QByteArray sessionBusAddress(const QProcessEnvironment &environment);
