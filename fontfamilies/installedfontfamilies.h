#pragma once

class QString;

// Which font families the machine has, for a window that picks its font before Qt's font database has
// loaded beside the start.
class InstalledFontFamilies
{
public:
    virtual ~InstalledFontFamilies() = default;

    // Whether a font family is installed, answered without waiting for Qt's font database.
    [[nodiscard]] virtual bool hasFontFamily(const QString &family) const = 0;
};
