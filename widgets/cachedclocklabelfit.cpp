/*
 * Shows a cached fit at once and measures again later, while a fit measured at start is reused if
 * the label's key has not changed since construction.
 */
#include "cachedclocklabelfit.h"

#include "widgets/clocklabelfit.h"

CachedClockLabelFit::CachedClockLabelFit(const QLocale &locale, const QLabel &label, const QFont &font)
    : m_locale(locale),
      m_label(label),
      m_font(font),
      m_key(clockLabelFitKey(locale, label, font))
{}

void CachedClockLabelFit::start(const std::optional<QString> &cachedText)
{
    if (cachedText)
        m_cachedFit = readClockTimeFitText(m_locale, m_font.pointSizeF(), *cachedText);
    m_fit = m_cachedFit ? *m_cachedFit : fitClockLabel(m_locale, m_label, m_font);
}

CachedClockLabelFit::Refit CachedClockLabelFit::refitOnItsScreen()
{
    // A fit measured at start, for the screen that the clock shows on, needs no second one.
    const bool measuredHere = !m_cachedFit && clockLabelFitKey(m_locale, m_label, m_font) == m_key;
    const ClockTimeFit fit = measuredHere ? m_fit : fitClockLabel(m_locale, m_label, m_font);
    Refit refit;
    // Compared before m_fit is overwritten, or no change would ever show.
    refit.fitChanged = fit != m_fit;
    m_fit = fit;
    // An empty m_cachedFit equals no fit, so a fit measured at start always yields a text.
    if (fit != m_cachedFit)
        refit.textToCache = clockTimeFitText(fit);
    return refit;
}
