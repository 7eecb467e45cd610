/*
 * Checks what the clock starts with, given the lines of its options file, a read error, the
 * screens and the answer of the picture loader. readLines() feeds the lines to a
 * StartupOptionsReport, as no real file is read here, and ClockStartup turns that into a place, a
 * picture path and a report for the user. The first test covers place, path and the report's text.
 * The second keeps the options fixed and varies the refusal, to check how it is divided between
 * the text and the details.
 */
#include "startup/clockstartup.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Needed for the columns that hold these types, as QFETCH reads them back through Qt's meta-type
// system.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(StartupScreens)

namespace {

// Both the expected picture paths and the expected report texts are built on this folder.
const QString folder = u"/home/user/.config/Quorvane"_s;
// The clock's window: 3750 by 3000 twips at 96 dots per inch.
const QSize windowSize(250, 200);

// What StartupOptionsReport takes of each line "1=…", "2=…" or "3=…" of options.txt.
StartupOptionsReport readLines(qreal logicalDpi, const QStringList &lines, const QString &readError)
{
    // The dots per inch are needed while the lines are taken, as the same number of twips can be a
    // usable position at one density and lie too far out at another.
    StartupOptionsReport read(logicalDpi);
    // The key is the single digit before the equals sign and the value is all that follows it:
    // "3=sky.png" gives key 3 and "sky.png". A key of two digits would be split wrongly.
    for (const QString &line : lines)
        read.take(OptionsKey(line.left(1).toInt()), line.mid(2));
    // An empty readError stands for a file that was read without trouble.
    if (!readError.isEmpty())
        read.takeReadError(readError);
    return read;
}

} // namespace

class ClockStartupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldStartFromTheOptionsAndTheScreens_data();
    void shouldStartFromTheOptionsAndTheScreens();
    void shouldKeepTheDecodersWordsForTheDetails_data();
    void shouldKeepTheDecodersWordsForTheDetails();
};

