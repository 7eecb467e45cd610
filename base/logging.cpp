/*
 * Defines the category with warnings as its default threshold, so info messages stay silent.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "quorvane.platform", QtWarningMsg)
