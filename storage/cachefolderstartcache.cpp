#include "cachefolderstartcache.h"

#include "base/logging.h"
#include "storage/keyedtext.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QString keptTextPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/kept-for-start"_s;
}

} // namespace

std::optional<QString> CacheFolderStartCache::keptText(const QString &key) const
{
    return readKeyedText(keptTextPath(), key);
}

void CacheFolderStartCache::keepText(const QString &key, const QString &text)
{
    QString error;
    if (!writeKeyedText(keptTextPath(), key, text, &error))
        qCInfo(lcPlatform) << "What the start keeps for the next is not kept:" << error;
}
