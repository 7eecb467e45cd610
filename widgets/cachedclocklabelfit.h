#pragma once

#include "time/timetext.h"

#include <QFont>
#include <QLocale>
#include <QString>
#include <optional>

class QLabel;

// The clock label's fit as cached from one start to the next, since measuring it costs more than the rest
// of the window: the key it is cached under, the fit shown first (the cached one where it reads back, else
// one measured at once), and the fit worked out again once the clock shows, where measuring no longer
// delays the start. The cached fit may be out of date (fonts installed or removed since), and one measured
// as the window was made measured on the screen of its first geometry.
class CachedClockLabelFit
{
public:
    // For label, which shows the time in locale in font at its design size. The key is the one that
    // clockLabelFitKey() gives for the label where it is now.
    CachedClockLabelFit(const QLocale &locale, const QLabel &label, const QFont &font);

    const QString &key() const { return m_key; }
    // The fit to show.
    const ClockTimeFit &fit() const { return m_fit; }

    // Starts with the fit that cachedText, the text last cached under key(), holds where it reads back, else
    // with one measured now.
    void start(const std::optional<QString> &cachedText);

    // What the fit worked out again once the clock shows found: whether fit() changed, and the text to
    // cache under key() for the next start where it differs from the one cached.
    struct Refit
    {
        bool fitChanged = false;
        std::optional<QString> textToCache;
    };
    // Works the fit out on the label's own screen, unless the one measured at start was measured there.
    [[nodiscard]] Refit refitOnItsScreen();

private:
    QLocale m_locale;
    const QLabel &m_label;
    QFont m_font;
    QString m_key;
    ClockTimeFit m_fit;
    std::optional<ClockTimeFit> m_cachedFit;
};
