#include "optionswindowwarmup.h"

#include "menu/framegroupbox.h"
#include "time/timetext.h"

#include <QDate>
#include <QImage>
#include <QLineEdit>
#include <QLocale>

using namespace Qt::StringLiterals;

void warmUpOptionsWindow()
{
    QLineEdit box(u"Change Background Image: 0123456789"_s);
    box.resize(200, 30);
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    box.render(&image);
    // Their texts are thrown away: the window words them again as it opens, for the locale of then.
    const QLocale locale;
    timeTextExamples(locale);
    dateText(locale, QDate(2026, 12, 24));
    FrameGroupBox::readFrameAhead();
}
