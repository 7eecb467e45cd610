/*
 * These tests call ReadOptionsFile and WriteOptionsFile on an options.txt in a fresh temporary
 * folder and compare the outcome with the expected record, bytes or error text. Raw bytes are
 * mostly put in place and read back directly, so that a mistake shared by reader and writer can't
 * hide; the round trip alone lets the two check each other. Keys 1, 2 and 3 stand for top, left
 * and picture path, and an absent field is kept apart from an empty one. Reading is tried both
 * into a record, where the last repeat of a key wins, and through an action that gets the entries
 * one by one.
 */
#include "options/optionsfile.h"

#include "privileges.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace {

// Arguments come in the order of the keys 1, 2, 3. std::nullopt means that the file has no entry
// for the key, while u""_s means an entry with nothing after its equals sign; comparisons tell the
// two apart.
OptionsRecord record(std::optional<QString> top, std::optional<QString> left, std::optional<QString> path)
{
    return OptionsRecord{std::move(top), std::move(left), std::move(path)};
}

} // namespace

// Qt Test runs the private slots in the order declared here, and runs a slot once for each row of
// the function with its name plus _data. A new test must be declared among these slots to run at
// all. Each test makes its own folder, so none relies on what another left behind.
class OptionsFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldNameTheFileInTheProgramFolder();
    void shouldWriteTheExampleByteForByte();
    void shouldReadTheHandEditedExample();
    void shouldReadEntries_data();
    void shouldReadEntries();
    void shouldReadLargeFiles_data();
    void shouldReadLargeFiles();
    void shouldRefuseAFileTooLargeForSettings();
    void shouldRefuseAnEndlessFileThatReportsNoSize();
    void shouldReadWhatIsNoPlainFileAsAbsentWithoutWaiting_data();
    void shouldReadWhatIsNoPlainFileAsAbsentWithoutWaiting();
    void shouldReadAMissingFileAsAbsentFieldsWithoutCreatingIt();
    void shouldTakeAFolderNamedLikeTheFileAsAbsent();
    void shouldHandEveryEntryToTheActionInFileOrder();
    void shouldStopReadingAtTheActionsError();
    void shouldRoundTrip_data();
    void shouldRoundTrip();
    void shouldReplaceTheWholeFile();
    void shouldRefuseALineBreakAndKeepThePreviousFile_data();
    void shouldRefuseALineBreakAndKeepThePreviousFile();
    void shouldFailToWriteOverAFolder();
    void shouldReportAFileThatCannotBeRead();
};

void OptionsFileTest::shouldNameTheFileInTheProgramFolder()
{
    QCOMPARE(OptionsFilePath(u"/opt/quorvane"_s), u"/opt/quorvane/options.txt"_s);

    // A folder that already ends in a separator still reaches the same file.
    QTemporaryDir dir;
    QVERIFY(WriteOptionsFile(dir.path() + u'/', record(u"1"_s, u"2"_s, u""_s)));
    OptionsRecord read;
    // Written with the trailing separator and read without it, then read with it: both spellings
    // must lead to one file.
    QVERIFY(ReadOptionsFile(dir.path(), read));
    QCOMPARE(read, record(u"1"_s, u"2"_s, u""_s));
    QVERIFY(ReadOptionsFile(dir.path() + u'/', read));
    QCOMPARE(read, record(u"1"_s, u"2"_s, u""_s));
}

void OptionsFileTest::shouldWriteTheExampleByteForByte()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY2(WriteOptionsFile(dir.path(), record(u"7900"_s, u"11500"_s, u"C:\\Pictures\\sky.jpg"_s), &error),
             qPrintable(error));
    const QByteArray bytes = readBytes(dir.filePath(u"options.txt"_s));
    QCOMPARE(bytes, QByteArray("1=7900\r\n2=11500\r\n3=C:\\Pictures\\sky.jpg\r\n"));
    // These eight bytes are the whole first line, 1=7900 with its CR and LF, so the file starts
    // with the key itself and no byte order mark comes before it.
    QCOMPARE(bytes.left(8).toHex(' '), QByteArray("31 3d 37 39 30 30 0d 0a"));
}

