#include "framegroupbox.h"

#include <QFile>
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

QImage readFrame()
{
    QFile file(u":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"_s);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&file, "png");
    // Named and not guessed, the format goes to Qt's own reader without a plugin asked.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

FrameGroupBox::FrameGroupBox(const QString &title, QWidget *parent)
    : QGroupBox(title, parent)
{}

void FrameGroupBox::readFrameAhead()
{
    readFrame();
}

bool FrameGroupBox::frameRead()
{
    if (m_frame.isNull())
        m_frame = QPixmap::fromImage(readFrame());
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
    // Fusion's frame: the picture stretched between its 6-pixel borders, from below the title's line (a box
    // without a title or check box keeps only the 3 pixels under it).
    const bool titleLine = isCheckable() || !title().isEmpty();
    const int top = (titleLine ? qMax(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight),
                                      option.fontMetrics.height())
                               : 0) +
                    3;
    const QRect frame = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    qDrawBorderPixmap(&painter, frame.adjusted(0, top, 0, 0), QMargins(6, 6, 6, 6), m_frame);
    option.subControls &= ~QStyle::SC_GroupBoxFrame;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}
