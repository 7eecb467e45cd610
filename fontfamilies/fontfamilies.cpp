/*
 * Lists the fonts that match a pattern of the family name alone and reports whether there are any;
 * smart pointers release fontconfig's objects on each return.
 */
#include "fontfamilies.h"

#include <QString>
#include <fontconfig/fontconfig.h>
#include <memory>

bool fontconfigHasFamily(const QString &family)
{
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                          &FcPatternDestroy);
    const std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, nullptr), &FcObjectSetDestroy);
    if (!pattern || !objects)
        return false;
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    // The null configuration means the current one. Listing, unlike matching, substitutes no other
    // family.
    const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontList(nullptr, pattern.get(), objects.get()), &FcFontSetDestroy);
    return fonts && fonts->nfont > 0;
}
