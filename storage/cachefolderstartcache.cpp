/*
 * Hands the start's texts to the keyed cache file kept-for-start in the user's cache folder, whose
 * path is worked out anew on each call; as that file holds a single key, a text kept under another
 * key replaces the last one.
 */
#include "cachefolderstartcache.h"

#include "base/logging.h"
#include "storage/keyedcachefile.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QString startCacheFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/kept-for-start"_s;
}

} // namespace

std::optional<QString> CacheFolderStartCache::cachedText(const QString &key) const
{
    return readKeyedCacheFile(startCacheFilePath(), key);
}

void CacheFolderStartCache::cacheText(const QString &key, const QString &text)
{
    QString error;
    if (!writeKeyedCacheFile(startCacheFilePath(), key, text, &error))
        qCInfo(lcPlatform) << "What the start keeps for the next is not kept:" << error;
}
