#include "time/clocksettingconversation.h"

#include "fakeclocksetter.h"
#include "time/clocksetting.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ClockSetting)

namespace {

const QString stillWaiting =
    u"The earlier request to set the clock is still waiting for the system's answer. Try "
    u"again once it has come."_s;

// A conversation on the fake service, with what it shows and tells in the order it does, and what it
// tells once it has gone.
struct Fixture
{
    explicit Fixture(const QLocale &locale = QLocale::c())
    {
        setter.answerLater = true;
        conversation.emplace(
            clock, setter, locale, answers, [this](const QString &news) { toldOnceGone << news; }, nullptr);
        QObject::connect(&*conversation, &ClockSettingConversation::waitStarted, &answers,
                         [this] { events << u"wait"_s; });
        QObject::connect(&*conversation, &ClockSettingConversation::waitEnded, &answers,
                         [this] { events << u"end"_s; });
        QObject::connect(&*conversation, &ClockSettingConversation::syncQuestion, &answers,
                         [this](const QString &question) {
                             questions << question;
                             events << u"question"_s;
                         });
        QObject::connect(&*conversation, &ClockSettingConversation::told, &answers,
                         [this](const QString &news) { events << u"told "_s + news; });
    }

    FakeClock clock;
    FakeClockSetter setter{clock};
    QObject answers;
    std::optional<ClockSettingConversation> conversation;
    QStringList events;
    QStringList questions;
    QStringList toldOnceGone;
};

} // namespace

class ClockSettingConversationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldTakeOneRequestAtATimeUntilTheLastAnswer_data();
    void shouldTakeOneRequestAtATimeUntilTheLastAnswer();
    void shouldSetTheMomentOfThePressHoweverLongTheQuestionTakes_data();
    void shouldSetTheMomentOfThePressHoweverLongTheQuestionTakes();
    void shouldTellAnAnswerThatComesOnceItHasGone_data();
    void shouldTellAnAnswerThatComesOnceItHasGone();
};

