#pragma once

#include <QString>
#include <chrono>

// Whether a D-Bus daemon listens and speaks at address: libdbus waits without end for a bus that takes the
// connection and never answers (a hung daemon), and QtDBus holds its own lock meanwhile. An empty text
// where the bus answered within limit, refused at once, or where the address is not a Unix socket that
// can be asked; else why not, for the user. Waits at most about limit, on the calling thread.
QString busSilence(const QString &address, std::chrono::milliseconds limit);