void ClockStartupTest::shouldStartFromTheOptionsAndTheScreens_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<StartupScreens>("screens");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("readError");
    QTest::addColumn<std::optional<QString>>("pictureRefusal");
    QTest::addColumn<QPoint>("position");
    // Holds left as x and top as y, the reverse of the order of the lines, where 1= is the top and
    // 2= the left.
    QTest::addColumn<QPointF>("twips");
    QTest::addColumn<bool>("canBeSeen");
    QTest::addColumn<QString>("picturePath");
    QTest::addColumn<QString>("report");

    const ScreenArea screen{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
    const StartupScreens one{screen, {screen}};
    // A second screen to the right of the primary one.
    const ScreenArea right{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)};
    const StartupScreens two{screen, {screen, right}};
    // An absent refusal means that the picture was not refused.
    const std::optional<QString> loaded;
    // Opens each report that has something to say; where nothing went wrong, the expected text is
    // empty, without this heading.
    const QString some = u"Some settings in /home/user/.config/Quorvane/options.txt could not be used:\n\n"_s;

    // A relative picture name is looked up in the program's folder; the row on the second screen
    // shows that an absolute path stays as it is.
    QTest::newRow("stored place and picture")
        << qreal(96) << one << QStringList{u"1=1500"_s, u"2=3000"_s, u"3=sky.png"_s} << QString() << loaded
        << QPoint(200, 100) << QPointF(3000, 1500) << true << folder + u"/sky.png"_s << QString();
    // The left is 1920 - 250 = 1670 pixels, which at 15 twips a pixel is 25050.
    QTest::newRow("no file: the primary's top right, no picture")
        << qreal(96) << one << QStringList() << QString() << loaded << QPoint(1670, 0) << QPointF(25050, 0)
        << true << QString() << QString();
    // The window is 500 by 400 pixels here and a pixel is 7.5 twips, so 3000 and 1500 twips give
    // 400 and 200.
    QTest::newRow("twice the dots per inch")
        << qreal(192) << one << QStringList{u"1=1500"_s, u"2=3000"_s} << QString() << loaded
        << QPoint(400, 200) << QPointF(3000, 1500) << true << QString() << QString();
    QTest::newRow("on the second screen")
        << qreal(96) << two << QStringList{u"1=0"_s, u"2=30000"_s, u"3=/pictures/sky.png"_s} << QString()
        << loaded << QPoint(2000, 0) << QPointF(30000, 0) << true << u"/pictures/sky.png"_s << QString();
    // position stays where the file puts it, at -30000 / 15 = -2000, though no screen shows it.
    // The report quotes both lines, so that the user can find them.
    QTest::newRow("on no screen")
        << qreal(96) << one << QStringList{u"1=-30000"_s, u"2=-30000"_s} << QString() << loaded
        << QPoint(-2000, -2000) << QPointF(-30000, -30000) << false << QString()
        << some + u"The clock is placed by 1=-30000 for its top and by 2=-30000 for its left. This position "
                  u"lies on no screen, so the clock cannot be seen. To bring it back, delete the file or "
                  u"change its 1= and 2= lines."_s;
    // The default left comes from the primary screen, not from the one further right, and the
    // report names the value used, since the file has no line for it.
    QTest::newRow("on no screen, at a default left")
        << qreal(96) << two << QStringList{u"1=-30000"_s} << QString() << loaded << QPoint(1670, -2000)
        << QPointF(25050, -30000) << false << QString()
        << some + u"The clock is placed by 1=-30000 for its top and by the default for its left, 25050, as "
                  u"the file has no 2= line. This position lies on no screen, so the clock cannot be seen. "
                  u"To bring it back, delete the file or change its 1= and 2= lines."_s;
    // 300000 twips are 40000 pixels at 7.5 twips a pixel. The refused top falls back to the
    // default 0, while the left from the same file is kept.
    QTest::newRow("beyond where a window can be placed at these dots per inch")
        << qreal(192) << one << QStringList{u"1=300000"_s, u"2=3000"_s} << QString() << loaded
        << QPoint(400, 0) << QPointF(3000, 0) << true << QString()
        << some + u"1=300000: the top position lies beyond where a window can be placed. It was skipped."_s;
    // The refusal loses its full stop inside the parentheses. The stored place still holds, and
    // picturePath() still names the refused file.
    QTest::newRow("picture refused")
        << qreal(96) << one << QStringList{u"1=1500"_s, u"2=3000"_s, u"3=sky.png"_s} << QString()
        << std::optional<QString>(u"Unsupported image format."_s) << QPoint(200, 100) << QPointF(3000, 1500)
        << true << folder + u"/sky.png"_s
        << some + u"3=sky.png: the picture could not be read (Unsupported image format). The clock shows no "
                  u"picture."_s;
    // With an empty list of screens even the default position cannot be seen, though the primary
    // screen still supplies it. Two problems make two paragraphs, the read error first.
    QTest::newRow("file unreadable, and on no screen for the screens' sake")
        << qreal(96) << StartupScreens{screen, {}} << QStringList() << u"Permission denied"_s << loaded
        << QPoint(1670, 0) << QPointF(25050, 0) << false << QString()
        << some +
               u"The file could not be read (Permission denied). The clock starts with no stored "
               u"settings.\nThe clock is placed by the default for its top, 0, as the file has no 1= line "
               u"and by the default for its left, 25050, as the file has no 2= line. This position lies on "
               u"no screen, so the clock cannot be seen. To bring it back, delete the file or change its "
               u"1= and 2= lines."_s;
}

