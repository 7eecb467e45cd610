#pragma once

class QWindow;

// Asks the window manager to keep window out of the taskbar and the pager. Qt has no call for it, and
// the window manager clears the state whenever the window is hidden, so it is set before every showing.
// Does nothing on a platform other than X11.
void setSkipTaskbar(QWindow *window);
