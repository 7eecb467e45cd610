/*
 * Passes argument lists to answerCommandLine and checks its three outcomes: no answer, so that the
 * clock starts; an answer with status 0 for standard output; or a refusal with status 2 for
 * standard error. The lists begin with the program name, as main receives them. The last test
 * hands such answers on to printAnswer with real stdio files, one of them on a full device, and
 * checks that a failed write turns the status into 1.
 */
#include "app/commandline.h"

#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

class CommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldStartTheClockWithoutArguments();
    void shouldLeaveQtsOwnOptionsToQt_data();
    void shouldLeaveQtsOwnOptionsToQt();
    void shouldPrintTheHelpAndEnd_data();
    void shouldPrintTheHelpAndEnd();
    void shouldPrintTheVersionAndEnd_data();
    void shouldPrintTheVersionAndEnd();
    void shouldRefuseWhatItDoesNotTakeInOneLine_data();
    void shouldRefuseWhatItDoesNotTakeInOneLine();
    void shouldEndWithOneWhereTheAnswerCannotBeWritten_data();
    void shouldEndWithOneWhereTheAnswerCannotBeWritten();
};

void CommandLineTest::shouldStartTheClockWithoutArguments()
{
    // No answer means there is nothing to print and the start goes on.
    QCOMPARE(answerCommandLine({u"/usr/bin/quorvane"_s}), std::nullopt);
}

void CommandLineTest::shouldLeaveQtsOwnOptionsToQt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a session restored")
        << QStringList{u"-session"_s, u"10d2f7a8e1c5b000172349113400000012340010"_s};
    // The value stands in an argument of its own. Were -display not known to take one, ":0" would
    // be refused as an unexpected argument.
    QTest::newRow("another display") << QStringList{u"-display"_s, u":0"_s};
    QTest::newRow("a name, right to left") << QStringList{u"-name"_s, u"clock"_s, u"-reverse"_s};
    QTest::newRow("a style") << QStringList{u"-style"_s, u"fusion"_s};
    // Here the value hangs on the option itself, so no further argument belongs to it.
    QTest::newRow("a style with =") << QStringList{u"-style=fusion"_s};
    QTest::newRow("a platform") << QStringList{u"-platform"_s, u"xcb"_s};
    QTest::newRow("a session and a display") << QStringList{u"-display"_s, u":1"_s, u"-session"_s, u"id"_s};
}

void CommandLineTest::shouldLeaveQtsOwnOptionsToQt()
{
    QFETCH(QStringList, arguments);
    const std::optional<CommandLineAnswer> answer = answerCommandLine(QStringList{u"quorvane"_s} + arguments);
    // The conditional keeps the description from reading the text of an answer that is not there,
    // which is the passing case.
    QVERIFY2(!answer, answer ? qPrintable(answer->text) : "");
}

void CommandLineTest::shouldPrintTheHelpAndEnd_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--help") << u"--help"_s;
    QTest::newRow("-h") << u"-h"_s;
}

void CommandLineTest::shouldPrintTheHelpAndEnd()
{
    QFETCH(QString, option);
    // A second option follows the help option, and the help must still be the one that answers.
    const std::optional<CommandLineAnswer> answer =
        answerCommandLine({u"/usr/bin/quorvane"_s, option, u"--version"_s});
    QVERIFY(answer);
    QCOMPARE(answer->status, 0);
    QVERIFY(!answer->toStandardError);
    // The program was called by its full path, yet the usage line shows the bare name.
    QVERIFY2(answer->text.startsWith(u"Usage: quorvane [options]\n"_s), qPrintable(answer->text));
    QVERIFY(answer->text.contains(u"$XDG_CONFIG_HOME/Quorvane/options.txt"_s));
    QVERIFY(answer->text.contains(u"  -v, --version"_s));
    // Qt's ready-made help option brings a --help-all along, which the clock does not offer; the
    // refusal rows below check that it is not accepted either.
    QVERIFY2(!answer->text.contains(u"help-all"_s), qPrintable(answer->text));
    // Qt's own options are Qt's to document.
    QVERIFY2(!answer->text.contains(u"session"_s), qPrintable(answer->text));
}

void CommandLineTest::shouldPrintTheVersionAndEnd_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--version") << u"--version"_s;
    QTest::newRow("-v") << u"-v"_s;
}

void CommandLineTest::shouldPrintTheVersionAndEnd()
{
    QFETCH(QString, option);
    const std::optional<CommandLineAnswer> answer = answerCommandLine({u"quorvane"_s, option});
    QVERIFY(answer);
    QCOMPARE(answer->status, 0);
    QVERIFY(!answer->toStandardError);
    // The macro must expand to a string literal: the compiler joins the three pieces into one
    // UTF-16 literal before the suffix applies.
    QCOMPARE(answer->text, u"quorvane " QUORVANE_VERSION "\n"_s);
}

