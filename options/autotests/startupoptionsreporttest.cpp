/*
 * Checks how raw entry texts become usable start-up settings and a message about the ones that
 * were not usable. Entries go into a report object in file order, its accepted values and problem
 * texts are read back, and later findings such as a failed read, a placement on no screen or an
 * unreadable picture are added through separate calls. Those findings quote the entries taken
 * earlier, so the entries have to go in first. No options file is read: keys, values, DPI and
 * failure reasons all come from the test rows. Expected texts are compared whole, so a change of
 * wording in the report has to be made here too.
 */
#include "options/startupoptionsreport.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Entries = QList<std::pair<OptionsKey, QString>>;

// Feeds the entries one by one in list order, which stands for their order in the file; the
// repeated-key rows depend on that. A caller that doesn't care about the placement limit gets 96
// DPI.
StartupOptionsReport checked(const Entries &entries, qreal dpi = 96)
{
    StartupOptionsReport check(dpi);
    for (const auto &[key, value] : entries)
        check.take(key, value);
    return check;
}

// The %1 stays open here, and each row fills in top or left with arg().
const QString notANumber = u"the %1 position is not a number. It was skipped."_s;
const QString beyond = u"the %1 position lies beyond where a window can be placed. It was skipped."_s;

} // namespace

class StartupOptionsReportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldUseWhatItCanAndListTheRest_data();
    void shouldUseWhatItCanAndListTheRest();
    void shouldCapTheListOfProblems();
    void shouldReportAFileThatCannotBeRead();
    void shouldQuoteTheLinesOfAPlacementOnNoScreen_data();
    void shouldQuoteTheLinesOfAPlacementOnNoScreen();
    void shouldWordTheWholeReport_data();
    void shouldWordTheWholeReport();
};

void StartupOptionsReportTest::shouldUseWhatItCanAndListTheRest_data()
{
    // The values streamed into a row must have exactly the column types, in column order. That is
    // why the rows spell out qreal(96) and std::optional<float>(): a plain int or float would not
    // match.
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<std::optional<float>>("top");
    QTest::addColumn<std::optional<float>>("left");
    QTest::addColumn<QString>("picturePath");
    QTest::addColumn<QStringList>("problems");

    const auto top = OptionsKey::Top;
    const auto left = OptionsKey::Left;
    const auto picture = OptionsKey::PicturePath;
    QTest::newRow("no entries") << Entries{} << qreal(96) << std::optional<float>() << std::optional<float>()
                                << QString() << QStringList();
    // The space before sky.png must survive, as it may belong to the file name.
    QTest::newRow("all three") << Entries{{top, u"1500"_s}, {left, u"3000"_s}, {picture, u" sky.png"_s}}
                               << qreal(96) << std::optional<float>(1500) << std::optional<float>(3000)
                               << u" sky.png"_s << QStringList();
    // The last usable value of a key counts, here -435.5, which single precision holds exactly, so
    // comparing for equality is sound.
    QTest::newRow("a later entry wins")
        << Entries{{top, u"15"_s}, {top, u"-435.5"_s}} << qreal(96) << std::optional<float>(-435.5f)
        << std::optional<float>() << QString() << QStringList();
    // A skipped entry must not clear what an earlier one of the same key set: left stays 3000
    // while 2=abc is listed.
    QTest::newRow("a bad later entry keeps the good one")
        << Entries{{left, u"3000"_s}, {left, u"abc"_s}} << qreal(96) << std::optional<float>()
        << std::optional<float>(3000) << QString() << QStringList{u"2=abc: "_s + notANumber.arg(u"left")};
    // An empty value counts as not a number rather than as 0. 1e39 is a well-formed number but
    // exceeds the largest float, about 3.4e38, so it gets the other wording.
    QTest::newRow("empty and beyond single precision")
        << Entries{{top, QString()}, {left, u"1e39"_s}} << qreal(96) << std::optional<float>()
        << std::optional<float>() << QString()
        << QStringList{u"1=: "_s + notANumber.arg(u"top"), u"2=1e39: "_s + beyond.arg(u"left")};
    QTest::newRow("41 digits") << Entries{{top, QString(41, u'9')}} << qreal(96) << std::optional<float>()
                               << std::optional<float>() << QString()
                               << QStringList{u"1="_s + QString(41, u'9') + u": "_s + beyond.arg(u"top")};
    // X11 places a window up to 32767 px away: 491505 twips at 96 DPI, half as many at 192.
    QTest::newRow("the farthest place at 96 DPI")
        << Entries{{left, u"491505"_s}} << qreal(96) << std::optional<float>() << std::optional<float>(491505)
        << QString() << QStringList();
    // At 96 DPI a pixel is 1440 / 96 = 15 twips, so 491520 is 32768 px, a single pixel past the
    // limit.
    QTest::newRow("beyond it at 96 DPI")
        << Entries{{left, u"491520"_s}} << qreal(96) << std::optional<float>() << std::optional<float>()
        << QString() << QStringList{u"2=491520: "_s + beyond.arg(u"left")};
    // At 192 DPI a pixel is 7.5 twips, so 491505 twips make 65534 px. The minus sign shows that
    // the limit holds in both directions.
    QTest::newRow("the same place is beyond at 192 DPI")
        << Entries{{top, u"-491505"_s}} << qreal(192) << std::optional<float>() << std::optional<float>()
        << QString() << QStringList{u"1=-491505: "_s + beyond.arg(u"top")};
    // Of the 300 characters the problem quotes the first 200 and an ellipsis, which keeps the
    // message readable.
    const QString longValue(300, u'x');
    QTest::newRow("a long entry is cut short")
        << Entries{{top, longValue}} << qreal(96) << std::optional<float>() << std::optional<float>()
        << QString() << QStringList{u"1="_s + longValue.left(200) + u"…: "_s + notANumber.arg(u"top")};
    // The slash counts towards the length, so this path has exactly LongestPicturePath characters
    // and is still taken; the next row adds one more.
    const QString longestPath = u'/' + QString(LongestPicturePath - 1, u'p');
    QTest::newRow("the longest picture path")
        << Entries{{picture, longestPath}} << qreal(96) << std::optional<float>() << std::optional<float>()
        << longestPath << QStringList();
    QTest::newRow("a longer picture path keeps the one before")
        << Entries{{picture, u"sky.png"_s}, {picture, longestPath + u'p'}} << qreal(96)
        << std::optional<float>() << std::optional<float>() << u"sky.png"_s
        << QStringList{u"3="_s + longestPath.left(200) +
                       u"…: the picture path is 65537 characters long, more "
                       u"than the 65536 that the clock takes. It was skipped."_s};
}

