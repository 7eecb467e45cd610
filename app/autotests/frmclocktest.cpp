/*
 * Runs the clock window on WindowFakes, which supply the options folder, the time, the message
 * boxes, the start cache and the font list. The tests write options.txt before they construct
 * frmClock, because the position is already settled then, while reports and the keeping of a fit
 * follow the showing and are waited for. Time moves by setting fakes.clock.now and then waiting
 * for a tick or emitting clockSet for an immediate refresh. Tests that change the default locale
 * rely on cleanup to restore it.
 */
#include "app/frmclock.h"

#include "testfiles.h"
#include "testpictures.h"
#include "time/timetext.h"
#include "time/wallclocktimer.h"
#include "windowfakes.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QRawFont>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace {

// Whether some font installed here has every letter of text. Where none has, the text shows as boxes at
// any size, and fitting it means nothing.
bool everyLetterHasAFont(const QString &text)
{
    // Gathered once and kept, since the locale test asks for up to six texts in each locale and
    // loading every family each time would be slow.
    static const QList<QRawFont> fonts = [] {
        QList<QRawFont> fonts;
        for (const QString &family : QFontDatabase::families()) {
            if (const QRawFont font = QRawFont::fromFont(QFont(family)); font.isValid())
                fonts << font;
        }
        return fonts;
    }();
    // Whole code points, so that a letter outside the basic plane is looked up as one character
    // and not as two surrogates.
    const auto letters = text.toUcs4();
    return std::all_of(letters.cbegin(), letters.cend(), [](char32_t letter) {
        // Spaces and format characters such as direction marks leave no ink, so no font needs to
        // have them.
        return QChar::isSpace(letter) || QChar::category(letter) == QChar::Other_Format ||
               std::any_of(fonts.cbegin(), fonts.cend(),
                           [letter](const QRawFont &font) { return font.supportsCharacter(letter); });
    });
}

const QColor grey(0x80, 0x80, 0x80);

// The top right corner of the screen's available area, for a window of 250 by 200. Where that area
// is 800 wide and starts at 0, its right edge is 799 and the left comes to 799 - 249 = 550.
QPoint initialPlacement()
{
    QRect placement(0, 0, 250, 200);
    placement.moveTopRight(QGuiApplication::primaryScreen()->availableGeometry().topRight());
    return placement.topLeft();
}

} // namespace

class FrmClockTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldOpenGreyAtTheInitialPlacementWithoutAFile();
    void shouldTakeThePositionFromTheFile_data();
    void shouldTakeThePositionFromTheFile();
    void shouldDrawThePictureFromTheTopLeftCorner();
    void shouldFindARelativePictureFromTheOptionsFolderWhereverStarted();
    void shouldRefreshTheTimeAtTheNextTick();
    void shouldRefreshAtOnceWhenTheSystemClockIsSet();
    void shouldSkipAndReportBadEntries_data();
    void shouldSkipAndReportBadEntries();
    void shouldReportOnlyOnceItHasPainted();
    void shouldLayOutInTwips();
    void shouldKnowTheSizeItShowsBeforeItIsMade();
    void shouldStartWithTheKeptFitAndKeepItAnewOnceShown();
    void shouldAskForAuraOnlyWhereItIsInstalled();
    void shouldShowTheWholeTimeInEveryLocale_data();
    void shouldShowTheWholeTimeInEveryLocale();
    void cleanup();

private:
    // Taken when the test object is made, before a test has changed the default.
    const QLocale m_defaultLocale;
};

// Qt Test runs this after each test function and each data row, also after a failed one, so a
// changed locale does not reach the next.
void FrmClockTest::cleanup()
{
    QLocale::setDefault(m_defaultLocale);
}