void CommandLineTest::shouldRefuseWhatItDoesNotTakeInOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    QTest::newRow("an unknown option")
        << QStringList{u"--bogus"_s} << u"quorvane: Unknown option 'bogus'. Try 'quorvane --help'.\n"_s;
    // With a single dash the word is still taken as one name: the message says 'bogus', not 'b'.
    // Knowing -session and its value does not loosen the check on what follows.
    QTest::newRow("an unknown option beside Qt's own")
        << QStringList{u"-session"_s, u"id"_s, u"-bogus"_s}
        << u"quorvane: Unknown option 'bogus'. Try 'quorvane --help'.\n"_s;
    // The missing value is reported with the option as typed, dash included, while an unknown
    // option is named without its dashes.
    QTest::newRow("Qt's own option without its value")
        << QStringList{u"-session"_s}
        << u"quorvane: Missing value after '-session'. Try 'quorvane --help'.\n"_s;
    QTest::newRow("help with Qt's options")
        << QStringList{u"--help-all"_s} << u"quorvane: Unknown option 'help-all'. Try 'quorvane --help'.\n"_s;
    // A refusal wins over the help, even though --help alone would give status 0.
    QTest::newRow("an unknown option before --help")
        << QStringList{u"--bogus"_s, u"--help"_s}
        << u"quorvane: Unknown option 'bogus'. Try 'quorvane --help'.\n"_s;
    QTest::newRow("an argument")
        << QStringList{u"pics/small.png"_s}
        << u"quorvane: Unexpected argument 'pics/small.png'. Try 'quorvane --help'.\n"_s;
}

void CommandLineTest::shouldRefuseWhatItDoesNotTakeInOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    const std::optional<CommandLineAnswer> answer = answerCommandLine(QStringList{u"quorvane"_s} + arguments);
    QVERIFY(answer);
    // Status 2 marks a refused command line, apart from the 1 of an answer that could not be
    // written.
    QCOMPARE(answer->status, 2);
    QVERIFY(answer->toStandardError);
    QCOMPARE(answer->text, line);
}

void CommandLineTest::shouldEndWithOneWhereTheAnswerCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Tells which stream the answer belongs to, and so which of the two files below must be the
    // full one.
    QTest::addColumn<bool>("toStandardError");
    QTest::newRow("the help") << QStringList{u"--help"_s} << false;
    QTest::newRow("the version") << QStringList{u"--version"_s} << false;
    QTest::newRow("a refusal") << QStringList{u"--bogus"_s} << true;
}

void CommandLineTest::shouldEndWithOneWhereTheAnswerCannotBeWritten()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, toStandardError);
    const std::optional<CommandLineAnswer> answer = answerCommandLine(QStringList{u"quorvane"_s} + arguments);
    QVERIFY(answer);
    // Every write to /dev/full fails with "No space left on device".
    const auto closing = [](std::FILE *file) {
        std::fclose(file);
    };
    // Opening the device succeeds and a short text stays in the stdio buffer, so the error appears
    // at the flush. The version line can thus give status 1 only if printAnswer flushes before it
    // settles the status.
    const std::unique_ptr<std::FILE, decltype(closing)> full(std::fopen("/dev/full", "w"), closing);
    const std::unique_ptr<std::FILE, decltype(closing)> said(std::tmpfile(), closing);
    QVERIFY(full && said);
    std::FILE *const errors = toStandardError ? full.get() : said.get();
    // The second argument takes answers and the third takes errors. For the help the answer goes
    // to the full device and the complaint to the temporary file; for a refusal the errors go to
    // the full device.
    QCOMPARE(printAnswer(*answer, toStandardError ? said.get() : full.get(), errors), 1);
    if (toStandardError)
        return; // Nothing can say so where the errors go to the full disk too.
    std::rewind(said.get());
    char line[200] = {};
    QVERIFY(std::fgets(line, sizeof line, said.get()));
    QCOMPARE(QString::fromLocal8Bit(line),
             u"quorvane: the answer could not be written: No space left on device\n"_s);

    // Written whole, the status is the answer's.
    const std::unique_ptr<std::FILE, decltype(closing)> file(std::tmpfile(), closing);
    // One file serves as both streams, so a stray message on either would show up in the bytes
    // read back.
    QCOMPARE(printAnswer(*answer, file.get(), file.get()), answer->status);
    std::rewind(file.get());
    // The buffer is one byte longer than the answer. For a text of 20 bytes, 21 are asked for and
    // exactly 20 must arrive; a 21st would mean that something more was written. The spare byte is
    // cut off before the comparison.
    QByteArray written(answer->text.toLocal8Bit().size() + 1, '\0');
    QCOMPARE(std::fread(written.data(), 1, written.size(), file.get()), size_t(written.size() - 1));
    written.chop(1);
    QCOMPARE(written, answer->text.toLocal8Bit());
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "commandlinetest.moc"