void ClockStartupTest::shouldStartFromTheOptionsAndTheScreens()
{
    QFETCH(qreal, dpi);
    QFETCH(StartupScreens, screens);
    QFETCH(QStringList, lines);
    QFETCH(QString, readError);
    QFETCH(std::optional<QString>, pictureRefusal);
    QFETCH(QPoint, position);
    QFETCH(QPointF, twips);
    QFETCH(bool, canBeSeen);
    QFETCH(QString, picturePath);
    QFETCH(QString, report);

    // Scales the window with the density, so that it keeps its 3750 by 3000 twips: at 192 dots per
    // inch it is 500 by 400 pixels.
    const QSize size = windowSize * (dpi / 96);
    const ClockStartup startup(readLines(dpi, lines, readError), folder, size, screens);

    QCOMPARE(startup.place().position, position);
    QCOMPARE(QPointF(startup.place().left, startup.place().top), twips);
    QCOMPARE(startup.place().canBeSeen, canBeSeen);
    QCOMPARE(startup.picturePath(), picturePath);
    QCOMPARE(startup.report(pictureRefusal).text, report);
    // None of the refusals in these rows quotes the decoder, so there is nothing to put under the
    // details.
    QCOMPARE(startup.report(pictureRefusal).details, QString());
}

void ClockStartupTest::shouldKeepTheDecodersWordsForTheDetails_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("details");
    // The refusal is divided before "The picture's decoder said:". The reason loses its full stop,
    // and the details keep the introduction and the quotation marks.
    QTest::newRow("the reader's words")
        << u"The file is not a picture that can be read. The picture's decoder said: “Unable to read image "
           u"data”"_s
        << u"The file is not a picture that can be read"_s
        << u"The picture's decoder said: “Unable to read image data”"_s;
    // As the decoder process passes them on: escaped, the markup as it stands.
    QTest::newRow("markup and control characters")
        << u"The file is not a picture that can be read. The picture's decoder said: “<img src=/dev/zero>"
           u"\\x1b]2;owned\\x07 \\u202e”"_s
        << u"The file is not a picture that can be read"_s
        << u"The picture's decoder said: “<img src=/dev/zero>\\x1b]2;owned\\x07 \\u202e”"_s;
    // The reason itself begins with "The picture's decoder", so those words alone must not be
    // taken for the start of the quotation.
    QTest::newRow("the call that was stopped")
        << u"The picture's decoder tried a system call that it may not make, and was stopped. The picture's "
           u"decoder said: “the call was openat”"_s
        << u"The picture's decoder tried a system call that it may not make, and was stopped"_s
        << u"The picture's decoder said: “the call was openat”"_s;
    // Without a quotation the whole refusal, less its full stop, is the reason, and the details
    // stay empty.
    QTest::newRow("no words") << u"Reading the picture took longer than 1500 ms."_s
                              << u"Reading the picture took longer than 1500 ms"_s << QString();
}

// The start-up box is the one that "Set" shows: the decoder's reason in the text, its child's words only
// under "Show Details...", marked as the decoder's.
void ClockStartupTest::shouldKeepTheDecodersWordsForTheDetails()
{
    QFETCH(QString, refusal);
    QFETCH(QString, reason);
    QFETCH(QString, details);
    const ScreenArea screen{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
    // Position and picture name are usable and the screen shows the clock, so the refusal is the
    // one problem in the report.
    const ClockStartup startup(readLines(96, {u"1=1500"_s, u"2=3000"_s, u"3=sky.png"_s}, QString()), folder,
                               windowSize, {screen, {screen}});
    const StartupReport report = startup.report(refusal);
    // Folder and reason go in by one call of arg(), so a percent sign in either would not be taken
    // for a place marker.
    QCOMPARE(report.text,
             u"Some settings in %1/options.txt could not be used:\n\n3=sky.png: the picture could "
             u"not be read (%2). The clock shows no picture."_s.arg(folder, reason));
    QCOMPARE(report.details, details);
}

// Runs without a GUI application, which suffices because the screens are plain values.
QTEST_GUILESS_MAIN(ClockStartupTest)
#include "clockstartuptest.moc"
