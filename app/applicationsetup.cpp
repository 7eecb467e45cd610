#include "applicationsetup.h"

#include <QPixmapCache>

void setUpApplication()
{
    // The style caches what it draws by the palette of each widget, so every new options window added
    // its controls anew, up to the cache's 10 MB. Drawing those few small controls costs next to nothing.
    QPixmapCache::setCacheLimit(0);
}