void FrmClockTest::shouldOpenGreyAtTheInitialPlacementWithoutAFile()
{
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));

    QCOMPARE(clock.size(), QSize(250, 200));
    QCOMPARE(clock.pos(), initialPlacement());
    QCOMPARE(clock.findChild<QLabel *>(u"lblTime"_s)->text(), u"14:05:09"_s);
    // The window keeps its name; its label answers screen readers with the time.
    QCOMPARE(QAccessible::queryAccessibleInterface(&clock)->text(QAccessible::Name), u"Quorvane"_s);
    const QImage shown = clock.grab().toImage();
    QCOMPARE(shown.pixelColor(0, 0), grey);
    // Column 249 is the last of the 250, so the grey reaches the right edge.
    QCOMPARE(shown.pixelColor(249, 10), grey);
    QVERIFY(clock.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!(clock.windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(fakes.boxes.messages.isEmpty());
    // Starting and showing the clock does not create the options file.
    QVERIFY(!QFile::exists(dir.filePath(u"options.txt"_s)));
}

void FrmClockTest::shouldTakeThePositionFromTheFile_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("top and left") << QByteArray("1=1500\r\n2=3000\r\n3=\r\n") << QPoint(200, 100);
    QTest::newRow("last repeated key wins") << QByteArray("1=15\r\n2=3000\r\n1=1500\r\n") << QPoint(200, 100);
    // A position off the screen is still obeyed: -435 / 15 = -29 and 300000 / 15 = 20000.
    QTest::newRow("negative and off the screen")
        << QByteArray("1=-435\r\n2=300000\r\n") << QPoint(20000, -29);
    // Rounded to the nearest pixel: 1507 / 15 = 100.47 gives 100 and 3008 / 15 = 200.53 gives 201.
    // Cutting off the fraction would give 200 for the left.
    QTest::newRow("fraction of a pixel") << QByteArray("1=1507\r\n2=3008\r\n") << QPoint(201, 100);
}

void FrmClockTest::shouldTakeThePositionFromTheFile()
{
    QFETCH(QByteArray, options);
    QFETCH(QPoint, position);
    QTemporaryDir dir;
    writeOptions(dir, options);
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    // Compared without showing the window: the constructor has placed it already.
    QCOMPARE(clock.pos(), position);
    QVERIFY(fakes.boxes.messages.isEmpty());
}

void FrmClockTest::shouldDrawThePictureFromTheTopLeftCorner()
{
    QTemporaryDir dir;
    const QString small = pictureFile(dir, u"small.png"_s, QSize(100, 50), Qt::red);
    writeOptions(dir, "3=" + small.toUtf8() + "\r\n");
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));

    const QImage shown = clock.grab().toImage();
    QCOMPARE(shown.pixelColor(0, 0), QColor(Qt::red));
    // The last pixel of a picture of 100 by 50. The next column and the next row are grey, so the
    // picture is neither stretched nor repeated.
    QCOMPARE(shown.pixelColor(99, 49), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(100, 49), grey);
    QCOMPARE(shown.pixelColor(99, 50), grey);
    QCOMPARE(shown.pixelColor(249, 199), grey);
    QCOMPARE(clock.pos(), initialPlacement());
}

// A menu entry or autostart starts the clock in $HOME, or anywhere.
void FrmClockTest::shouldFindARelativePictureFromTheOptionsFolderWhereverStarted()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"pics"_s));
    pictureFile(dir, u"pics/small.png"_s, QSize(100, 50), Qt::red);
    writeOptions(dir, "3=pics/small.png\r\n");
    const QString startedIn = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back even where a check below
    // returns early.
    const auto back = qScopeGuard([&startedIn] { QDir::setCurrent(startedIn); });
    QVERIFY(QDir::setCurrent(u"/"_s));
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));

    QCOMPARE(clock.grab().toImage().pixelColor(99, 49), QColor(Qt::red));
    QVERIFY(fakes.boxes.messages.isEmpty());
    // The path stays relative in the file; finding the picture does not rewrite it as an absolute
    // one.
    QCOMPARE(readOptions(dir), "3=pics/small.png\r\n");
}

