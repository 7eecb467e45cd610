#pragma once

#include "storage/startcache.h"

// The start cache in a file of the user's cache folder (storage/keyedtext.h).
class CacheFolderStartCache final : public StartCache
{
public:
    std::optional<QString> keptText(const QString &key) const override;
    // What is kept only saves time: where it cannot be kept, the reason is logged and the next start
    // works without it.
    void keepText(const QString &key, const QString &text) override;
};
