#include "framegroupbox.h"

#include <QImageReader>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <qdrawutil.h>

using namespace Qt::StringLiterals;

namespace {

bool isFusion(const QStyle &style)
{
    return style.name().compare(u"fusion"_s, Qt::CaseInsensitive) == 0;
}

// Qt's own PNG reader on the frame's picture: with the format named and not guessed, no image plugin is
// asked whether it reads the file.
struct FrameReader : QImageReader
{
    FrameReader()
        : QImageReader(u":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"_s, "png")
    {
        setAutoDetectImageFormat(false);
    }
};

} // namespace

FrameGroupBox::FrameGroupBox(const QString &title, QWidget *parent)
    : QGroupBox(title, parent)
{}

void FrameGroupBox::readFrameAhead()
{
    FrameReader().canRead();
}

bool FrameGroupBox::frameRead()
{
    if (m_frame.isNull())
        m_frame = QPixmap::fromImage(FrameReader().read());
    return !m_frame.isNull();
}

void FrameGroupBox::paintEvent(QPaintEvent *event)
{
    if (!isFusion(*style()) || !frameRead()) {
        QGroupBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    // Fusion's frame: the picture stretched between its 6-pixel borders, from 3 pixels below the title's
    // line, which a box without a title or check box does not have.
    const int titleLine =
        isCheckable() || !title().isEmpty()
            ? qMax(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight), option.fontMetrics.height())
            : 0;
    const QRect frame = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    qDrawBorderPixmap(&painter, frame.adjusted(0, titleLine + 3, 0, 0), QMargins(6, 6, 6, 6), m_frame);
    option.subControls &= ~QStyle::SC_GroupBoxFrame;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}
