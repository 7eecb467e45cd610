#pragma once

class QString;

// Which options.txt the clock uses, the one rule: the one beside the program where that folder is this
// user's own and no one else may write it (no group or other write bit), so a copy kept in a folder of
// its own keeps its settings there; else the user's own, in configFolder/Quorvane ($XDG_CONFIG_HOME,
// ~/.config by default), as for a program installed into /usr/bin or kept in a shared folder. A build
// with QUORVANE_OPTIONS_BESIDE_PROGRAM off (the package's) always uses the user's own. Returns the
// folder whose options.txt is used. Looks, changes nothing.
QString OptionsFolder(const QString &programFolder, const QString &configFolder);

// The file that a picture path names, as typed or as the options.txt in optionsFolder stores it: a
// relative path counts from that folder, so it names the same picture wherever the clock was started
// (a menu entry or autostart starts it in $HOME). The empty path, no picture, stays empty.
QString PictureFile(const QString &optionsFolder, const QString &path);
