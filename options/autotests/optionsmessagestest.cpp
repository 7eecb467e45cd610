/*
 * Compares the finished wording of the messages for a failed read, a picture path that is too long
 * and a failed save. The data function calls the message functions while it fills the table, so
 * each row already holds both texts and the test only compares them. Any change of wording,
 * spacing or punctuation has to be made in the expected text too.
 */
#include "options/optionsmessages.h"

#include <QTest>

using namespace Qt::StringLiterals;

class OptionsMessagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldWordEachFailure_data();
    void shouldWordEachFailure();
};

void OptionsMessagesTest::shouldWordEachFailure_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    const QString file = u"/home/ana/.config/Quorvane/options.txt"_s;
    QTest::newRow("unreadable")
        << optionsWindowReadFailure(file, u"Permission denied"_s)
        << u"The options file /home/ana/.config/Quorvane/options.txt could not be read "
           u"(Permission denied). The options window shows its starting values."_s;
    // A placeholder in a path or a reason is text, never a further argument.
    QTest::newRow("unreadable, %1 in path and reason")
        << optionsWindowReadFailure(u"/tmp/%1/options.txt"_s, u"%2 went wrong"_s)
        << u"The options file /tmp/%1/options.txt could not be read (%2 went wrong). The options "
           u"window shows its starting values."_s;
    // One character over the limit, the smallest length that is too long. Both numbers appear as
    // plain digits, without a separator for the thousands.
    QTest::newRow("path too long")
        << optionsWindowPathTooLong(file, 65'537, 65'536)
        << u"The picture path in /home/ana/.config/Quorvane/options.txt is 65537 "
           u"characters long, more than the 65536 that the clock takes. The path box "
           u"starts empty, and the next save stores what it holds."_s;
    // Filled in one value after another, the text would take the path's own %1 for the next place,
    // giving /tmp/65537%2/options.txt.
    QTest::newRow("path too long, %1 in path")
        << optionsWindowPathTooLong(u"/tmp/%1%2/options.txt"_s, 65'537, 65'536)
        << u"The picture path in /tmp/%1%2/options.txt is 65537 characters long, more than the 65536 that "
           u"the clock takes. The path box starts empty, and the next save stores what it holds."_s;
    // The reason is a sentence with its own full stop, set apart by an empty line; in the read
    // failure it stands in brackets without one.
    QTest::newRow("not saved") << optionsWindowSaveFailure(file, u"The disk is full."_s)
                               << u"The options could not be saved to /home/ana/.config/Quorvane/options.txt."
                                  u"\n\nThe disk is full."_s;
    QTest::newRow("not saved, %1 in reason")
        << optionsWindowSaveFailure(u"/tmp/é/options.txt"_s, u"A text holds %1."_s)
        << u"The options could not be saved to /tmp/é/options.txt.\n\nA text holds %1."_s;
}

void OptionsMessagesTest::shouldWordEachFailure()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(message, expected);
}

QTEST_GUILESS_MAIN(OptionsMessagesTest)
#include "optionsmessagestest.moc"
