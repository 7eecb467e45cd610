#include "menu/framegroupbox.h"

#include "app/frmclock.h"
#include "openmenu.h"
#include "windowfakes.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Whether one of Qt's image plugins has been loaded into this process.
bool imagePluginLoaded()
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("no /proc/self/maps");
    return maps.readAll().contains("/imageformats/");
}

QImage drawn(QGroupBox &box)
{
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x80, 0x80, 0x80));
    box.render(&image);
    return image;
}

// The options window's frame, with its title, grey and size, or a box that differs from it in one way.
struct Box
{
    QString title = u"Clock Positioning"_s;
    bool checkable = false;
    int pointSize = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool enabled = true;
    QSize size{370, 354};

    void apply(QGroupBox &box) const
    {
        box.setTitle(title);
        box.setCheckable(checkable);
        if (pointSize > 0) {
            QFont font = box.font();
            font.setPointSize(pointSize);
            box.setFont(font);
        }
        box.setLayoutDirection(direction);
        box.setEnabled(enabled);
        box.resize(size);
    }
};

} // namespace

Q_DECLARE_METATYPE(Box)

class FrameGroupBoxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // First: the tests after it let Qt load its image plugins, as Fusion does for a plain QGroupBox.
    void shouldOpenTheOptionsWindowWithoutLoadingAnImagePlugin();
    void shouldDrawWhatFusionDraws_data();
    void shouldDrawWhatFusionDraws();
    void shouldDrawWhatAnotherStyleDraws();
};

void FrameGroupBoxTest::initTestCase()
{
    // The style of a desktop without a platform theme, as under the bare X server of the end-to-end tests.
    QApplication::setStyle(u"Fusion"_s);
}

void FrameGroupBoxTest::shouldOpenTheOptionsWindowWithoutLoadingAnImagePlugin()
{
    QVERIFY(!imagePluginLoaded());
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));
    QTest::mousePress(clock.windowHandle(), Qt::RightButton, {}, QPoint(150, 30));
    QTest::mouseRelease(clock.windowHandle(), Qt::RightButton, {}, QPoint(150, 30));
    frmMenu *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QImage window = menu->grab().toImage();
    // The frame is there: its lines are darker than the window's grey around them.
    auto *frame = menu->findChild<QGroupBox *>(u"framePosition"_s);
    const QPoint bottomLine = frame->geometry().bottomLeft() + QPoint(frame->width() / 2, 0);
    QVERIFY(qGray(window.pixel(bottomLine)) < qGray(window.pixel(bottomLine + QPoint(0, 3))));
    QVERIFY(!imagePluginLoaded());
}

void FrameGroupBoxTest::shouldDrawWhatFusionDraws_data()
{
    QTest::addColumn<Box>("box");
    QTest::newRow("the options window's") << Box{};
    QTest::newRow("without a title") << Box{.title = QString()};
    QTest::newRow("with a check box") << Box{.checkable = true};
    QTest::newRow("with a check box and no title") << Box{.title = QString(), .checkable = true};
    QTest::newRow("in a large font") << Box{.pointSize = 24};
    QTest::newRow("in a small font") << Box{.pointSize = 6};
    QTest::newRow("right to left") << Box{.title = u"מיקום השעון"_s, .direction = Qt::RightToLeft};
    QTest::newRow("disabled") << Box{.enabled = false};
    QTest::newRow("smaller than its borders") << Box{.size = QSize(10, 8)};
}

void FrameGroupBoxTest::shouldDrawWhatFusionDraws()
{
    QFETCH(Box, box);
    FrameGroupBox ours(QString(), nullptr);
    QGroupBox fusions;
    box.apply(ours);
    box.apply(fusions);
    QCOMPARE(drawn(ours), drawn(fusions));
}

void FrameGroupBoxTest::shouldDrawWhatAnotherStyleDraws()
{
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(u"Windows"_s));
    QVERIFY(windows);
    FrameGroupBox ours(QString(), nullptr);
    QGroupBox plain;
    for (QGroupBox *box : {static_cast<QGroupBox *>(&ours), &plain}) {
        Box().apply(*box);
        box->setStyle(windows.get());
    }
    const QImage drawnInWindowsStyle = drawn(ours);
    QCOMPARE(drawnInWindowsStyle, drawn(plain));
    // Not Fusion's frame, which another style would have shown in its place.
    ours.setStyle(nullptr);
    QVERIFY(drawn(ours) != drawnInWindowsStyle);
}

QTEST_MAIN(FrameGroupBoxTest)
#include "framegroupboxtest.moc"
