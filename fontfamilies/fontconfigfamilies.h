/*
 * Answers each question about a family by asking fontconfig anew, keeping nothing between calls.
 */
#pragma once

#include "fontfamilies/fontfamilies.h"
#include "fontfamilies/installedfontfamilies.h"

// The families that fontconfig lists.
class FontconfigFamilies final : public InstalledFontFamilies
{
public:
    bool hasFontFamily(const QString &family) const override { return fontconfigHasFamily(family); }
};
