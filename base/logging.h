#pragma once

#include <QLoggingCategory>

// Where the program falls back to a slower or plainer way (no timerfd, no X11 connection, …) it says so
// in this category. It is silent by default; QT_LOGGING_RULES="quorvane.*=true" shows it.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