void OptionsFileTest::shouldReadTheHandEditedExample()
{
    QTemporaryDir dir;
    // Key 2 stands here twice, so 450 replaces 300 although key 1 comes between them. The line
    // with # is no entry, which leaves the path absent rather than empty.
    writeBytes(dir.filePath(u"options.txt"_s), ";position\r\n2=300\r\n\r\n1=120\r\n2=450\r\n#3=sky.jpg\r\n");
    OptionsRecord read;
    QVERIFY(ReadOptionsFile(dir.path(), read));
    QCOMPARE(read, record(u"120"_s, u"450"_s, std::nullopt));
}

void OptionsFileTest::shouldReadEntries_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<OptionsRecord>("expected");

    const auto none = std::nullopt;
    QTest::newRow("empty file") << QByteArray() << record(none, none, none);
    QTest::newRow("only ignored lines") << QByteArray("hello\r\n\r\nx\r\n") << record(none, none, none);
    QTest::newRow("only an empty path") << QByteArray("3=\r\n") << record(none, none, u""_s);
    QTest::newRow("last repeated key wins") << QByteArray("1=5\r\n1=6\r\n") << record(u"6"_s, none, none);
    QTest::newRow("blanks stay in the value") << QByteArray("3= a b \r\n") << record(none, none, u" a b "_s);
    // Only the first equals sign divides the line: after "3=" the rest, "=x=y", is the value as it
    // stands.
    QTest::newRow("a further equals sign stays") << QByteArray("3==x=y\r\n") << record(none, none, u"=x=y"_s);
    // An entry needs its key as the very first character and the equals sign as the second. This
    // row and the next three each break that by one character: " 1=5" starts with a blank, "1 =5"
    // and "12=5" have something else in second place, and "01=5" starts with a 0. None may be read
    // as key 1.
    QTest::newRow("blank before the key") << QByteArray(" 1=5\r\n") << record(none, none, none);
    QTest::newRow("blank between key and sign") << QByteArray("1 =5\r\n") << record(none, none, none);
    QTest::newRow("second digit after the key") << QByteArray("12=5\r\n") << record(none, none, none);
    QTest::newRow("second digit before the key") << QByteArray("01=5\r\n") << record(none, none, none);
    QTest::newRow("commented with #") << QByteArray("#1=5\r\n") << record(none, none, none);
    QTest::newRow("commented with ;") << QByteArray(";2=5\r\n") << record(none, none, none);
    // These lines are too short to have both a key and an equals sign, so a reader that looks at
    // the second character must check the length first.
    QTest::newRow("one character lines") << QByteArray("1\r\n2\r\n=\r\n") << record(none, none, none);
    QTest::newRow("other keys") << QByteArray("4=5\r\n0=1\r\n") << record(none, none, none);
    QTest::newRow("extra empty line at the end")
        << QByteArray("1=1\r\n2=2\r\n3=p\r\n\r\n") << record(u"1"_s, u"2"_s, u"p"_s);
    QTest::newRow("lone line feeds") << QByteArray("1=1\n2=2\n3=p\n") << record(u"1"_s, u"2"_s, u"p"_s);
    QTest::newRow("lone carriage returns") << QByteArray("1=1\r2=2\r3=p\r") << record(u"1"_s, u"2"_s, u"p"_s);
    QTest::newRow("last line without an end") << QByteArray("1=1\r\n3=p") << record(u"1"_s, none, u"p"_s);
    // The literal is split after \xBF because a hex escape takes in every hex digit that follows;
    // joined up, the key 1 would become part of the escape.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "1=7\r\n")
                                     << record(u"7"_s, none, none);
    // Only the first mark is an editor's; a second one is part of the line, which is then no entry.
    QTest::newRow("two byte order marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                        "1=7\r\n2=8\r\n")
                                          << record(none, u"8"_s, none);
    QTest::newRow("UTF-8 path") << QByteArray("3=/home/zoë/Bilder/Käse.png\r\n")
                                << record(none, none, u"/home/zoë/Bilder/Käse.png"_s);
    // The length 7 is given because QByteArray would otherwise stop at the NUL and keep only
    // "3=a". The u""_s literal knows its own length, so the expected text has all three
    // characters.
    QTest::newRow("NUL byte in a value")
        << QByteArray("3=a\0b\r\n", 7) << record(none, none, QString(u"a\0b"_s));
}

