#include "optionswindowwarmup.h"

#include <QGroupBox>
#include <QImage>
#include <QLineEdit>

using namespace Qt::StringLiterals;

void warmUpOptionsWindowDrawing()
{
    const QSize size(200, 60);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QLineEdit box(u"Change Background Image: 0123456789"_s);
    box.resize(size);
    box.render(&image);
    QGroupBox frame(u"Clock Positioning"_s);
    frame.resize(size);
    frame.render(&image);
}
