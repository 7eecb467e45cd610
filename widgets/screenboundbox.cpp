#include "screenboundbox.h"

#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

// The box's label wraps only between words: a long run without a blank, such as a path or a service's
// error, gets a break opportunity every so many characters, or it would widen the box past the screen.
constexpr qsizetype longestUnbrokenRun = 40;
// More than any screen shows, so that measuring a huge text costs little.
constexpr qsizetype longestMeasuredText = 20'000;

QString wrappable(const QString &text)
{
    QString wrapped;
    wrapped.reserve(text.size() + text.size() / longestUnbrokenRun);
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longestUnbrokenRun && !c.isLowSurrogate()) {
            wrapped += QChar(0x200B);
            run = 1;
        }
        wrapped += c;
    }
    return wrapped;
}

} // namespace

ScreenBoundBox::ScreenBoundBox(const QString &text, const QString &details, QWidget *parent,
                               QMessageBox::StandardButtons buttons)
    : QMessageBox(QMessageBox::NoIcon, u"Quorvane"_s, QString(), buttons, parent),
      m_text(text),
      m_details(details)
{
    // The details are always plain text.
    setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        setDetailedText(details);
    if (text.size() > longestMeasuredText) {
        setDetailedText(allOf());
        setText(beginning(longestMeasuredText));
    } else {
        setText(wrappable(text));
    }
}

void ScreenBoundBox::showEvent(QShowEvent *event)
{
    // The box has sized itself to its text here, before it is mapped.
    QMessageBox::showEvent(event);
    if (fits())
        return;
    setDetailedText(allOf());
    qsizetype shortest = 0;
    qsizetype longest = std::min(m_text.size(), longestMeasuredText);
    while (shortest + 1 < longest) {
        const qsizetype middle = shortest + (longest - shortest) / 2;
        setText(beginning(middle));
        (fits() ? shortest : longest) = middle;
    }
    setText(beginning(shortest));
    adjustPosition(parentWidget());
}

bool ScreenBoundBox::fits() const
{
    // The window manager's frame, as the style draws a title bar, and the details once opened.
    int height = this->height() + style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    if (const auto *details = findChild<QTextEdit *>(); details && !details->parentWidget()->isVisible())
        height += details->parentWidget()->sizeHint().height() + layout()->spacing();
    return height <= screen()->availableGeometry().height();
}

QString ScreenBoundBox::allOf() const
{
    return m_details.isEmpty() ? m_text : m_text + u"\n\n"_s + m_details;
}

QString ScreenBoundBox::beginning(qsizetype length) const
{
    if (length > 0 && m_text.at(length - 1).isHighSurrogate())
        --length;
    return wrappable(m_text.left(length)) + u'…';
}