void OptionsFileTest::shouldReadEntries()
{
    QFETCH(QByteArray, bytes);
    QFETCH(OptionsRecord, expected);
    QTemporaryDir dir;
    writeBytes(dir.filePath(u"options.txt"_s), bytes);

    // The fields start out filled, so a row that expects std::nullopt also shows that reading
    // clears what the record held before.
    OptionsRecord read = record(u"untouched"_s, u"untouched"_s, u"untouched"_s);
    QVERIFY(ReadOptionsFile(dir.path(), read));
    QCOMPARE(read, expected);
    // Reading must not rewrite the file, not even to tidy its line ends or drop ignored lines.
    QCOMPARE(readBytes(dir.filePath(u"options.txt"_s)), bytes);
}

void OptionsFileTest::shouldReadLargeFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<OptionsRecord>("expected");
    QTest::addColumn<int>("entries");

    const auto none = std::nullopt;
    QByteArray millionLines;
    // Every line sets key 1, so the record keeps just the last value, 999999, while the action
    // sees a million entries. The text comes to 9,888,890 bytes; rows added here must stay within
    // the reader's limit of 16 MiB.
    for (int i = 0; i < 1'000'000; ++i)
        millionLines += "1=" + QByteArray::number(i) + "\r\n";
    QTest::newRow("a million entries") << millionLines << record(u"999999"_s, none, none) << 1'000'000;
    QTest::newRow("a line of eight megabytes")
        << "2=1\r\n3=" + QByteArray(8 << 20, 'a') << record(none, u"1"_s, QString(8 << 20, u'a')) << 2;
    // Each carriage return ends an empty line of its own, so a million lines go by before the
    // single entry, which has no line end.
    QTest::newRow("a million lone carriage returns")
        << QByteArray(1'000'000, '\r') + "3=p" << record(none, none, u"p"_s) << 1;
    QTest::newRow("a million NUL bytes in a value")
        << "3=" + QByteArray(1'000'000, '\0') << record(none, none, QString(1'000'000, QChar(0))) << 1;
    // 0xFF can't occur in UTF-8, and each such byte becomes one U+FFFD, so the value has as many
    // characters as the file had bad bytes.
    QTest::newRow("a million bytes of invalid UTF-8")
        << "3=" + QByteArray(1'000'000, '\xFF') << record(none, none, QString(1'000'000, QChar(0xFFFD))) << 1;
}

void OptionsFileTest::shouldReadLargeFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(OptionsRecord, expected);
    QFETCH(int, entries);
    QTemporaryDir dir;
    writeBytes(dir.filePath(u"options.txt"_s), bytes);

    OptionsRecord read;
    QVERIFY(ReadOptionsFile(dir.path(), read));
    QCOMPARE(read, expected);
    int seen = 0;
    // The second reading counts the entries as they are handed over. Returning std::nullopt tells
    // the reader to go on, and repeats count too, which the record alone could not show.
    QVERIFY(ReadOptionsFile(dir.path(), [&seen](OptionsKey, const QString &) -> std::optional<QString> {
        ++seen;
        return std::nullopt;
    }));
    QCOMPARE(seen, entries);
}