void ClockSettingConversationTest::shouldTakeOneRequestAtATimeUntilTheLastAnswer_data()
{
    QTest::addColumn<ClockSetting>("setting");
    QTest::addColumn<bool>("automaticTimeSync");
    // The user's answer to the question, where it is asked: yes, no, or none while the box stays open.
    QTest::addColumn<QString>("reply");
    // The service's news in turn, each but the last with ended false; the last with lastEnded.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("lastEnded");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("turnedOff");
    QTest::addColumn<QStringList>("events");
    // Whether the request is still under way at the end, so that a press then is told to wait.
    QTest::addColumn<bool>("underWay");
    const ClockSetting anHourOn{1h, QString()};
    const QString notYet = u"The system has not answered yet, so the clock may still change."_s;
    const QString refusal =
        u"The system did not change the clock: the authorisation to set it was refused or "
        u"cancelled."_s;
    const QString stillSwitching =
        u"The system did not change the clock: it is still turning automatic time "
        u"synchronisation on or off for an earlier request. Try again in a moment."_s;
    const QString syncOff = u"The system changed the clock. Automatic time synchronisation is off now."_s;
    const QString timeFormat = u"Incorrect Time Format (please use HH:MM)"_s;
    const QString told = u"told "_s;

    QTest::newRow("accepted") << anHourOn << false << QString() << QStringList{QString()} << true << 1 << 0
                              << QStringList{u"wait"_s, u"end"_s} << false;
    QTest::newRow("refused") << anHourOn << false << QString() << QStringList{refusal} << true << 1 << 0
                             << QStringList{u"wait"_s, u"end"_s, told + refusal} << false;
    QTest::newRow("answered late, then accepted")
        << anHourOn << false << QString() << QStringList{notYet, u"The system has answered now."_s} << true
        << 1 << 0
        << QStringList{u"wait"_s, u"end"_s, told + notYet, u"end"_s, told + u"The system has answered now."_s}
        << false;
    // The buttons come back, but the request is still under way.
    QTest::newRow("not answered yet") << anHourOn << false << QString() << QStringList{notYet} << false << 1
                                      << 0 << QStringList{u"wait"_s, u"end"_s, told + notYet} << true;
    QTest::newRow("never answered") << anHourOn << false << QString() << QStringList() << true << 1 << 0
                                    << QStringList{u"wait"_s} << true;
    // The refusal asks the user to try again, and the next press goes.
    QTest::newRow("refused while the system still switches synchronisation")
        << anHourOn << false << QString() << QStringList{stillSwitching} << true << 1 << 0
        << QStringList{u"wait"_s, u"end"_s, told + stillSwitching} << false;
    QTest::newRow("synchronisation on, yes")
        << anHourOn << true << u"yes"_s << QStringList{syncOff} << true << 1 << 1
        << QStringList{u"wait"_s, u"question"_s, u"end"_s, told + syncOff} << false;
    QTest::newRow("synchronisation on, yes, then refused")
        << anHourOn << true << u"yes"_s << QStringList{refusal} << true << 1 << 1
        << QStringList{u"wait"_s, u"question"_s, u"end"_s, told + refusal} << false;
    QTest::newRow("synchronisation on, no: nothing is asked of the system")
        << anHourOn << true << u"no"_s << QStringList() << true << 0 << 0
        << QStringList{u"wait"_s, u"question"_s, u"end"_s} << false;
    QTest::newRow("synchronisation on, question still open")
        << anHourOn << true << QString() << QStringList() << true << 0 << 0
        << QStringList{u"wait"_s, u"question"_s} << true;
    QTest::newRow("a text that cannot be set")
        << ClockSetting{std::nullopt, timeFormat} << false << QString() << QStringList() << true << 0 << 0
        << QStringList{told + timeFormat} << false;
    QTest::newRow("a move by nothing") << ClockSetting{0ms, QString()} << true << QString() << QStringList()
                                       << true << 0 << 0 << QStringList() << false;
}

// Until the system's last word on a request, a second one would turn synchronisation off and set the
// clock again behind it: the user is told so and nothing is sent.
void ClockSettingConversationTest::shouldTakeOneRequestAtATimeUntilTheLastAnswer()
{
    QFETCH(ClockSetting, setting);
    QFETCH(bool, automaticTimeSync);
    QFETCH(QString, reply);
    QFETCH(QStringList, answers);
    QFETCH(bool, lastEnded);
    QFETCH(int, sent);
    QFETCH(int, turnedOff);
    QFETCH(QStringList, events);
    QFETCH(bool, underWay);
    Fixture f;
    f.setter.automaticTimeSync = automaticTimeSync;

    f.conversation->request(f.clock.now, setting);
    if (!reply.isEmpty())
        f.conversation->answerSyncQuestion(reply == u"yes"_s);
    for (qsizetype i = 0; i < answers.size(); ++i)
        f.setter.lateAnswer(answers[i], i + 1 < answers.size() ? false : lastEnded);
    QCOMPARE(f.setter.timesSet.size(), sent);
    QCOMPARE(f.setter.timeSyncTurnedOff, turnedOff);
    QCOMPARE(f.events, events);
    QVERIFY(f.toldOnceGone.isEmpty());

    f.events.clear();
    f.setter.automaticTimeSync = false;
    f.conversation->request(f.clock.now, ClockSetting{2h, QString()});
    if (underWay) {
        QCOMPARE(f.setter.timesSet.size(), sent);
        QCOMPARE(f.events, QStringList{u"told "_s + stillWaiting});
    } else {
        QCOMPARE(f.setter.timesSet.size(), sent + 1);
        QCOMPARE(f.setter.timesSet.constLast(), f.clock.now.addSecs(2 * 3600));
        QCOMPARE(f.events, QStringList{u"wait"_s});
    }
}

