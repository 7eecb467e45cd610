#pragma once

class QWindow;

// Asks the window manager to keep window out of the taskbar and the pager. Qt has no call for it, and
// the window manager clears the state whenever the window is hidden, so it is set before every showing.
// Does nothing on a platform other than X11.
void setSkipTaskbar(QWindow *window);

// Asks the window manager for a title bar that holds the title alone: no control menu, no minimise,
// maximise or close button, and no resizing by the frame, through the Motif hints that window managers
// read (Qt's own for such a window still offer every function). Set after Qt has made the window and
// before it is shown. The window's own close request still reaches it. Does nothing on a platform other
// than X11.
void setTitleBarOnly(QWindow *window);