void FrmClockTest::shouldRefreshTheTimeAtTheNextTick()
{
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    auto *label = clock.findChild<QLabel *>(u"lblTime"_s);
    QCOMPARE(label->text(), u"14:05:09"_s);

    // The ticks come as the wall clock's seconds turn, so at most a second from now.
    fakes.clock.now = fakes.clock.now.addSecs(1);
    // The tick is due within a second; the longer limit is for a busy machine and costs nothing
    // when the tick is on time.
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), u"14:05:10"_s, 5000);
    // A jump of date and time, not one second more: the tick must read the clock anew, not count
    // up from the text shown.
    fakes.clock.now = QDateTime(QDate(2026, 12, 22), QTime(7, 30));
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), u"07:30:00"_s, 5000);
}

void FrmClockTest::shouldRefreshAtOnceWhenTheSystemClockIsSet()
{
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    auto *label = clock.findChild<QLabel *>(u"lblTime"_s);
    auto *wallClock = clock.findChild<WallClockTimer *>(u"wallClock"_s);
    // The timer is found by its object name; without this check a changed name would end in a null
    // pointer below.
    QVERIFY(wallClock);

    fakes.clock.now = QDateTime(QDate(2026, 12, 22), QTime(7, 30, 0, 250));
    // Emitted by hand, as no test can set the system's clock. The label is compared with no wait,
    // so the refresh has to happen within the signal. The 250 ms do not show in the text.
    Q_EMIT wallClock->clockSet();
    QCOMPARE(label->text(), u"07:30:00"_s);
    // And the ticks go on from there.
    fakes.clock.now = fakes.clock.now.addSecs(1);
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), u"07:30:01"_s, 5000);
}

void FrmClockTest::shouldSkipAndReportBadEntries_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QPoint>("position");
    const QPoint initial = initialPlacement();
    QTest::newRow("top that is no number") << QByteArray("1=abc\r\n") << u"1=abc"_s << initial;
    QTest::newRow("empty left") << QByteArray("2=\r\n") << u"2=:"_s << initial;
    // The largest single-precision number is about 3.4e38, so this one is a number and yet out of
    // range.
    QTest::newRow("beyond single precision") << QByteArray("1=1e39\r\n") << u"1=1e39"_s << initial;
    // 9999999 / 15 is over 666666 pixels. The 300000 of the row for a clock off the screen is
    // still accepted, so being off the screen is not by itself a reason to skip a value.
    QTest::newRow("beyond where a window goes") << QByteArray("2=9999999\r\n") << u"2=9999999"_s << initial;
    // The bad line is reported and the good one after it still counts: 1500 / 15 = 100 for the
    // top, with the left at its default.
    QTest::newRow("bad entry then a good one")
        << QByteArray("1=abc\r\n1=1500\r\n") << u"1=abc"_s << QPoint(initial.x(), 100);
    // A picture that fails does not cost the clock its position.
    QTest::newRow("missing picture") << QByteArray("1=1500\r\n2=3000\r\n3=/nonexistent/sky.jpg\r\n")
                                     << u"3=/nonexistent/sky.jpg"_s << QPoint(200, 100);
    QTest::newRow("folder as picture") << QByteArray("3=/tmp\r\n") << u"3=/tmp"_s << initial;
    // Off every screen: the report quotes the lines that place the clock and names a default as such.
    const QString offScreen =
        u"The clock is placed %1 and %2. This position lies on no screen, so the clock "
        u"cannot be seen. To bring it back, delete the file or change its 1= and 2= lines."_s;
    // The default is a pixel position, and the report gives it in the file's unit: a left of 550
    // reads as 550 * 15 = 8250.
    const QString defaultLeft = u"by the default for its left, %1, "_s.arg(initial.x() * 15);
    QTest::newRow("off every screen")
        << QByteArray("1=-435\r\n2=300000\r\n")
        << offScreen.arg(u"by 1=-435 for its top"_s, u"by 2=300000 for its left"_s) << QPoint(20000, -29);
    // The top is accepted, 123456.7 / 15 = 8230.4, so 8230, while the left is beyond the range and
    // gives way to the default. The report has to explain both.
    QTest::newRow("off every screen, a fraction and a skipped left")
        << QByteArray("1=123456.7\r\n2=1234567\r\n")
        << offScreen.arg(u"by 1=123456.7 for its top"_s, defaultLeft + u"because 2=1234567 was skipped"_s)
        << QPoint(initial.x(), 8230);
    // The report quotes the exponent and the blank as they stand, though they are read as -30000 /
    // 15 = -2000 and 1500 / 15 = 100.
    QTest::newRow("off every screen, written as the file holds it")
        << QByteArray("1=-3e4\r\n2= 1500\r\n")
        << offScreen.arg(u"by 1=-3e4 for its top"_s, u"by 2= 1500 for its left"_s) << QPoint(100, -2000);
    QTest::newRow("off every screen, no top line")
        << QByteArray("2=-90000\r\n")
        << offScreen.arg(
               u"by the default for its top, %1, as the file has no 1= line"_s.arg(initial.y() * 15),
               u"by 2=-90000 for its left"_s)
        << QPoint(-6000, initial.y());
    // A later line that is skipped does not undo an earlier good one: the top stays at -30000 / 15
    // = -2000, and the report quotes the line that counted.
    QTest::newRow("off every screen, a later top skipped")
        << QByteArray("1=-30000\r\n1=abc\r\n")
        << offScreen.arg(u"by 1=-30000 for its top"_s, defaultLeft + u"as the file has no 2= line"_s)
        << QPoint(initial.x(), -2000);
}