void ClockSettingConversationTest::shouldSetTheMomentOfThePressHoweverLongTheQuestionTakes_data()
{
    QTest::addColumn<QDateTime>("pressedAt");
    QTest::addColumn<ClockSetting>("setting");
    // How long the question stays open.
    QTest::addColumn<int>("secondsAsked");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QDateTime>("sent");
    const QDate today(2026, 12, 22);
    QTest::newRow("a time, answered at once")
        << QDateTime(today, QTime(14, 5, 9)) << ClockSetting{-(6h + 35min + 9s), QString()} << 0
        << u"Tuesday, 22 December 2026 07:30:00"_s << QDateTime(today, QTime(7, 30));
    QTest::newRow("a date, answered after a minute")
        << QDateTime(today, QTime(14, 5, 9)) << ClockSetting{24h * 11, QString()} << 60
        << u"Saturday, 2 January 2027 14:05:09"_s << QDateTime(QDate(2027, 1, 2), QTime(14, 5, 9));
    // The user answers after midnight: the clock is still set to the moment named in the question.
    QTest::newRow("a time, answered after midnight")
        << QDateTime(today, QTime(23, 59, 50)) << ClockSetting{5s, QString()} << 20
        << u"Tuesday, 22 December 2026 23:59:55"_s << QDateTime(today, QTime(23, 59, 55));
}

// The system sets its clock only once the user has answered, and maybe authorised it: the difference is
// taken when the request goes, to the moment named in the question, fixed at the press.
void ClockSettingConversationTest::shouldSetTheMomentOfThePressHoweverLongTheQuestionTakes()
{
    QFETCH(QDateTime, pressedAt);
    QFETCH(ClockSetting, setting);
    QFETCH(int, secondsAsked);
    QFETCH(QString, moment);
    QFETCH(QDateTime, sent);
    Fixture f;
    f.setter.automaticTimeSync = true;
    f.clock.now = pressedAt;

    f.conversation->request(pressedAt, setting);
    QCOMPARE(f.questions.size(), 1);
    QVERIFY2(
        f.questions[0].startsWith(u"Automatic time synchronisation is on: the system keeps its clock to the "
                                  u"network's time and sets no other. Turn automatic time synchronisation "
                                  u"off, and set the clock to "_s +
                                  moment),
        qPrintable(f.questions[0]));
    QVERIFY(f.setter.timesSet.isEmpty());
    f.clock.now = f.clock.now.addSecs(secondsAsked);
    f.conversation->answerSyncQuestion(true);
    QCOMPARE(f.setter.timesSet, QList<QDateTime>{sent});
}

void ClockSettingConversationTest::shouldTellAnAnswerThatComesOnceItHasGone_data()
{
    QTest::addColumn<QString>("news");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QStringList>("toldOnceGone");
    QTest::newRow("a refusal") << u"The system did not change the clock."_s << true
                               << QStringList{u"The system did not change the clock."_s};
    QTest::newRow("word that no answer has come") << u"The system has not answered yet."_s << false
                                                  << QStringList{u"The system has not answered yet."_s};
    QTest::newRow("the clock moved, which needs no word") << QString() << true << QStringList();
}

// The window has closed, and the conversation with it: the answer goes where the user still sees it.
void ClockSettingConversationTest::shouldTellAnAnswerThatComesOnceItHasGone()
{
    QFETCH(QString, news);
    QFETCH(bool, ended);
    QFETCH(QStringList, toldOnceGone);
    Fixture f;
    f.conversation->request(f.clock.now, ClockSetting{1h, QString()});
    QCOMPARE(f.setter.timesSet.size(), 1);
    f.conversation.reset();

    f.setter.lateAnswer(news, ended);
    QCOMPARE(f.toldOnceGone, toldOnceGone);
    QCOMPARE(f.events, QStringList{u"wait"_s});
}

QTEST_GUILESS_MAIN(ClockSettingConversationTest)
#include "clocksettingconversationtest.moc"