void OptionsFileTest::shouldRefuseAFileTooLargeForSettings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"options.txt"_s);
    // The entry takes 5 bytes and the filler (16 << 20) - 5, which makes 16,777,216 bytes: exactly
    // the limit, and still accepted. The filler is one long line starting with a semicolon, so it
    // adds no entry.
    writeBytes(path, "1=5\r\n" + QByteArray((16 << 20) - 5, ';'));
    OptionsRecord read;
    QString error;
    QVERIFY2(ReadOptionsFile(dir.path(), read, &error), qPrintable(error));
    QCOMPARE(read, record(u"5"_s, std::nullopt, std::nullopt));

    // One filler byte more gives 16,777,217 bytes, the smallest size that is refused.
    writeBytes(path, "1=5\r\n" + QByteArray((16 << 20) - 4, ';'));
    // The reading before left "5" in the record. Emptied here, it shows below that a refused file
    // hands over nothing, although its valid first line lies well within the limit.
    read = OptionsRecord();
    QVERIFY(!ReadOptionsFile(dir.path(), read, &error));
    // The callers quote the reason as "(reason).": it ends without a stop of its own.
    QCOMPARE(error, u"it is larger than 16 MiB, far more than settings need"_s);
    QCOMPARE(read, OptionsRecord());
    QCOMPARE(QFileInfo(path).size(), (16 << 20) + 1);
}

// The kernel's page map says it holds 0 bytes and gives gigabytes: only the limit's worth is read.
void OptionsFileTest::shouldRefuseAnEndlessFileThatReportsNoSize()
{
    SKIP_UNLESS_GRANTED(Privileges::openRefusal("/proc/self/pagemap"));
    QTemporaryDir dir;
    QVERIFY(QFile::link(u"/proc/self/pagemap"_s, dir.filePath(u"options.txt"_s)));
    // This makes sure of the premise: the size reported is 0, so a check of the size before
    // reading could not catch this file, and the reader has to count what it gets.
    QCOMPARE(QFileInfo(dir.filePath(u"options.txt"_s)).size(), 0);
    // The ceiling is 32 times the reader's limit. It is a named object, so it lasts until the end
    // of the test and covers the reading below.
    const AddressSpaceCeiling ceiling(512 << 20);
    OptionsRecord read;
    QString error;
    QVERIFY(!ReadOptionsFile(dir.path(), read, &error));
    QCOMPARE(error, u"it is larger than 16 MiB, far more than settings need"_s);
    QCOMPARE(read, OptionsRecord());
}

void OptionsFileTest::shouldReadWhatIsNoPlainFileAsAbsentWithoutWaiting_data()
{
    QTest::addColumn<QString>("kind");
    // The test takes the words of the kind apart: "fifo" anywhere in it makes a FIFO, "link" at
    // its start makes options.txt a link, and its ending picks the target. A new row has to fit
    // that pattern.
    QTest::newRow("FIFO with no writer") << u"fifo"_s;
    QTest::newRow("link to a FIFO") << u"link to a fifo"_s;
    QTest::newRow("link to endless zeros") << u"link to /dev/zero"_s;
}

// Opening a FIFO without a writer waits for ever, and a device has no end: neither is a file of options.
void OptionsFileTest::shouldReadWhatIsNoPlainFileAsAbsentWithoutWaiting()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"options.txt"_s);
    // For the plain kind the FIFO itself takes the name options.txt. Otherwise it gets a name
    // beside it for the link to point to; for /dev/zero that name goes unused.
    const QString fifo = kind == u"fifo" ? path : dir.filePath(u"fifo"_s);
    if (kind.contains(u"fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    if (kind.startsWith(u"link"))
        QVERIFY(QFile::link(kind.endsWith(u"fifo") ? fifo : u"/dev/zero"_s, path));

    OptionsRecord read = record(u"x"_s, u"y"_s, u"z"_s);
    QString error;
    // Such a file counts as absent, not as an error: reading succeeds and empties the fields
    // filled above.
    QVERIFY2(ReadOptionsFile(dir.path(), read, &error), qPrintable(error));
    QCOMPARE(read, OptionsRecord());
}

void OptionsFileTest::shouldReadAMissingFileAsAbsentFieldsWithoutCreatingIt()
{
    QTemporaryDir dir;
    OptionsRecord read = record(u"x"_s, u"y"_s, u"z"_s);
    QVERIFY(ReadOptionsFile(dir.path(), read));
    QCOMPARE(read, OptionsRecord());
    QVERIFY(!QFile::exists(dir.filePath(u"options.txt"_s)));
}

// Reading takes the folder for a missing file and succeeds, whereas writing over the same folder
// must fail, as shouldFailToWriteOverAFolder() checks.
void OptionsFileTest::shouldTakeAFolderNamedLikeTheFileAsAbsent()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"options.txt"_s));
    OptionsRecord read;
    QVERIFY(ReadOptionsFile(dir.path(), read));
    QCOMPARE(read, OptionsRecord());
}

