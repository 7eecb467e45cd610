#pragma once

#include "storage/startcache.h"

#include <QHash>

// A start cache in memory, which counts what it kept.
class FakeStartCache final : public StartCache
{
public:
    std::optional<QString> cachedText(const QString &key) const override
    {
        const auto found = kept.constFind(key);
        return found == kept.cend() ? std::nullopt : std::optional(*found);
    }
    void cacheText(const QString &key, const QString &text) override
    {
        kept.insert(key, text);
        ++keeps;
    }

    // What the clock kept for its next start, by key, and how many times it kept something.
    QHash<QString, QString> kept;
    int keeps = 0;
};