void FrmClockTest::shouldSkipAndReportBadEntries()
{
    QFETCH(QByteArray, options);
    QFETCH(QString, reported);
    QFETCH(QPoint, position);
    QTemporaryDir dir;
    writeOptions(dir, options);
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));

    // Whatever there is to report comes in a single box.
    QTRY_COMPARE(fakes.boxes.messages.size(), 1);
    QVERIFY2(fakes.boxes.messages[0].contains(reported), qPrintable(fakes.boxes.messages[0]));
    QVERIFY(fakes.boxes.messages[0].contains(dir.filePath(u"options.txt"_s)));
    QCOMPARE(clock.pos(), position);
    QCOMPARE(clock.grab().toImage().pixelColor(0, 0), grey);
    // The bad lines stay in the file as they were; the clock does not correct them.
    QCOMPARE(readOptions(dir), options);

    // Reported once, not again at a later showing.
    clock.hide();
    clock.show();
    QTest::qWait(20);
    QCOMPARE(fakes.boxes.messages.size(), 1);
}

// Counts the paints of the window that it watches.
class PaintCount : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 1 for a paint and 0 for any other event.
        paints += event->type() == QEvent::Paint;
        // The event goes on to the window, which would not paint if the filter kept it.
        return false;
    }
};

// The clock shows first: the box of its report takes longer to make than the clock takes to paint.
void FrmClockTest::shouldReportOnlyOnceItHasPainted()
{
    QTemporaryDir dir;
    writeOptions(dir, "1=abc\r\n3=missing.png\r\n");
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    PaintCount count;
    clock.installEventFilter(&count);
    // Stays at -1 if no box is shown, while 0 would mean a box before the first paint; both fail
    // the check at the end.
    int paintsBeforeTheReport = -1;
    fakes.boxes.whileShown = [&] {
        paintsBeforeTheReport = count.paints;
    };
    clock.show();
    QTRY_COMPARE(fakes.boxes.messages.size(), 1);
    QCOMPARE_GT(paintsBeforeTheReport, 0);
}

