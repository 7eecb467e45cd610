#pragma once

#include <QString>
#include <optional>

// What the clock keeps from one start to the next to start sooner (the fit of its time to its label).
class StartCache
{
public:
    virtual ~StartCache() = default;

    // The text kept last, where it was kept under key, else nothing, and the clock works it out as at a
    // first start.
    [[nodiscard]] virtual std::optional<QString> cachedText(const QString &key) const = 0;
    virtual void cacheText(const QString &key, const QString &text) = 0;
};
