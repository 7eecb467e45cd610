#pragma once

#include <QString>

// The user's folders as the XDG base-directory rules give them. Those rules ignore a relative
// $XDG_CONFIG_HOME or $XDG_CACHE_HOME, which Qt would take as it stands: each folder that the clock
// was started from would hold its own settings, key and kept text. Dropped before anything asks Qt,
// so that Qt uses ~/.config and ~/.cache instead.
void ignoreRelativeBaseFolders();

// The runtime folder for the lock of one clock per options file. A relative $XDG_RUNTIME_DIR is
// returned as it stands, for the lock to refuse, since Qt would first make that folder in the current
// folder; else Qt's runtime folder.
QString runtimeFolder();