void FrmClockTest::shouldLayOutInTwips()
{
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    auto *label = clock.findChild<QLabel *>(u"lblTime"_s);
    // The layout is in twips, 1440 to the inch. These are the pixels at 96 dpi, where 15 twips
    // make one.
    QCOMPARE(label->geometry(), QRect(13, 175, 81, 17));
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QCOMPARE(label->font().pointSizeF(), 9.75);
    QVERIFY(!label->autoFillBackground());
}

// The start sends the picture for that size before the window is made.
void FrmClockTest::shouldKnowTheSizeItShowsBeforeItIsMade()
{
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    const frmClock clock(fakes.capabilities(), fakes.folder);
    // The static function, which needs no window, must agree with what a window made at the same
    // resolution reports.
    QCOMPARE(frmClock::visibleSizeAt(clock.logicalDpiY()), clock.visibleSize());
    // At 144 dpi everything is 144 / 96 = 1.5 times as large: 250 becomes 375 and 200 becomes 300.
    QCOMPARE(frmClock::visibleSizeAt(144), QSize(375, 300));
}

void FrmClockTest::shouldStartWithTheKeptFitAndKeepItAnewOnceShown()
{
    const QLocale english(u"en_US"_s);
    // Set before the first clock is made, so that the format, the fit and the key are those of one
    // known locale.
    QLocale::setDefault(english);
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    const auto shownSize = [](const frmClock &clock) {
        return clock.findChild<QLabel *>(u"lblTime"_s)->font().pointSizeF();
    };

    // A first start works the fit out, and keeps it once the clock shows.
    qreal fitted = 0;
    {
        frmClock clock(fakes.capabilities(), fakes.folder);
        fitted = shownSize(clock);
        // Working the fit out does not store it yet; that is left until after the window has
        // shown, where it does not delay the start.
        QVERIFY(fakes.startCache.kept.isEmpty());
        clock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&clock));
        QTRY_COMPARE(fakes.startCache.kept.size(), 1);
    }
    // The key is taken from the cache and not spelled out, so the test does not depend on how it
    // is formed.
    const QString key = fakes.startCache.kept.keys().constFirst();
    const QString kept = fakes.startCache.kept.value(key);
    QCOMPARE(kept, clockTimeFitText({compactClockTimeFormat(english), fitted}));

    // A later one starts with what was kept, though the fonts have changed since; once it shows it has
    // the right fit again, and keeps that.
    const QString stale = clockTimeFitText({compactClockTimeFormat(english), 5});
    fakes.startCache.kept.insert(key, stale);
    {
        frmClock clock(fakes.capabilities(), fakes.folder);
        // The stale size on the label proves that the start took the kept fit instead of measuring
        // the fonts.
        QCOMPARE(shownSize(clock), 5);
        clock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&clock));
        QTRY_COMPARE(shownSize(clock), fitted);
        // Compared with no further wait: by the time the label has the right size, the cache must
        // hold the right fit too.
        QCOMPARE(fakes.startCache.kept.value(key), kept);
        const QString text = clock.findChild<QLabel *>(u"lblTime"_s)->text();
        // Changing the fit must leave the text in a form that reads back as the current time.
        QCOMPARE(readTimeText(english, text), fakes.clock.now.time());
    }

    // A start whose kept fit is right keeps nothing anew.
    {
        const int keeps = fakes.startCache.keeps;
        frmClock clock(fakes.capabilities(), fakes.folder);
        QCOMPARE(shownSize(clock), fitted);
        clock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&clock));
        // Past the check that follows the first paint.
        QTest::qWait(50);
        QCOMPARE(fakes.startCache.keeps, keeps);
    }

    // What the fit cannot give is worked out anew at once.
    for (const QString &junk : {u"99\t"_s + compactClockTimeFormat(english), u"9.25\t<b>h</b>"_s, u"x"_s}) {
        fakes.startCache.kept.insert(key, junk);
        frmClock clock(fakes.capabilities(), fakes.folder);
        // Right from the constructor on, unlike the stale but valid entry, which showed until
        // after the first paint.
        QCOMPARE(shownSize(clock), fitted);
        clock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&clock));
        QTRY_COMPARE(fakes.startCache.kept.value(key), kept);
    }
}