void StartupOptionsReportTest::shouldUseWhatItCanAndListTheRest()
{
    // The alias is needed here: the comma inside the pair type would split the macro's argument.
    QFETCH(Entries, entries);
    QFETCH(qreal, dpi);
    QFETCH(std::optional<float>, top);
    QFETCH(std::optional<float>, left);
    QFETCH(QString, picturePath);
    QFETCH(QStringList, problems);

    const StartupOptionsReport check = checked(entries, dpi);
    // Comparing optionals tells a position that was never set from one stored as 0.
    QCOMPARE(check.top(), top);
    QCOMPARE(check.left(), left);
    QCOMPARE(check.picturePath(), picturePath);
    QCOMPARE(check.problems(), problems);
}

void StartupOptionsReportTest::shouldCapTheListOfProblems()
{
    Entries entries;
    for (int i = 0; i < 1000; ++i)
        entries.append({OptionsKey::Top, u"bad %1"_s.arg(i)});
    // A good entry after 1000 bad ones must still be used, so the cap limits the list and not the
    // reading.
    entries.append({OptionsKey::Top, u"1500"_s});
    const StartupOptionsReport check = checked(entries);
    const QStringList problems = check.problems();
    // Five problems are quoted and one line counts the rest: 1000 - 5 = 995.
    QCOMPARE(problems.size(), 6);
    QCOMPARE(problems.first(), u"1=bad 0: "_s + notANumber.arg(u"top"));
    QCOMPARE(problems.last(), u"995 more entries could not be used either."_s);
    QCOMPARE(check.top(), std::optional<float>(1500));
}

void StartupOptionsReportTest::shouldReportAFileThatCannotBeRead()
{
    StartupOptionsReport check(96);
    // The reason comes with a stop, which must be gone once it stands inside the brackets.
    check.takeReadError(u"Permission denied."_s);
    QCOMPARE(check.problems(),
             QStringList{u"The file could not be read (Permission denied). The clock starts with no stored "
                         u"settings."_s});
    QCOMPARE(check.top(), std::optional<float>());
}

