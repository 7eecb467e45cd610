#pragma once

class QString;

// Which options.txt the clock uses, the one rule: the one beside the program wherever this user may
// write that folder, so a copy kept in a folder of its own keeps its settings there; else the user's
// own, in configFolder/Quorvane ($XDG_CONFIG_HOME, ~/.config by default), as for a program installed
// into /usr/bin. Returns the folder whose options.txt is used. Looks, changes nothing.
QString OptionsFolder(const QString &programFolder, const QString &configFolder);
