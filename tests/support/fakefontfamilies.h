#pragma once

#include "fontfamilies/installedfontfamilies.h"

#include <QFontDatabase>
#include <QStringList>

// The fonts installed, and families that the test adds.
class FakeFontFamilies final : public InstalledFontFamilies
{
public:
    bool hasFontFamily(const QString &family) const override
    {
        return moreFontFamilies.contains(family) || QFontDatabase::hasFamily(family);
    }

    // Families found besides the fonts installed.
    QStringList moreFontFamilies;
};