void OptionsFileTest::shouldFailToWriteOverAFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"options.txt"_s));
    QString error;
    QVERIFY(!WriteOptionsFile(dir.path(), record(u"1"_s, u"2"_s, u""_s), &error));
    QVERIFY(!error.isEmpty());
    // The failed write must leave the folder in place, not remove it to make room for the file.
    QVERIFY(QFileInfo(dir.filePath(u"options.txt"_s)).isDir());
}

void OptionsFileTest::shouldHandEveryEntryToTheActionInFileOrder()
{
    QTemporaryDir dir;
    // The line "x" is no entry and is passed over. The last line has no line end, yet its entry
    // must be handed over like the others.
    writeBytes(dir.filePath(u"options.txt"_s), "2=a\r\nx\r\n1=b\r\n2=c\r\n3=d\r\n1=e");
    QList<std::pair<OptionsKey, QString>> seen;
    QVERIFY(
        ReadOptionsFile(dir.path(), [&seen](OptionsKey key, const QString &value) -> std::optional<QString> {
            seen.append({key, value});
            return std::nullopt;
        }));
    // Keys 1 and 2 each come twice and are handed over both times, at their place in the file.
    // Letting the last one win is therefore left to whoever collects the entries.
    const QList<std::pair<OptionsKey, QString>> expected{{OptionsKey::Left, u"a"_s},
                                                         {OptionsKey::Top, u"b"_s},
                                                         {OptionsKey::Left, u"c"_s},
                                                         {OptionsKey::PicturePath, u"d"_s},
                                                         {OptionsKey::Top, u"e"_s}};
    QCOMPARE(seen, expected);
}

void OptionsFileTest::shouldStopReadingAtTheActionsError()
{
    QTemporaryDir dir;
    writeBytes(dir.filePath(u"options.txt"_s), "1=a\r\n1=b\r\n1=c\r\n");
    QStringList seen;
    QString error;
    QVERIFY(!ReadOptionsFile(
        dir.path(),
        [&seen](OptionsKey, const QString &value) -> std::optional<QString> {
            seen << value;
            // A text returned by the action ends the reading and becomes the error, word for word.
            // Here "a" passes, "b" stops it, and "c" is never handed over.
            return value == u"b"_s ? std::optional(u"stop"_s) : std::nullopt;
        },
        &error));
    QCOMPARE(seen, QStringList({u"a"_s, u"b"_s}));
    QCOMPARE(error, u"stop"_s);
}

void OptionsFileTest::shouldRoundTrip_data()
{
    QTest::addColumn<OptionsRecord>("written");
    // The empty path must come back as an empty text, not as an absent field.
    QTest::newRow("design values") << record(u"7900"_s, u"11500"_s, u""_s);
    QTest::newRow("texts that are no numbers") << record(u""_s, u"abc"_s, u"  spaced path  "_s);
    QTest::newRow("negative position") << record(u"-45"_s, u"-435"_s, u"/tmp/a=b.png"_s);
    QTest::newRow("non-ASCII path") << record(u"1"_s, u"2"_s, u"/home/zoë/写真/日の出.jpg"_s);
    // Both characters lie above U+FFFF, so QString holds each as a pair of surrogates. Such whole
    // pairs must be stored, unlike the lone halves that
    // shouldRefuseALineBreakAndKeepThePreviousFile_data() lists.
    QTest::newRow("characters beyond the first plane") << record(u"𝟕"_s, u"2"_s, u"/tmp/🕰️.png"_s);
    // Only a mark at the very start of the file is dropped. These come after "2=" and "3=", so
    // they belong to the values and must survive.
    QTest::newRow("NUL and byte order mark inside")
        << record(QString(u"\0"_s), u"\uFEFF2"_s, QString(u"a\0b\uFEFF"_s));
}