void FrmClockTest::shouldAskForAuraOnlyWhereItIsInstalled()
{
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    // The first half means something only on a machine without that font.
    QVERIFY(!QFontDatabase::hasFamily(u"Aura"_s));
    {
        frmClock clock(fakes.capabilities(), fakes.folder);
        QCOMPARE(clock.findChild<QLabel *>(u"lblTime"_s)->font().families(), QStringList{u"DejaVu Sans"_s});
    }
    // From here on the fake list names the font as installed, and a clock made afterwards puts it
    // first, with the usual family behind it as the fallback.
    fakes.fontFamilies.moreFontFamilies = {u"Aura"_s};
    frmClock clock(fakes.capabilities(), fakes.folder);
    QCOMPARE(clock.findChild<QLabel *>(u"lblTime"_s)->font().families(),
             (QStringList{u"Aura"_s, u"DejaVu Sans"_s}));
}

void FrmClockTest::shouldShowTheWholeTimeInEveryLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    // With no language, script or territory given, this lists every locale that Qt knows, and each
    // becomes a row.
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale &locale : locales)
        QTest::addRow("%s", qPrintable(locale.name())) << locale;
}

void FrmClockTest::shouldShowTheWholeTimeInEveryLocale()
{
    QFETCH(QLocale, locale);
    // Set before the clock is made, whose format and font size depend on the default locale.
    QLocale::setDefault(locale);
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    auto *label = clock.findChild<QLabel *>(u"lblTime"_s);
    auto *wallClock = clock.findChild<WallClockTimer *>(u"wallClock"_s);
    QCOMPARE(label->geometry(), QRect(13, 175, 81, 17));
    // The size may shrink to fit a long time but stays between 5 and the full 9.75 points, while
    // the label keeps its geometry.
    QVERIFY2(label->font().pointSizeF() >= 5 && label->font().pointSizeF() <= 9.75,
             qPrintable(QString::number(label->font().pointSizeF())));

    // Wide hours in both halves of the day, wide minutes and seconds, and one-digit hours.
    for (const QTime &time : {QTime(11, 59, 58), QTime(23, 59, 59), QTime(10, 48, 48), QTime(0, 58, 58),
                              QTime(9, 5, 9), QTime(20, 0, 0)}) {
        fakes.clock.now = QDateTime(fakes.clock.now.date(), time);
        // Refreshes the label within the call, so six times in hundreds of locales need no waiting
        // for ticks.
        Q_EMIT wallClock->clockSet();
        const QString text = label->text();
        // Reading the text back shows that no part was lost: a missing second or half of the day
        // would give another time.
        QVERIFY2(readTimeText(locale, text) == time, qPrintable(text));
        // Where no installed font has the script's letters, the text shows as boxes whatever its size.
        if (!everyLetterHasAFont(text))
            continue;
        // The text is centred on its advance; all of its ink must lie within the label.
        const QFontMetrics metrics = label->fontMetrics();
        const QRect ink = metrics.tightBoundingRect(text);
        // Ink can begin before the text's origin, in which case ink.left() is negative. With a
        // label of 81, an advance of 71 and ink from -1, it starts at (81 - 71) / 2 - 1 = 4. The
        // same sum with a text wider than the label goes below 0, which the check below catches.
        const int left = (label->width() - metrics.horizontalAdvance(text)) / 2 + ink.left();
        const QByteArray shown = u"'%1', ink %2..%3 px at %4 pt"_s.arg(text)
                                     .arg(left)
                                     .arg(left + ink.width())
                                     .arg(label->font().pointSizeF())
                                     .toUtf8();
        QVERIFY2(left >= 0 && left + ink.width() <= label->width(), shown.constData());
    }
}

QTEST_MAIN(FrmClockTest)
#include "frmclocktest.moc"
