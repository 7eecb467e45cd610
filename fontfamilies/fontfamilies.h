#pragma once

class QString;

// Whether fontconfig lists a font of family, in any style; its own names, not the families that its rules
// put in place of others. Cheap once fontconfig has loaded its configuration (FontPreload's first part),
// and it needs no application: unlike QFontDatabase::hasFamily(), it does not wait for Qt's font database.
[[nodiscard]] bool fontconfigHasFamily(const QString &family);