void StartupOptionsReportTest::shouldQuoteTheLinesOfAPlacementOnNoScreen_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("placed");
    const auto top = OptionsKey::Top;
    const auto left = OptionsKey::Left;
    // The lines are quoted as stored, with the exponent and the leading space, so the user can
    // find them in the file.
    QTest::newRow("both stored") << Entries{{top, u"-3e4"_s}, {left, u" 1500"_s}}
                                 << u"by 1=-3e4 for its top and by 2= 1500 for its left"_s;
    QTest::newRow("a default for a skipped line")
        << Entries{{top, u"123456.7"_s}, {left, u"1234567"_s}}
        << u"by 1=123456.7 for its top and by the default for its left, 16500, because 2=1234567 was "
           u"skipped"_s;
    QTest::newRow("a default for a missing line")
        << Entries{{left, u"-90000"_s}}
        << u"by the default for its top, 0, as the file has no 1= line and by 2=-90000 for its left"_s;
}

void StartupOptionsReportTest::shouldQuoteTheLinesOfAPlacementOnNoScreen()
{
    QFETCH(Entries, entries);
    QFETCH(QString, placed);
    StartupOptionsReport check = checked(entries);
    // The fallbacks 0 and 16500 are the defaults that the expected sentences name. The call comes
    // after all entries, since the wording depends on which lines were used, skipped or absent.
    check.takeOffEveryScreen(check.top().value_or(0), check.left().value_or(16500));
    // A skipped entry has a problem of its own earlier in the list, so only the last one is
    // compared.
    QCOMPARE(check.problems().last(),
             u"The clock is placed %1. This position lies on no screen, so the clock cannot be seen. To "
             u"bring it back, delete the file or change its 1= and 2= lines."_s.arg(placed));
}

void StartupOptionsReportTest::shouldWordTheWholeReport_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<bool>("offEveryScreen");
    QTest::addColumn<QString>("pictureReason");
    QTest::addColumn<QString>("report");
    const QString offScreen = u"The clock is placed by 1=-30000 for its top and by the default for its left, "
                              u"16500, as the file has no 2= line. This position lies on no screen, so the "
                              u"clock cannot be seen. To bring it back, delete the file or change its 1= and "
                              u"2= lines."_s;
    QTest::newRow("all used") << Entries{{OptionsKey::Top, u"1500"_s}} << false << QString() << QString();
    QTest::newRow("a bad entry") << Entries{{OptionsKey::Top, u"abc"_s}} << false << QString()
                                 << u"Some settings in /opt/q/options.txt could not be used:\n\n1=abc: "_s +
                                        notANumber.arg(u"top");
    QTest::newRow("off every screen")
        << Entries{{OptionsKey::Top, u"-30000"_s}} << true << QString()
        << u"Some settings in /opt/q/options.txt could not be used:\n\n"_s + offScreen;
    QTest::newRow("a picture, in brackets without its stop")
        << Entries{{OptionsKey::PicturePath, u"/p/sky.png"_s}} << false << u"File not found."_s
        << u"Some settings in /opt/q/options.txt could not be used:\n\n3=/p/sky.png: the picture could not "
           u"be read (File not found). The clock shows no picture."_s;
    // The order is fixed: bad entries, then the placement, then the picture, whatever order the
    // keys had. The replace() works on a copy because offScreen is const and replace() changes its
    // string in place.
    QTest::newRow("every kind, in this order")
        << Entries{{OptionsKey::Top, u"-30000"_s},
                   {OptionsKey::Left, u"x"_s},
                   {OptionsKey::PicturePath, u"a"_s}}
        << true << u"Unsupported image format"_s
        << u"Some settings in /opt/q/options.txt could not be used:\n\n2=x: "_s + notANumber.arg(u"left") +
               u"\n"_s +
               QString(offScreen).replace(u"as the file has no 2= line"_s, u"because 2=x was skipped"_s) +
               u"\n3=a: the picture could not be read (Unsupported image format). The clock shows no "
               u"picture."_s;
}

void StartupOptionsReportTest::shouldWordTheWholeReport()
{
    QFETCH(Entries, entries);
    QFETCH(bool, offEveryScreen);
    QFETCH(QString, pictureReason);
    QFETCH(QString, report);
    StartupOptionsReport check = checked(entries);
    if (offEveryScreen)
        check.takeOffEveryScreen(check.top().value_or(0), check.left().value_or(16500));
    // A null reason in a row means that the picture gave no trouble, so the call is left out.
    if (!pictureReason.isNull())
        check.takeUnreadablePicture(pictureReason);
    // With no problems the report is empty, without even the heading.
    QCOMPARE(check.report(u"/opt/q/options.txt"_s), report);
}

QTEST_APPLESS_MAIN(StartupOptionsReportTest)
#include "startupoptionsreporttest.moc"
