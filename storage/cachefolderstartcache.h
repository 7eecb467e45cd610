#pragma once

#include "storage/startcache.h"

// The start cache in a file of the user's cache folder (storage/keyedcachefile.h).
class CacheFolderStartCache final : public StartCache
{
public:
    std::optional<QString> cachedText(const QString &key) const override;
    // What is kept only saves time: where it cannot be kept, the reason is logged and the next start
    // works without it.
    void cacheText(const QString &key, const QString &text) override;
};
