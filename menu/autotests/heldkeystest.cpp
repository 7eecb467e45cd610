/*
 * Feeds HeldKeys scripted key events and mouse clicks, and checks what it reports at once and
 * again once its grace is over. A data row holds its steps in one string, which the test splits at
 * spaces and passes to take() in order. Key steps go straight to HeldKeys, while mouse steps go
 * through QTest to a shown window and change the application's button state, which outlives the
 * row.
 */
#include "menu/heldkeys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

class HeldKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldTellWhileAKeyOrAButtonIsHeld_data();
    void shouldTellWhileAKeyOrAButtonIsHeld();
    void shouldNameTheKeyNotWhatItTypes();
};

namespace {

// One step a word: "+A" presses A, "*A" repeats it, "~A" is a repeat's release, "-A" lets it go;
// "forget" and "clear" call those; "press" and "release" take the left mouse button down and up on window.
void take(HeldKeys &keys, QWindow &window, const QString &step)
{
    if (step == u"press"_s) {
        QTest::mousePress(&window, Qt::LeftButton);
        return;
    }
    if (step == u"release"_s) {
        QTest::mouseRelease(&window, Qt::LeftButton);
        return;
    }
    if (step == u"forget"_s) {
        keys.forget();
        return;
    }
    if (step == u"clear"_s) {
        keys.clear();
        return;
    }
    const QChar kind = step.front();
    // Counts on from Key_A by the letter's distance from "A": "+B" gives Key_A + 1, which is
    // Key_B.
    const auto key = Qt::Key(Qt::Key_A + (step.at(1).unicode() - u'A'));
    const bool release = kind == u'-' || kind == u'~';
    const bool repeat = kind == u'*' || kind == u'~';
    // This constructor leaves the native scan code at 0, so A and B differ here by key code alone.
    QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    keys.take(event);
}

} // namespace

void HeldKeysTest::shouldTellWhileAKeyOrAButtonIsHeld_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("heldAtOnce");
    QTest::addColumn<bool>("heldLater");
    // Signals counted after the wait; before it, every row expects none.
    QTest::addColumn<int>("letGo");
    QTest::addColumn<HeldKeys::Input>("inputAtOnce");
    QTest::addColumn<HeldKeys::Input>("inputLater");
    using enum HeldKeys::Input;
    QTest::newRow("nothing") << QString() << false << false << 0 << Nothing << Nothing;
    QTest::newRow("a key held") << u"+A"_s << true << true << 0 << Key << Key;
    QTest::newRow("a key let go, within the grace") << u"+A -A"_s << true << false << 1 << Key << Nothing;
    QTest::newRow("a repeat's release is no release") << u"+A *A ~A"_s << true << true << 0 << Key << Key;
    QTest::newRow("a repeat of a key pressed unseen") << u"*A"_s << true << true << 0 << Key << Key;
    // The second press falls within the grace and calls off the end of the hold, so no signal
    // follows.
    QTest::newRow("the repeat's press after a release taken for one")
        << u"+A -A +A"_s << true << true << 0 << Key << Key;
    QTest::newRow("one key of two let go") << u"+A +B -A"_s << true << true << 0 << Key << Key;
    QTest::newRow("both let go") << u"+A +B -B -A"_s << true << false << 1 << Key << Nothing;
    QTest::newRow("a release of a key never seen") << u"-A"_s << false << false << 0 << Nothing << Nothing;
    // Unlike "clear", "forget" leaves A held for now and lets the hold run out with one signal, as
    // a release does.
    QTest::newRow("forgotten: a key may still repeat")
        << u"+A forget"_s << true << false << 1 << Key << Nothing;
    QTest::newRow("forgotten, and it repeats") << u"+A forget *A"_s << true << true << 0 << Key << Key;
    QTest::newRow("cleared: nothing is waited for")
        << u"+A clear"_s << false << false << 0 << Nothing << Nothing;
    QTest::newRow("cleared within the grace")
        << u"+A -A clear"_s << false << false << 0 << Nothing << Nothing;
    // isHeld() speaks for keys only: a button alone leaves it false, while heldInput() says
    // Button.
    QTest::newRow("a button held") << u"press"_s << false << false << 0 << Button << Button;
    QTest::newRow("a button and a key: the button first")
        << u"+A press"_s << true << true << 0 << Button << Button;
    QTest::newRow("a key let go while a button is held")
        << u"press +A -A"_s << true << false << 1 << Button << Button;
    QTest::newRow("a button let go, a key still held")
        << u"+A press release"_s << true << true << 0 << Key << Key;
    QTest::newRow("a button let go") << u"press release"_s << false << false << 0 << Nothing << Nothing;
}

void HeldKeysTest::shouldTellWhileAKeyOrAButtonIsHeld()
{
    QFETCH(QString, steps);
    QFETCH(bool, heldAtOnce);
    QFETCH(bool, heldLater);
    QFETCH(int, letGo);
    QFETCH(HeldKeys::Input, inputAtOnce);
    QFETCH(HeldKeys::Input, inputLater);
    QWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A button left down would hold the rows after this one.
    const auto letGoOfTheButton = qScopeGuard([&window] {
        // A failed check returns early and the guard still runs, before the window declared above
        // it is destroyed.
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            QTest::mouseRelease(&window, Qt::LeftButton);
    });
    HeldKeys keys(nullptr);
    QSignalSpy spy(&keys, &HeldKeys::letGo);
    // Without SkipEmptyParts an empty string would split into one empty step, and take() would
    // call front() on it.
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts))
        take(keys, window, step);
    QCOMPARE(keys.isHeld(), heldAtOnce);
    QCOMPARE(keys.heldInput(), inputAtOnce);
    QCOMPARE(spy.size(), 0);
    // Past the grace of a tenth of a second, which ends with the signal where a key was let go.
    QTest::qWait(200);
    // Where 0 is expected this passes at once, so only the wait before it gives an unwanted signal
    // time to arrive.
    QTRY_COMPARE(spy.size(), letGo);
    QCOMPARE(keys.isHeld(), heldLater);
    QCOMPARE(keys.heldInput(), inputLater);
}

void HeldKeysTest::shouldNameTheKeyNotWhatItTypes()
{
    // Shift let go first: ":" goes down and ";" comes up, on the same key.
    HeldKeys keys(nullptr);
    // Press and release share scan code 47 but not the key code; matched by key code, the colon
    // would stay held.
    keys.take(QKeyEvent(QEvent::KeyPress, Qt::Key_Colon, Qt::ShiftModifier, 47, 0, 0, u":"_s));
    QVERIFY(keys.isHeld());
    keys.take(QKeyEvent(QEvent::KeyRelease, Qt::Key_Semicolon, Qt::NoModifier, 47, 0, 0, u";"_s));
    QTRY_VERIFY(!keys.isHeld());
}

QTEST_MAIN(HeldKeysTest)
#include "heldkeystest.moc"
