/*
 * Takes a kept text that reads back as the first fit, else measures one, then settles the fit in a
 * second step, which start() must precede.
 */
#include "keptclocklabelfit.h"

#include "widgets/clocklabelfit.h"

KeptClockLabelFit::KeptClockLabelFit(const QLocale &locale, const QLabel &label, const QFont &font)
    : m_locale(locale),
      m_label(label),
      m_font(font),
      m_key(clockLabelFitKey(locale, label, font))
{}

void KeptClockLabelFit::start(const std::optional<QString> &cachedText)
{
    if (cachedText)
        m_kept = readClockTimeFitText(m_locale, m_font.pointSizeF(), *cachedText);
    m_fit = m_kept ? *m_kept : fitClockLabel(m_locale, m_label, m_font);
}

KeptClockLabelFit::Checked KeptClockLabelFit::checkOnItsScreen()
{
    // A fit measured at start, for the screen that the clock shows on, needs no second one.
    const bool measuredHere = !m_kept && clockLabelFitKey(m_locale, m_label, m_font) == m_key;
    // A fit that was read back is measured again whatever the key says, since measuredHere needs
    // m_kept empty.
    const ClockTimeFit fit = measuredHere ? m_fit : fitClockLabel(m_locale, m_label, m_font);
    Checked checked;
    checked.changed = fit != m_fit;
    m_fit = fit;
    // m_kept is not updated here, so a further check still compares with the fit read in start().
    if (fit != m_kept)
        checked.keep = clockTimeFitText(fit);
    return checked;
}