void OptionsFileTest::shouldRoundTrip()
{
    QFETCH(OptionsRecord, written);
    QTemporaryDir dir;
    QVERIFY(WriteOptionsFile(dir.path(), written));
    OptionsRecord read;
    QVERIFY(ReadOptionsFile(dir.path(), read));
    QCOMPARE(read, written);
}

void OptionsFileTest::shouldReplaceTheWholeFile()
{
    QTemporaryDir dir;
    // The old file has a comment, a repeated key and another path. None of it may survive, since
    // writing replaces the file rather than merging into it.
    writeBytes(dir.filePath(u"options.txt"_s), "; my comment\r\n3=old\r\n1=1\r\n1=2\r\n");
    QVERIFY(WriteOptionsFile(dir.path(), record(u"5"_s, u"6"_s, u"new"_s)));
    QCOMPARE(readBytes(dir.filePath(u"options.txt"_s)), QByteArray("1=5\r\n2=6\r\n3=new\r\n"));
    // Hidden files are listed as well, so a temporary file left behind by the save would show up
    // here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"options.txt"_s});
}

void OptionsFileTest::shouldRefuseALineBreakAndKeepThePreviousFile_data()
{
    QTest::addColumn<OptionsRecord>("written");
    QTest::addColumn<QString>("reason");
    const QString lineBreak = u"line break"_s;
    // Written as it is, this path would become two lines, "3=a" and "1=0". On the next reading the
    // second would override the top, turning 1 into 0.
    QTest::newRow("line feed in the path") << record(u"1"_s, u"2"_s, u"a\n1=0"_s) << lineBreak;
    // A lone carriage return also ends a line, so this path would come back as "a", without its
    // last character.
    QTest::newRow("carriage return in the path") << record(u"1"_s, u"2"_s, u"a\r"_s) << lineBreak;
    QTest::newRow("line feed in the top") << record(u"1\n"_s, u"2"_s, u""_s) << lineBreak;
    // Found by the fuzzer: a lone surrogate was stored as U+FFFD and read back as another path.
    const QString unstorable = u"cannot be stored"_s;
    QTest::newRow("lone low surrogate in the path")
        << record(u"1"_s, u"2"_s, u"/tmp/a"_s + QChar(0xDDDD) + u".png"_s) << unstorable;
    // 0xD83D is the first half of a surrogate pair, and here the text ends before the second half.
    QTest::newRow("lone high surrogate ending the left")
        << record(u"1"_s, u"2"_s + QChar(0xD83D), u""_s) << unstorable;
}

void OptionsFileTest::shouldRefuseALineBreakAndKeepThePreviousFile()
{
    QFETCH(OptionsRecord, written);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QByteArray previous("1=10\r\n2=20\r\n3=\r\n");
    writeBytes(dir.filePath(u"options.txt"_s), previous);
    QString error;
    QVERIFY(!WriteOptionsFile(dir.path(), written, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // The refusal must come before the old file is touched: it has to be the same byte for byte,
    // not just hold the same values.
    QCOMPARE(readBytes(dir.filePath(u"options.txt"_s)), previous);
}

void OptionsFileTest::shouldReportAFileThatCannotBeRead()
{
    SKIP_UNLESS_GRANTED(Privileges::permissionsRefusal(O_RDONLY));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"options.txt"_s);
    writeBytes(path, "1=1\r\n");
    // This replaces all the permissions, leaving the owner only the right to write. The file
    // exists but can't be opened for reading, which must be an error; taken as absent, it would
    // pass for a file without settings.
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    OptionsRecord read;
    QString error;
    QVERIFY(!ReadOptionsFile(dir.path(), read, &error));
    QVERIFY(!error.isEmpty());
}

// This main creates a QCoreApplication, so the tests run without a display. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(OptionsFileTest)
#include "optionsfiletest.moc"
