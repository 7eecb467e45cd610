#include "menu/heldkeys.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class HeldKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldTellWhileAKeyIsHeld_data();
    void shouldTellWhileAKeyIsHeld();
    void shouldNameTheKeyNotWhatItTypes();
};

namespace {

// One step a word: "+A" presses A, "*A" repeats it, "~A" is a repeat's release, "-A" lets it go;
// "forget" and "clear" call those.
void take(HeldKeys &keys, const QString &step)
{
    if (step == u"forget"_s) {
        keys.forget();
        return;
    }
    if (step == u"clear"_s) {
        keys.clear();
        return;
    }
    const QChar kind = step.front();
    const auto key = Qt::Key(Qt::Key_A + (step.at(1).unicode() - u'A'));
    const bool release = kind == u'-' || kind == u'~';
    const bool repeat = kind == u'*' || kind == u'~';
    QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    keys.take(event);
}

} // namespace

void HeldKeysTest::shouldTellWhileAKeyIsHeld_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("heldAtOnce");
    QTest::addColumn<bool>("heldLater");
    QTest::addColumn<int>("letGo");
    QTest::newRow("nothing") << QString() << false << false << 0;
    QTest::newRow("a key held") << u"+A"_s << true << true << 0;
    QTest::newRow("a key let go, within the grace") << u"+A -A"_s << true << false << 1;
    QTest::newRow("a repeat's release is no release") << u"+A *A ~A"_s << true << true << 0;
    QTest::newRow("a repeat of a key pressed unseen") << u"*A"_s << true << true << 0;
    QTest::newRow("the repeat's press after a release taken for one") << u"+A -A +A"_s << true << true << 0;
    QTest::newRow("one key of two let go") << u"+A +B -A"_s << true << true << 0;
    QTest::newRow("both let go") << u"+A +B -B -A"_s << true << false << 1;
    QTest::newRow("a release of a key never seen") << u"-A"_s << false << false << 0;
    QTest::newRow("forgotten: a key may still repeat") << u"+A forget"_s << true << false << 1;
    QTest::newRow("forgotten, and it repeats") << u"+A forget *A"_s << true << true << 0;
    QTest::newRow("cleared: nothing is waited for") << u"+A clear"_s << false << false << 0;
    QTest::newRow("cleared within the grace") << u"+A -A clear"_s << false << false << 0;
}

void HeldKeysTest::shouldTellWhileAKeyIsHeld()
{
    QFETCH(QString, steps);
    QFETCH(bool, heldAtOnce);
    QFETCH(bool, heldLater);
    QFETCH(int, letGo);
    HeldKeys keys(nullptr);
    QSignalSpy spy(&keys, &HeldKeys::letGo);
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts))
        take(keys, step);
    QCOMPARE(keys.isHeld(), heldAtOnce);
    QCOMPARE(spy.size(), 0);
    // Past the grace of a tenth of a second.
    QTest::qWait(200);
    QCOMPARE(keys.isHeld(), heldLater);
    QCOMPARE(spy.size(), letGo);
}

void HeldKeysTest::shouldNameTheKeyNotWhatItTypes()
{
    // Shift let go first: ":" goes down and ";" comes up, on the same key.
    HeldKeys keys(nullptr);
    keys.take(QKeyEvent(QEvent::KeyPress, Qt::Key_Colon, Qt::ShiftModifier, 47, 0, 0, u":"_s));
    QVERIFY(keys.isHeld());
    keys.take(QKeyEvent(QEvent::KeyRelease, Qt::Key_Semicolon, Qt::NoModifier, 47, 0, 0, u";"_s));
    QTest::qWait(200);
    QVERIFY(!keys.isHeld());
}

QTEST_GUILESS_MAIN(HeldKeysTest)
#include "heldkeystest.moc"
