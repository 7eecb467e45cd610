#pragma once

class QString;

// Which options.txt the clock uses, the one rule: the one beside the program wherever this user may
// write that folder, so a copy kept in a folder of its own keeps its settings there; else the user's
// own, in configFolder/Quorvane ($XDG_CONFIG_HOME, ~/.config by default), as for a program installed
// into /usr/bin. Returns the folder whose options.txt is used. Looks, changes nothing.
QString OptionsFolder(const QString &programFolder, const QString &configFolder);

// The file that a picture path names, as typed or as the options.txt in optionsFolder stores it: a
// relative path counts from that folder, so it names the same picture wherever the clock was started
// (a menu entry or autostart starts it in $HOME). The empty path, no picture, stays empty.
QString PictureFile(const QString &optionsFolder, const QString &path);
