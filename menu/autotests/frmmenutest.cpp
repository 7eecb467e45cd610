/*
 * Drives the options window from outside, as a user would, with presses, keys, scroll bar steps
 * and button clicks, and compares what it shows, what the options file then holds and what the
 * clock window does. Most tests build a Fixture, which writes the options file, opens the clock
 * and right-clicks it to get the options window; system services are replaced by fakes that record
 * times, messages and questions. Settings are stored within the action itself, while boxes, loaded
 * pictures and late answers come through the event loop. So file checks often follow an action
 * directly, whereas messages are awaited with QTRY macros.
 */
#include "menu/frmmenu.h"

#include "app/frmclock.h"
#include "menu/messagesafterinput.h"
#include "openmenu.h"
#include "privileges.h"
#include "testfiles.h"
#include "testpictures.h"
#include "time/timetext.h"
#include "windowfakes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace {

// Expected in two places: the background of the options window, and the clock's surface once its
// picture has been cleared.
const QColor grey(0x80, 0x80, 0x80);

// The program ends when no window is left open.
bool noWindowLeft()
{
    // topLevelWidgets() also lists windows that are closed but not yet deleted, so visibility is
    // what counts, not an empty list.
    const auto windows = QApplication::topLevelWidgets();
    return std::none_of(windows.cbegin(), windows.cend(), [](const QWidget *w) { return w->isVisible(); });
}

// Sends the press to the native window, so Qt itself finds the widget under the point, as with a
// real mouse. windowHandle() is null until the window has been created, so the clock must be shown
// first. The default point lies on the picture, outside the time label. The release follows at
// once so that no button counts as held during the rest of the test.
void press(frmClock &clock, Qt::MouseButton button, QPoint at = QPoint(150, 30))
{
    QTest::mousePress(clock.windowHandle(), button, {}, at);
    QTest::mouseRelease(clock.windowHandle(), button, {}, at);
}

// The lookup matches the type as well as the object name, so a label asked for as a QLineEdit is
// not found. A miss ends the whole test program through qFatal() instead of failing one test,
// which lets callers use the result without a null check.
template <typename T> T *control(QWidget *menu, const QString &name)
{
    T *found = menu->findChild<T *>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// A clock with its options window open, on a folder of the test's own.
struct Fixture
{
    // A null array, the default, means that no options file is written, while an empty but
    // non-null one still writes a file. The file is put in place before the clock window is built,
    // so that the window finds it from its first moment.
    explicit Fixture(const QByteArray &options = QByteArray())
    {
        if (!options.isNull())
            writeOptions(dir, options);
        clockWindow.emplace(fakes.capabilities(), fakes.folder);
        clock.show();
        // A constructor cannot fail a test with QVERIFY. If the window is never exposed the press
        // is left out and menu stays null, which is why tests that use the fixture check f.menu
        // before anything else.
        if (QTest::qWaitForWindowExposed(&clock))
            press(clock, Qt::RightButton);
        menu = openMenu();
    }

    // The order of these members matters: the fakes take their folder from dir, and the clock
    // window takes its services from the fakes. Destruction runs the other way, so the window goes
    // first and the temporary folder last.
    QTemporaryDir dir;
    WindowFakes fakes{dir.path()};
    std::optional<frmClock> clockWindow;
    frmClock &clock = *clockWindow;
    frmMenu *menu = nullptr;

    // Reads a control's text whichever kind it is: a label of that name is tried first, then a
    // line edit. A name that is neither ends the program in control().
    QString text(const QString &name) const
    {
        if (auto *label = menu->findChild<QLabel *>(name))
            return label->text();
        return control<QLineEdit>(menu, name)->text();
    }
    QScrollBar *bar(const QString &name) const { return control<QScrollBar>(menu, name); }
    // click() acts without mouse or keyboard events, so it leaves no button or key held, and it
    // does nothing on a disabled button. Tests about held keys or focus send real events instead.
    void click(const QString &name) const { control<QPushButton>(menu, name)->click(); }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot of the same name, which then runs once per row, with cleanup() after each
// run.
class FrmMenuTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void shouldOpenOnARightPressOutsideTheLabelOnly_data();
    void shouldOpenOnARightPressOutsideTheLabelOnly();
    void shouldOpenOnTheKeyboardsFormsOfTheRightPress_data();
    void shouldOpenOnTheKeyboardsFormsOfTheRightPress();
    void shouldCloseOnEscapeAsCloseOptionsDoes_data();
    void shouldCloseOnEscapeAsCloseOptionsDoes();
    void shouldNameTheStoredValuesAndTheFormatsForScreenReaders();
    void shouldLoadTheDesignValuesWithoutAFile();
    void shouldShowTheStoredTexts_data();
    void shouldShowTheStoredTexts();
    void shouldShowMarkupInTheFileAsText();
    void shouldReportAFileThatCannotBeRead();
    void shouldKeepTypedTextOnASecondPressAndReloadAfterClosing();
    void shouldLayOutEveryControlInItsTabOrder();
    void shouldMoveAndStoreOnAnArrowStep_data();
    void shouldMoveAndStoreOnAnArrowStep();
    void shouldKeepTheOtherCoordinateAsTheFileHeldIt();
    void shouldDoNothingAtTheEndOfTheRange();
    void shouldMoveOnceWhenADraggedThumbIsReleased();
    void shouldReportAFailedSaveAndRunOn();
    void shouldTellOnlyOnceAHeldKeyIsLetGo();
    void shouldTellWhileAKeyStaysDownLongerThanAnyoneHoldsOne();
    void shouldKeepTheRepeatsOfAKeyFromBeforeOutOfAnOpenBox();
    void shouldTellALateAnswerOnlyOnceABarIsLetGo();
    void shouldHandAWaitingMessageToTheClockWhenClosed();
    void shouldTellALateAnswerOnTheClockOnceTheOptionsWindowHasGone();
    void shouldDeleteTheOptionsWindowOnceClosed();
    void shouldRefuseToStoreAPathWithALineBreak();
    void shouldSetAPictureAndStoreItsPath();
    void shouldKeepALongStoredPathWholeAsEdited_data();
    void shouldKeepALongStoredPathWholeAsEdited();
    void shouldSayThatAStoredPathIsTooLongToUse();
    void shouldSetARelativePathFromTheOptionsFolderAndStoreItAsTyped();
    void shouldSetOnlyTheLastOfTwoPresses();
    void shouldKeepEverythingWhenAPictureFailsToLoad_data();
    void shouldKeepEverythingWhenAPictureFailsToLoad();
    void shouldClearThePictureForAnEmptyPath();
    void shouldSetTheSystemTimeFromTheText_data();
    void shouldSetTheSystemTimeFromTheText();
    void shouldShowTheRequestUnderWayUntilTheSystemAnswers_data();
    void shouldShowTheRequestUnderWayUntilTheSystemAnswers();
    void shouldGiveTheFocusBackToThePressedButton_data();
    void shouldGiveTheFocusBackToThePressedButton();
    void shouldPressTheButtonBesideABoxOnReturn_data();
    void shouldPressTheButtonBesideABoxOnReturn();
    void shouldOfferToTurnAutomaticTimeSyncOff_data();
    void shouldOfferToTurnAutomaticTimeSyncOff();
    void shouldNotAskOnceTheOptionsWindowHasClosed();
    void shouldRefuseATimeThatTheZoneSkips();
    void shouldAskForEachChangeOfTheClockBeforeStoringIt();
    void shouldCloseOnlyTheOptionsWindow();
    void shouldEndTheProgramOnCloseClock();
    void shouldCloseBothWhenTheClockIsClosedByTheWindowManager();
};

// Runs once a test's own objects are gone. One turn of the event loop handles what is still
// posted, deferred deletions included, so that a window closed by one test does not turn up in the
// next.
void FrmMenuTest::cleanup()
{
    QTest::qWait(0);
}

void FrmMenuTest::shouldOpenOnARightPressOutsideTheLabelOnly_data()
{
    // The button travels as an int and is turned back into a Qt::MouseButton by the test.
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("opens");
    QTest::newRow("right press on the picture") << int(Qt::RightButton) << QPoint(150, 30) << true;
    QTest::newRow("right press in a corner") << int(Qt::RightButton) << QPoint(249, 199) << true;
    // Together with the first row this separates the place from the button: the same right press
    // opens the window at (150, 30) but not at (50, 183), where the time label is.
    QTest::newRow("right press on the time") << int(Qt::RightButton) << QPoint(50, 183) << false;
    QTest::newRow("left press") << int(Qt::LeftButton) << QPoint(150, 30) << false;
    QTest::newRow("middle press") << int(Qt::MiddleButton) << QPoint(150, 30) << false;
}

void FrmMenuTest::shouldOpenOnARightPressOutsideTheLabelOnly()
{
    QFETCH(int, button);
    QFETCH(QPoint, at);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));
    // Without this check a window left over from an earlier row would pass for one opened by the
    // press below.
    QVERIFY(!openMenu());

    press(clock, Qt::MouseButton(button), at);
    frmMenu *menu = openMenu();
    // Compared in both directions: a row with opens false fails if a window appears, and a row
    // with opens true fails if none does.
    QCOMPARE(menu != nullptr, opens);
    if (menu)
        QCOMPARE(menu->windowTitle(), u"Quorvane Options"_s);
}

void FrmMenuTest::shouldOpenOnTheKeyboardsFormsOfTheRightPress_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
    QTest::newRow("F10 alone") << int(Qt::Key_F10) << int(Qt::NoModifier) << false;
    // The modifiers must match exactly. Shift+F10 opens the window, but one modifier more or less
    // does not, and the same goes for Ctrl with the Menu key.
    QTest::newRow("Ctrl+Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier | Qt::ControlModifier)
                                    << false;
    QTest::newRow("Ctrl+Menu") << int(Qt::Key_Menu) << int(Qt::ControlModifier) << false;
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
}

void FrmMenuTest::shouldOpenOnTheKeyboardsFormsOfTheRightPress()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));
    QTest::keyClick(&clock, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(openMenu() != nullptr, opens);
}

void FrmMenuTest::shouldCloseOnEscapeAsCloseOptionsDoes_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<bool>("closes");
    QTest::newRow("in txtPath") << u"txtPath"_s << false << true;
    QTest::newRow("in txtTime") << u"txtTime"_s << false << true;
    QTest::newRow("on cmdSetImg") << u"cmdSetImg"_s << false << true;
    QTest::newRow("on HScroll1") << u"HScroll1"_s << false << true;
    // A held Escape that closed something else keeps sending repeats to whatever gets the focus
    // next. Such a repeat must leave the options window open.
    QTest::newRow("a repeat, of an Escape that went down elsewhere") << u"txtPath"_s << true << false;
}

void FrmMenuTest::shouldCloseOnEscapeAsCloseOptionsDoes()
{
    QFETCH(QString, focus);
    QFETCH(bool, repeat);
    QFETCH(bool, closes);
    Fixture f("1=1500\r\n2=3000\r\n3=\r\n");
    QVERIFY(f.menu);
    auto *control = f.menu->findChild<QWidget *>(focus);
    QVERIFY(control);
    control->setFocus();
    // The event is built by hand because QTest::keyClick() cannot mark a key press as an automatic
    // repeat. It goes to the focused control; when the control ignores it, Qt passes it up the
    // parents, so the window gets its turn whichever control had the focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(control, &escape);
    QTest::qWait(0);
    QCOMPARE(openMenu() == nullptr, closes);
    QVERIFY(f.clock.isVisible());
    // Escape only closes: it stores nothing and reports nothing, and the clock stays open.
    QCOMPARE(readOptions(f.dir), QByteArray("1=1500\r\n2=3000\r\n3=\r\n"));
    QVERIFY(f.fakes.boxes.messages.isEmpty());
}

void FrmMenuTest::shouldNameTheStoredValuesAndTheFormatsForScreenReaders()
{
    // The example date 12/24/2026 depends on the locale at the time the window is built. The
    // default is put back directly after the fixture, before the first check, because a failing
    // QVERIFY returns at once and would leave en_US behind for later tests.
    QLocale::setDefault(QLocale(u"en_US"_s));
    Fixture f("1=1500\r\n2=abc\r\n");
    QLocale::setDefault(QLocale::system());
    QVERIFY(f.menu);
    const auto name = [&f](const QString &control) {
        return f.menu->findChild<QWidget *>(control)->accessibleName();
    };
    QCOMPARE(name(u"lblTopVal"_s), u"Stored position from top: 1500"_s);
    // Shown as the file holds it, as the label does.
    QCOMPARE(name(u"lblLeftVal"_s), u"Stored position from left: abc"_s);
    // The bar does not start from the stored text: with 2=abc it stands at its design value 11500,
    // so one step of 10 gives 11510. The accessible name has to follow the label after the step.
    f.bar(u"HScroll1"_s)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(name(u"lblLeftVal"_s), u"Stored position from left: 11510"_s);

    const auto *time = control<QLineEdit>(f.menu, u"txtTime"_s);
    QCOMPARE(time->accessibleName(), u"Time to set"_s);
    QCOMPARE(time->accessibleDescription(), u"Type a time such as 7:30 PM or 19:30."_s);
    const auto *date = control<QLineEdit>(f.menu, u"txtDate"_s);
    QCOMPARE(date->accessibleName(), u"Date to set"_s);
    QCOMPARE(date->accessibleDescription(), u"Type a date such as 12/24/2026."_s);

    // The file that the window saves to, which depends on where the program is.
    const QString keptIn = u"The settings are kept in %1/options.txt."_s.arg(f.dir.path());
    QCOMPARE(f.menu->accessibleDescription(), keptIn);
    QCOMPARE(f.menu->toolTip(), keptIn);
}

void FrmMenuTest::shouldLoadTheDesignValuesWithoutAFile()
{
    Fixture f;
    QVERIFY(f.menu);
    QCOMPARE(f.text(u"lblTopVal"_s), u"7900"_s);
    QCOMPARE(f.text(u"lblLeftVal"_s), u"11500"_s);
    QCOMPARE(f.text(u"txtPath"_s), QString());
    QCOMPARE(f.text(u"txtTime"_s), u"00:00"_s);
    // The fake clock stands at 22 December 2026, so the date box is filled from it, in the format
    // of the current locale. The time box starts at 00:00 whatever the time is.
    QCOMPARE(f.text(u"txtDate"_s), dateText(QLocale(), QDate(2026, 12, 22)));
    QCOMPARE(f.bar(u"HScroll1"_s)->value(), 11500);
    QCOMPARE(f.bar(u"VScroll1"_s)->value(), 7900);
    // Opening the window must not create the file; the design values are only written with the
    // first change.
    QVERIFY(!QFile::exists(f.dir.filePath(u"options.txt"_s)));
    QVERIFY(f.fakes.boxes.messages.isEmpty());
    // The focus arrives with the window's activation, which the window system grants some time
    // after showing, hence the retry.
    QTRY_COMPARE(QApplication::focusWidget(), control<QLineEdit>(f.menu, u"txtPath"_s));
}

void FrmMenuTest::shouldShowTheStoredTexts_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("all three") << QByteArray("1=120\r\n2=450\r\n3=/p/sky.jpg\r\n")
                               << QStringList{u"120"_s, u"450"_s, u"/p/sky.jpg"_s};
    QTest::newRow("only the left") << QByteArray("2=450\r\n") << QStringList{u"7900"_s, u"450"_s, QString()};
    // The entry 1 occurs twice and the later, empty one wins, so the top label is empty. An entry
    // without a number does not fall back to 7900; only a missing entry does, as the row before
    // this one shows for the top.
    QTest::newRow("top that is no number")
        << QByteArray("1=abc\r\n1=\r\n") << QStringList{QString(), u"11500"_s, QString()};
}

void FrmMenuTest::shouldShowTheStoredTexts()
{
    QFETCH(QByteArray, options);
    QFETCH(QStringList, shown);
    Fixture f(options);
    QVERIFY(f.menu);
    QCOMPARE(f.text(u"lblTopVal"_s), shown[0]);
    QCOMPARE(f.text(u"lblLeftVal"_s), shown[1]);
    QCOMPARE(f.text(u"txtPath"_s), shown[2]);
    // The bar keeps its design value even in the row that stores 450 for the left. Only the labels
    // and the path box follow the file.
    QCOMPARE(f.bar(u"HScroll1"_s)->value(), 11500);
    // Byte for byte the same file: showing the values must not tidy or rewrite it.
    QCOMPARE(readOptions(f.dir), options);
}

void FrmMenuTest::shouldShowMarkupInTheFileAsText()
{
    // A picture that a label would load and show if it took the entry for markup.
    QTemporaryDir pictures;
    // The height of 300 pixels is far beyond a line of text, so a label that rendered the image
    // could not pass the height check below.
    const QString picture = pictureFile(pictures, u"tall.png"_s, QSize(20, 300), Qt::red);
    const QString top = u"<h1>BIG</h1>"_s;
    const QString left = u"<img src=\"%1\">"_s.arg(picture);
    Fixture f((u"1=%1\r\n2=%2\r\n"_s.arg(top, left)).toUtf8());
    QVERIFY(f.menu);

    for (const auto &[name, text] : {std::pair{u"lblTopVal"_s, top}, std::pair{u"lblLeftVal"_s, left}}) {
        auto *shown = control<QLabel>(f.menu, name);
        // text() returns the same string whether or not a label treats it as markup, so this
        // comparison alone proves little. The size hint tells the difference: plain text is one
        // line high and as wide as its characters, with two pixels allowed for rounding.
        QCOMPARE(shown->text(), text);
        const QFontMetrics metrics = shown->fontMetrics();
        QCOMPARE(shown->sizeHint().height(), metrics.height());
        QVERIFY(qAbs(shown->sizeHint().width() - metrics.horizontalAdvance(text)) <= 2);
    }
}

void FrmMenuTest::shouldReportAFileThatCannotBeRead()
{
    // A plain file that fails when read, even for root.
    SKIP_UNLESS_GRANTED(Privileges::openRefusal("/proc/self/mem"));
    QTemporaryDir dir;
    // The link has to exist before the clock is built, because the clock itself also meets the
    // unreadable file and reports it. That is the first message; opening the options window adds
    // the second.
    QVERIFY(QFile::link(u"/proc/self/mem"_s, dir.filePath(u"options.txt"_s)));
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));
    QTRY_COMPARE(fakes.boxes.messages.size(), 1);

    press(clock, Qt::RightButton);
    frmMenu *menu = openMenu();
    QVERIFY(menu);
    QTRY_COMPARE(fakes.boxes.messages.size(), 2);
    QVERIFY(fakes.boxes.messages[1].contains(dir.filePath(u"options.txt"_s)));
    // With nothing readable the window still opens and falls back to the design values, as if
    // there were no file.
    QCOMPARE(control<QLabel>(menu, u"lblTopVal"_s)->text(), u"7900"_s);
    QCOMPARE(control<QLabel>(menu, u"lblLeftVal"_s)->text(), u"11500"_s);
}

void FrmMenuTest::shouldKeepTypedTextOnASecondPressAndReloadAfterClosing()
{
    Fixture f("3=/stored.png\r\n");
    QVERIFY(f.menu);
    control<QLineEdit>(f.menu, u"txtPath"_s)->setText(u"typed"_s);
    // The day moves on while the window is open. A second right press must find the same window
    // with the old date, 22 December; only a window opened anew shows the 23rd.
    f.fakes.clock.now = f.fakes.clock.now.addDays(1);

    press(f.clock, Qt::RightButton);
    QCOMPARE(openMenu(), f.menu);
    QCOMPARE(f.text(u"txtPath"_s), u"typed"_s);
    QCOMPARE(f.text(u"txtDate"_s), dateText(QLocale(), QDate(2026, 12, 22)));

    f.click(u"cmdExit"_s);
    // Checked without a turn of the event loop: after the click the window no longer counts as
    // open, so the next press makes a new one that reads the file again and drops the typed text.
    QVERIFY(!openMenu());
    press(f.clock, Qt::RightButton);
    f.menu = openMenu();
    QVERIFY(f.menu);
    QCOMPARE(f.text(u"txtPath"_s), u"/stored.png"_s);
    QCOMPARE(f.text(u"txtDate"_s), dateText(QLocale(), QDate(2026, 12, 23)));
}

void FrmMenuTest::shouldLayOutEveryControlInItsTabOrder()
{
    Fixture f;
    QVERIFY(f.menu);
    const qreal scale = f.menu->layoutScale();
    QVERIFY(scale >= 1.0 && scale <= 2.0);
    // Turns design units into pixels the way the window is expected to, 15 units to the pixel,
    // rounding once after scaling and once after dividing. At a scale of 1 the width 6015 becomes
    // 401 and the height 3735 becomes 249.
    const auto pixels = [scale](int twips) {
        return qRound(qRound(twips * scale) / 15.0);
    };
    QCOMPARE(f.menu->size(), QSize(pixels(6015), pixels(3735)));
    QCOMPARE(control<QWidget>(f.menu, u"cmdCloseAll"_s)->geometry(),
             QRect(pixels(3000), pixels(3360), pixels(2895), pixels(315)));
    QCOMPARE(control<QWidget>(f.menu, u"HScroll1"_s)->geometry(),
             QRect(pixels(360), pixels(2280), pixels(2295), pixels(255)));
    // A widget's geometry is relative to its parent, so the rectangle checked above only means
    // something together with the parent being framePosition.
    QCOMPARE(control<QWidget>(f.menu, u"HScroll1"_s)->parentWidget()->objectName(), u"framePosition"_s);

    // The order in which Tab must visit the controls. The date box comes after its button, unlike
    // the path and time boxes, which come before theirs.
    const QStringList order{u"txtPath"_s,  u"cmdSetImg"_s, u"cmdExit"_s,    u"cmdCloseAll"_s, u"HScroll1"_s,
                            u"VScroll1"_s, u"txtTime"_s,   u"cmdSetTime"_s, u"cmdSetDate"_s,  u"txtDate"_s};
    QWidget *focus = control<QWidget>(f.menu, order.first());
    for (const QString &name : order) {
        QCOMPARE(focus->objectName(), name);
        QVERIFY2(!focus->accessibleName().isEmpty(), qPrintable(name));
        focus = focus->nextInFocusChain();
        // The focus chain is a ring through all widgets of the window, including those that Tab
        // passes over. They are skipped here, so that only Tab stops are compared with the list.
        while (!(focus->focusPolicy() & Qt::TabFocus))
            focus = focus->nextInFocusChain();
    }
    // Tab from the last control comes back to the first.
    QCOMPARE(focus->objectName(), order.first());
    // The title bar must offer no close, minimise, maximise or system menu button.
    QVERIFY(!(f.menu->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                       Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint)));
    QCOMPARE(f.menu->palette().color(QPalette::Window), grey);
}

void FrmMenuTest::shouldMoveAndStoreOnAnArrowStep_data()
{
    QTest::addColumn<QString>("bar");
    // One number carries two kinds of input: positive values are slider actions, negative ones are
    // key codes with the sign turned. This works because the slider actions used and all key codes
    // are above zero.
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("stored");
    // The clock's expected left and top, where -1 means that this coordinate must stay as it was.
    // QPointF(11510, -1) therefore reads: left becomes 11510, top does not move.
    QTest::addColumn<QPointF>("clock");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("right arrow") << u"HScroll1"_s << int(QAbstractSlider::SliderSingleStepAdd)
                                 << QByteArray("1=7900\r\n2=11510\r\n3=\r\n") << QPointF(11510, -1)
                                 << int(Qt::NoModifier);
    QTest::newRow("up arrow") << u"VScroll1"_s << int(QAbstractSlider::SliderSingleStepSub)
                              << QByteArray("1=7890\r\n2=11500\r\n3=\r\n") << QPointF(-1, 7890)
                              << int(Qt::NoModifier);
    // The page step is 10 like the single step, so a click on the track moves no further than an
    // arrow: 11500 becomes 11490.
    QTest::newRow("track click") << u"HScroll1"_s << int(QAbstractSlider::SliderPageStepSub)
                                 << QByteArray("1=7900\r\n2=11490\r\n3=\r\n") << QPointF(11490, -1)
                                 << int(Qt::NoModifier);
    QTest::newRow("right key") << u"HScroll1"_s << -int(Qt::Key_Right)
                               << QByteArray("1=7900\r\n2=11510\r\n3=\r\n") << QPointF(11510, -1)
                               << int(Qt::NoModifier);
    QTest::newRow("left key") << u"HScroll1"_s << -int(Qt::Key_Left)
                              << QByteArray("1=7900\r\n2=11490\r\n3=\r\n") << QPointF(11490, -1)
                              << int(Qt::NoModifier);
    QTest::newRow("down key") << u"VScroll1"_s << -int(Qt::Key_Down)
                              << QByteArray("1=7910\r\n2=11500\r\n3=\r\n") << QPointF(-1, 7910)
                              << int(Qt::NoModifier);
    QTest::newRow("page up key") << u"VScroll1"_s << -int(Qt::Key_PageUp)
                                 << QByteArray("1=7890\r\n2=11500\r\n3=\r\n") << QPointF(-1, 7890)
                                 << int(Qt::NoModifier);
    // As on every scroll bar: towards the end, right or down.
    QTest::newRow("page down key, across")
        << u"HScroll1"_s << -int(Qt::Key_PageDown) << QByteArray("1=7900\r\n2=11510\r\n3=\r\n")
        << QPointF(11510, -1) << int(Qt::NoModifier);
    QTest::newRow("page up key, across")
        << u"HScroll1"_s << -int(Qt::Key_PageUp) << QByteArray("1=7900\r\n2=11490\r\n3=\r\n")
        << QPointF(11490, -1) << int(Qt::NoModifier);
    QTest::newRow("page down key, down")
        << u"VScroll1"_s << -int(Qt::Key_PageDown) << QByteArray("1=7910\r\n2=11500\r\n3=\r\n")
        << QPointF(-1, 7910) << int(Qt::NoModifier);
    // The number pad's PageDown, with Num Lock off.
    QTest::newRow("number pad page down key, across")
        << u"HScroll1"_s << -int(Qt::Key_PageDown) << QByteArray("1=7900\r\n2=11510\r\n3=\r\n")
        << QPointF(11510, -1) << int(Qt::KeypadModifier);
}

void FrmMenuTest::shouldMoveAndStoreOnAnArrowStep()
{
    QFETCH(QString, bar);
    QFETCH(int, action);
    QFETCH(QByteArray, stored);
    QFETCH(QPointF, clock);
    QFETCH(int, modifiers);
    Fixture f;
    QVERIFY(f.menu);
    // Taken before the step so that the rows marked -1 have something to compare the untouched
    // coordinate with.
    const float top = f.clock.Top();
    const float left = f.clock.Left();

    // Negative actions are keys pressed on the window while the scroll bar has the focus.
    if (action < 0) {
        // Keys sent to the native window go to its focus widget, which needs an active window.
        // This also takes the path through the window's own key handling, which a key sent
        // straight to the bar would skip.
        f.menu->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.menu));
        f.bar(bar)->setFocus();
        QTest::keyClick(f.menu->windowHandle(), Qt::Key(-action), Qt::KeyboardModifiers(modifiers));
    } else
        f.bar(bar)->triggerAction(QAbstractSlider::SliderAction(action));
    // Read without waiting: the step stores its result before it returns. The file gets all three
    // entries, also those that the step did not touch.
    QCOMPARE(readOptions(f.dir), stored);
    QCOMPARE(f.clock.Left(), clock.x() < 0 ? left : float(clock.x()));
    QCOMPARE(f.clock.Top(), clock.y() < 0 ? top : float(clock.y()));
    // The window's place in pixels is the coordinate divided by 15 and rounded: a left of 11510
    // gives 767.33, hence 767, and a top of 7900 gives 526.67, hence 527.
    QCOMPARE(f.clock.pos(), QPoint(qRound(f.clock.Left() / 15), qRound(f.clock.Top() / 15)));
    QVERIFY(f.fakes.boxes.messages.isEmpty());
}

void FrmMenuTest::shouldKeepTheOtherCoordinateAsTheFileHeldIt()
{
    // The entries are out of order, one is no number and one line is a note. A save writes the
    // three entries in the order 1, 2, 3 and drops the note.
    Fixture f("2=abc\r\n; note\r\n1=300\r\n3= /typed path \r\n");
    QVERIFY(f.menu);
    control<QLineEdit>(f.menu, u"txtPath"_s)->setText(u"not confirmed"_s);
    f.bar(u"VScroll1"_s)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The moved coordinate comes from the bar, 7900 plus 10, not from the stored 300. The other
    // coordinate keeps its text abc instead of being turned into a number. The path is taken from
    // the box as it stands, although Set was never pressed.
    QCOMPARE(readOptions(f.dir), QByteArray("1=7910\r\n2=abc\r\n3=not confirmed\r\n"));
}

void FrmMenuTest::shouldDoNothingAtTheEndOfTheRange()
{
    Fixture f;
    QVERIFY(f.menu);
    QScrollBar *bar = f.bar(u"HScroll1"_s);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 32767);
    QCOMPARE(bar->singleStep(), 10);
    QCOMPARE(bar->pageStep(), 10);
    // This jump is a real change and saves the file. The file is then removed, so that any later
    // save would give itself away by bringing it back.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(f.text(u"lblLeftVal"_s), u"32767"_s);
    QVERIFY(QFile::remove(f.dir.filePath(u"options.txt"_s)));

    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QVERIFY(!QFile::exists(f.dir.filePath(u"options.txt"_s)));
    // At the maximum neither the right arrow nor End changes the value, so nothing may be stored
    // and the clock stays at 32767.
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_End);
    QVERIFY(!QFile::exists(f.dir.filePath(u"options.txt"_s)));
    QCOMPARE(f.clock.Left(), 32767.0f);
}

void FrmMenuTest::shouldMoveOnceWhenADraggedThumbIsReleased()
{
    Fixture f;
    QVERIFY(f.menu);
    QScrollBar *bar = f.bar(u"VScroll1"_s);
    const float top = f.clock.Top();
    // Stands for holding the thumb with the mouse. The two positions that follow are places it is
    // dragged through; neither may move the clock or reach the file.
    bar->setSliderDown(true);
    bar->setSliderPosition(5000);
    bar->setSliderPosition(3000);
    QCOMPARE(f.clock.Top(), top);
    QVERIFY(!QFile::exists(f.dir.filePath(u"options.txt"_s)));

    // Letting go turns the last position into the value. Only 3000 is stored, and 5000 leaves no
    // trace.
    bar->setSliderDown(false);
    QCOMPARE(f.clock.Top(), 3000.0f);
    QCOMPARE(readOptions(f.dir), QByteArray("1=3000\r\n2=11500\r\n3=\r\n"));
}

void FrmMenuTest::shouldReportAFailedSaveAndRunOn()
{
    Fixture f;
    QVERIFY(f.menu);
    // A folder of the same name makes the save fail. It is made after the fixture has opened its
    // windows, so that they start as without a file and only the save meets it.
    QVERIFY(QDir(f.dir.path()).mkdir(u"options.txt"_s));
    f.bar(u"HScroll1"_s)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The step takes effect although it cannot be stored: the clock moves and the label shows the
    // new value.
    QCOMPARE(f.clock.Left(), 11510.0f);
    QCOMPARE(f.text(u"lblLeftVal"_s), u"11510"_s);
    // The box waits until the step's input has been handled.
    QVERIFY(f.fakes.boxes.messages.isEmpty());
    QTRY_COMPARE(f.fakes.boxes.messages.size(), 1);
    QVERIFY(f.fakes.boxes.messages[0].contains(u"could not be saved"_s));
    // The failed save must not have replaced or removed what stood in its way.
    QVERIFY(QFileInfo(f.dir.filePath(u"options.txt"_s)).isDir());
}

void FrmMenuTest::shouldTellOnlyOnceAHeldKeyIsLetGo()
{
    Fixture f;
    QVERIFY(f.menu);
    // A path that fails to load, so that each press of the button has a reason to show a box.
    control<QLineEdit>(f.menu, u"txtPath"_s)->setText(f.dir.filePath(u"missing.png"_s));
    auto *set = control<QPushButton>(f.menu, u"cmdSetImg"_s);
    set->setFocus();
    // Return presses the focused button at once, and again at each repeat of the held key.
    QTest::keyPress(set, Qt::Key_Return);
    for (int repeat = 0; repeat < 3; ++repeat) {
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(set, &again);
        QTest::qWait(50);
    }
    // More than 150 ms have passed and the loads have had time to fail, yet no box may open while
    // the key is down, or the box would receive the repeats of the key.
    QVERIFY(f.fakes.boxes.messages.isEmpty());
    QTest::keyRelease(set, Qt::Key_Return);
    QTRY_COMPARE(f.fakes.boxes.messages, QStringList{u"Invalid file type or file path."_s});
    // The press and its three repeats must lead to one box in all. The wait gives a second one the
    // time to appear.
    QTest::qWait(150);
    QCOMPARE(f.fakes.boxes.messages.size(), 1);
}

void FrmMenuTest::shouldTellWhileAKeyStaysDownLongerThanAnyoneHoldsOne()
{
    // A tool pressed Return and never let it go: the key repeats for ever.
    Fixture f;
    QVERIFY(f.menu);
    control<QLineEdit>(f.menu, u"txtPath"_s)->setText(f.dir.filePath(u"missing.png"_s));
    auto *set = control<QPushButton>(f.menu, u"cmdSetImg"_s);
    set->setFocus();
    QTest::keyPress(set, Qt::Key_Return);
    QElapsedTimer down;
    down.start();
    // Sends a repeat about every 50 ms until the given time since the key first went down. The
    // timer is not restarted, so the second call carries on where the first one stopped.
    const auto repeatFor = [&](qint64 msecs) {
        while (down.elapsed() < msecs) {
            QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(set, &again);
            QTest::qWait(50);
        }
    };
    // Half a second before the limit the message is still held back; half a second after it the
    // message must have been shown, although the key is down. The margins keep a slow machine from
    // failing the test.
    repeatFor(MessagesAfterInput::longestKeyHold.count() - 500);
    QVERIFY(f.fakes.boxes.messages.isEmpty());
    repeatFor(MessagesAfterInput::longestKeyHold.count() + 500);
    // One message for the whole time, however many repeats pressed the button.
    QCOMPARE(f.fakes.boxes.messages, QStringList{u"Invalid file type or file path."_s});
}

void FrmMenuTest::shouldKeepTheRepeatsOfAKeyFromBeforeOutOfAnOpenBox()
{
    Fixture f;
    QVERIFY(f.menu);
    control<QLineEdit>(f.menu, u"txtPath"_s)->setText(f.dir.filePath(u"missing.png"_s));
    auto *set = control<QPushButton>(f.menu, u"cmdSetImg"_s);
    set->setFocus();
    // Counts the presses that really reach the button. The list seen takes this count at three
    // moments while the box is open.
    QSignalSpy clicks(set, &QPushButton::clicked);
    // The timestamps are set by hand because they are what tells a split repeat from a new press:
    // a release and a press that carry the same time are one repeat.
    const auto send = [set](QEvent::Type type, bool repeat, quint64 time) {
        QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier, QString(), repeat);
        key.setTimestamp(time);
        QApplication::sendEvent(set, &key);
    };
    // While the box is open, a repeat of Return, held or stuck since before, reaches nothing, also one
    // whose halves Qt took for a release and a press of the user's (one time for both); Return pressed
    // anew, and its repeats, do.
    QList<qsizetype> seen;
    f.fakes.boxes.whileShown = [&] {
        // The presses let through below fail to load the picture as well and may bring up another
        // box. The script must run only for the first one.
        if (!seen.isEmpty())
            return;
        send(QEvent::KeyPress, true, 100);
        seen << clicks.size();
        send(QEvent::KeyRelease, false, 140);
        send(QEvent::KeyPress, false, 140);
        seen << clicks.size();
        send(QEvent::KeyPress, false, 300);
        send(QEvent::KeyPress, true, 340);
        seen << clicks.size();
    };
    set->click();
    QTRY_COMPARE(f.fakes.boxes.messages.size(), 1);
    // The click() before the box counts 1. The repeat at 100 and the pair at 140 add nothing, so
    // the count stays 1 twice. The new press at 300 and its repeat at 340 both arrive, which makes
    // 3.
    QCOMPARE(seen, (QList<qsizetype>{1, 1, 3}));
}

void FrmMenuTest::shouldTellALateAnswerOnlyOnceABarIsLetGo()
{
    Fixture f;
    QVERIFY(f.menu);
    QVERIFY(QTest::qWaitForWindowExposed(f.menu));
    // The fake now keeps the request open and leaves its callback in lateAnswer, so the test
    // decides when the system answers.
    f.fakes.clockSetter.answerLater = true;
    f.click(u"cmdSetTime"_s);
    QVERIFY(f.fakes.clockSetter.lateAnswer);

    // The refusal comes while the right arrow of HScroll1 is held down: the bar keeps stepping, and the
    // box waits for the release instead of taking it.
    auto *bar = f.bar(u"HScroll1"_s);
    // A point three pixels from the right end of the bar, at half its height, which is on the
    // right arrow. It is mapped to the window because the bar sits inside a frame and the press
    // goes to the window.
    const QPoint arrow = bar->mapTo(f.menu, QPoint(bar->width() - 3, bar->height() / 2));
    QTest::mousePress(f.menu->windowHandle(), Qt::LeftButton, {}, arrow);
    // The first step gives 11510. A value beyond that shows that the held arrow has begun to
    // repeat.
    QTRY_VERIFY(bar->value() > 11510);
    f.fakes.clockSetter.lateAnswer(u"The system did not change the clock."_s, true);
    QTest::qWait(100);
    QVERIFY(f.fakes.boxes.messages.isEmpty());
    QTest::mouseRelease(f.menu->windowHandle(), Qt::LeftButton, {}, arrow);
    QTRY_COMPARE(f.fakes.boxes.messages, QStringList{u"The system did not change the clock."_s});
    // If the box had taken the release, the bar would still believe the arrow to be held and go on
    // stepping. A value that stays the same for 200 ms shows that the release reached it.
    const int released = bar->value();
    QTest::qWait(200);
    QCOMPARE(bar->value(), released);
}

void FrmMenuTest::shouldHandAWaitingMessageToTheClockWhenClosed()
{
    Fixture f;
    QVERIFY(f.menu);
    QVERIFY(QTest::qWaitForWindowExposed(f.menu));
    // The message waits for the button held on the window, which then closes.
    auto *label = control<QLabel>(f.menu, u"Label2"_s);
    // A label does nothing with the press, so the button is merely held while the message comes
    // up.
    const QPoint on = label->mapTo(f.menu, label->rect().center());
    QTest::mousePress(f.menu->windowHandle(), Qt::LeftButton, {}, on);
    // No time can be read from this text, so the press of Set Time leads straight to a message
    // without asking the system.
    control<QLineEdit>(f.menu, u"txtTime"_s)->setText(u"zz"_s);
    f.click(u"cmdSetTime"_s);
    QTest::qWait(150);
    QVERIFY(f.fakes.boxes.messages.isEmpty());
    f.menu->close();
    // The window on which the button went down has closed, so the release arrives on the clock. It
    // still has to free the waiting message.
    QTest::mouseRelease(f.clock.windowHandle(), Qt::LeftButton, {}, QPoint(150, 30));
    QTRY_COMPARE(f.fakes.boxes.messages, QStringList{u"Incorrect Time Format (please use HH:MM)"_s});
    // The box must belong to the clock, since the options window that caused the message is no
    // longer there to own it.
    QCOMPARE(f.fakes.boxes.messageOwners, QList<const QWidget *>{&f.clock});
}

void FrmMenuTest::shouldTellALateAnswerOnTheClockOnceTheOptionsWindowHasGone()
{
    Fixture f;
    QVERIFY(f.menu);
    f.fakes.clockSetter.answerLater = true;
    f.click(u"cmdSetTime"_s);
    QVERIFY(f.fakes.clockSetter.lateAnswer);
    const QPointer<frmMenu> menu(f.menu);
    f.click(u"cmdExit"_s);
    // Waits until the window is deleted, not just hidden, so that the answer below comes when
    // there is no object left to receive it.
    QTRY_VERIFY(!menu);

    f.fakes.clockSetter.lateAnswer(u"The system did not change the clock."_s, true);
    // Even with no input under way the message is not shown inside the answer itself but by a
    // later turn of the event loop.
    QVERIFY(f.fakes.boxes.messages.isEmpty());
    QTRY_COMPARE(f.fakes.boxes.messages, QStringList{u"The system did not change the clock."_s});
    QCOMPARE(f.fakes.boxes.messageOwners, QList<const QWidget *>{&f.clock});
}

void FrmMenuTest::shouldDeleteTheOptionsWindowOnceClosed()
{
    Fixture f;
    QVERIFY(f.menu);
    const QPointer<frmMenu> first(f.menu);
    f.click(u"cmdExit"_s);
    QTRY_VERIFY(!first);
    // A new one at the next opening.
    press(f.clock, Qt::RightButton);
    const QPointer<frmMenu> second(openMenu());
    QVERIFY(second);
    // Closing the clock closes the options window with it, and that way must lead to its deletion
    // too.
    f.clock.close();
    QTRY_VERIFY(!second);
}

void FrmMenuTest::shouldRefuseToStoreAPathWithALineBreak()
{
    const QByteArray previous("1=1\r\n2=2\r\n3=\r\n");
    Fixture f(previous);
    QVERIFY(f.menu);
    // Written as it is, this path would add a line of its own to the file, and 1=999 would be read
    // as the stored top.
    control<QLineEdit>(f.menu, u"txtPath"_s)->setText(u"sky.png\n1=999"_s);
    f.bar(u"HScroll1"_s)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The whole save is refused, not only the path: the step to 11510 is not stored either, and
    // the file keeps its bytes.
    QCOMPARE(readOptions(f.dir), previous);
    QTRY_COMPARE(f.fakes.boxes.messages.size(), 1);
    QVERIFY(f.fakes.boxes.messages[0].contains(u"line break"_s));
}

void FrmMenuTest::shouldSetAPictureAndStoreItsPath()
{
    Fixture f("1=120\r\n2=450\r\n");
    QVERIFY(f.menu);
    const QString path = pictureFile(f.dir, u"blue sky.png"_s, QSize(300, 300), Qt::blue);
    control<QLineEdit>(f.menu, u"txtPath"_s)->setText(path);
    f.click(u"cmdSetImg"_s);
    // The picture is loaded in the background, hence the retry. A pixel in the top row, far to the
    // right, shows that it covers the width of the clock.
    QTRY_COMPARE(f.clock.grab().toImage().pixelColor(249, 0), QColor(Qt::blue));
    QVERIFY(f.fakes.boxes.messages.isEmpty());
    // The file had no path entry and gets one; the two coordinates keep the stored texts. The
    // blank in the file name needs no quoting.
    QCOMPARE(readOptions(f.dir), "1=120\r\n2=450\r\n3=" + path.toUtf8() + "\r\n");
}

void FrmMenuTest::shouldKeepALongStoredPathWholeAsEdited_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("edit");
    // By default a QLineEdit holds 32767 characters, so 40,000 would be cut without a higher
    // limit. The cast is needed because Qt Test insists that the streamed type matches the
    // column's.
    QTest::newRow("longer than Qt's box, untouched") << qsizetype(40'000) << QString();
    QTest::newRow("longer than Qt's box, its first character typed over") << qsizetype(40'000) << u"first"_s;
    QTest::newRow("the longest the clock takes, its first character typed over")
        << LongestPicturePath << u"first"_s;
    QTest::newRow("longer than Qt's box, its last character deleted") << qsizetype(40'000) << u"last"_s;
    QTest::newRow("longer than Qt's box, replaced") << qsizetype(40'000) << u"replaced"_s;
}

void FrmMenuTest::shouldKeepALongStoredPathWholeAsEdited()
{
    QFETCH(qsizetype, length);
    QFETCH(QString, edit);
    // Not only one byte a character: the file holds UTF-8.
    QString stored = u"/pics/"_s;
    // Appends whole pieces of nine characters until the text is long enough, then cuts it to the
    // exact length. For 40,000 characters, 6 come from the prefix and 39,994 remain, which is 4443
    // pieces and 7 characters. The text then ends in a blank, which has to survive as well.
    while (stored.size() < length)
        stored += u"Bilder ä "_s;
    stored.truncate(length);
    Fixture f("1=120\r\n2=450\r\n3=" + stored.toUtf8() + "\r\n");
    QVERIFY(f.menu);
    auto *box = control<QLineEdit>(f.menu, u"txtPath"_s);
    QCOMPARE(box->text(), stored);
    QString expected = stored;
    // The edits are made with keys, since setText() would replace the text as a whole. The old
    // character is deleted before the new one is typed, so that a path of the greatest length
    // never has to exceed it.
    if (edit == u"first"_s) {
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClick(box, Qt::Key_X);
        expected = u'x' + stored.mid(1);
    } else if (edit == u"last"_s) {
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClick(box, Qt::Key_Backspace);
        expected.chop(1);
    } else if (edit == u"replaced"_s) {
        box->selectAll();
        QTest::keyClicks(box, u"/srv/new.png"_s);
        expected = u"/srv/new.png"_s;
    }
    // Any step saves the contents of the path box, so this writes the path without Set being
    // pressed. The left becomes 11510 because the bar starts at 11500, not at the stored 450.
    f.bar(u"HScroll1"_s)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(readOptions(f.dir), "1=120\r\n2=11510\r\n3=" + expected.toUtf8() + "\r\n");
    // The start said that no such picture can be read; the save said nothing.
    QCOMPARE(f.fakes.boxes.messages.filter(u"could not be saved"_s), QStringList());
}

// A path longer than the box holds is never shown cut: the start skips it and the window says so.
void FrmMenuTest::shouldSayThatAStoredPathIsTooLongToUse()
{
    // The slash makes the path one character longer than the limit, the smallest length that has
    // to be turned away.
    const QByteArray stored = '/' + QByteArray(LongestPicturePath, 'p');
    Fixture f("1=120\r\n2=450\r\n3=" + stored + "\r\n");
    QVERIFY(f.menu);
    QCOMPARE(control<QLineEdit>(f.menu, u"txtPath"_s)->text(), QString());
    const QString length = QString::number(LongestPicturePath + 1);
    // The start quotes the beginning of the entry and names its length. Each is expected in
    // exactly one message, which also shows that opening the options window does not repeat them.
    QCOMPARE(f.fakes.boxes.messages.filter(u"3=/ppp"_s).size(), 1);
    QVERIFY2(f.fakes.boxes.messages.filter(u"picture path is "_s + length + u" characters long"_s).size() ==
                 1,
             qPrintable(f.fakes.boxes.messages.join(u'\n')));
    // Told once the window shows.
    QTRY_VERIFY2(f.fakes.boxes.messages.filter(u"The path box starts empty"_s).size() == 1,
                 qPrintable(f.fakes.boxes.messages.join(u'\n')));
    // Nothing was saved yet.
    QCOMPARE(readOptions(f.dir), "1=120\r\n2=450\r\n3=" + stored + "\r\n");
}

void FrmMenuTest::shouldSetARelativePathFromTheOptionsFolderAndStoreItAsTyped()
{
    Fixture f("1=120\r\n2=450\r\n");
    QVERIFY(f.menu);
    pictureFile(f.dir, u"blue sky.png"_s, QSize(300, 300), Qt::blue);
    const QString startedIn = QDir::currentPath();
    // The working folder belongs to the whole process. The guard puts it back even when a failing
    // check returns early, so that later tests are not affected.
    const auto back = qScopeGuard([&startedIn] { QDir::setCurrent(startedIn); });
    // From the root folder a path taken relative to the working folder would find nothing. The
    // picture can only appear if the path is taken from the folder of the options file.
    QVERIFY(QDir::setCurrent(u"/"_s));
    control<QLineEdit>(f.menu, u"txtPath"_s)->setText(u"blue sky.png"_s);
    f.click(u"cmdSetImg"_s);
    QTRY_COMPARE(f.clock.grab().toImage().pixelColor(249, 0), QColor(Qt::blue));
    QVERIFY(f.fakes.boxes.messages.isEmpty());
    QCOMPARE(readOptions(f.dir), "1=120\r\n2=450\r\n3=blue sky.png\r\n");
}

void FrmMenuTest::shouldSetOnlyTheLastOfTwoPresses()
{
    Fixture f("1=120\r\n2=450\r\n");
    QVERIFY(f.menu);
    // A progressive photo, which takes a while to decode, then a small picture.
    QImage photo(6000, 4000, QImage::Format_RGB32);
    photo.fill(Qt::red);
    const QString slow = f.dir.filePath(u"slow.jpg"_s);
    QImageWriter writer(slow, "jpeg");
    writer.setProgressiveScanWrite(true);
    // The photo has to be a valid file; otherwise the first press would fail for another reason
    // than being overtaken.
    QVERIFY(writer.write(photo));
    const QString fast = pictureFile(f.dir, u"blue sky.png"_s, QSize(300, 300), Qt::blue);

    QSignalSpy chosen(f.menu, &frmMenu::pictureChosen);
    control<QLineEdit>(f.menu, u"txtPath"_s)->setText(slow);
    f.click(u"cmdSetImg"_s);
    // Typed and pressed while the first picture may still be loading. The second press replaces
    // the first request.
    control<QLineEdit>(f.menu, u"txtPath"_s)->setText(fast);
    f.click(u"cmdSetImg"_s);
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(f.clock.grab().toImage().pixelColor(0, 0), QColor(Qt::blue));
    // The first press's picture never comes.
    QTest::qWait(500);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(f.clock.grab().toImage().pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(readOptions(f.dir), "1=120\r\n2=450\r\n3=" + fast.toUtf8() + "\r\n");
    QVERIFY(f.fakes.boxes.messages.isEmpty());
}

void FrmMenuTest::shouldKeepEverythingWhenAPictureFailsToLoad_data()
{
    QTest::addColumn<QString>("path");
    // What the box's details say.
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << u"/nonexistent/sky.png"_s << u"No such file or directory"_s;
    QTest::newRow("folder") << QDir::tempPath() << u"It is a folder, not a file."_s;
    // OPTIONS and GOOD are replaced in the test by real paths, because the temporary folders do
    // not exist yet while this table is filled.
    QTest::newRow("not a picture") << u"OPTIONS"_s << u"Unsupported image format"_s;
    // The blank in front is part of the path and is not trimmed, so a name that differs from a
    // good one only by that blank finds no file.
    QTest::newRow("blank around a good path") << u" GOOD"_s << u"No such file or directory"_s;
}

void FrmMenuTest::shouldKeepEverythingWhenAPictureFailsToLoad()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QTemporaryDir pictures;
    const QString good = pictureFile(pictures, u"red.png"_s, QSize(300, 300), Qt::red);
    const QByteArray previous = "1=1\r\n2=2\r\n3=" + good.toUtf8() + "\r\n";
    // The clock starts with the red picture showing, so that a failure which cleared or replaced
    // it would be visible in the pixel checked below.
    Fixture f(previous);
    QVERIFY(f.menu);
    path.replace(u"OPTIONS"_s, f.dir.filePath(u"options.txt"_s)).replace(u"GOOD"_s, good);

    control<QLineEdit>(f.menu, u"txtPath"_s)->setText(path);
    f.click(u"cmdSetImg"_s);
    QTRY_COMPARE(f.fakes.boxes.messages, QStringList{u"Invalid file type or file path."_s});
    QCOMPARE(f.fakes.boxes.messageDetails.size(), 1);
    QVERIFY2(f.fakes.boxes.messageDetails.first().contains(reason),
             qPrintable(f.fakes.boxes.messageDetails.first()));
    QCOMPARE(f.clock.grab().toImage().pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(readOptions(f.dir), previous);
    // The rejected path stays in the box, where it can be corrected.
    QCOMPARE(f.text(u"txtPath"_s), path);
}

void FrmMenuTest::shouldClearThePictureForAnEmptyPath()
{
    QTemporaryDir pictures;
    const QString good = pictureFile(pictures, u"red.png"_s, QSize(300, 300), Qt::red);
    Fixture f("3=" + good.toUtf8() + "\r\n");
    QVERIFY(f.menu);
    control<QLineEdit>(f.menu, u"txtPath"_s)->clear();
    f.click(u"cmdSetImg"_s);
    // An empty path is no error: the picture goes, the grey surface shows and the empty entry is
    // stored. The coordinates, missing from the file until now, are written with their design
    // values.
    QTRY_COMPARE(f.clock.grab().toImage().pixelColor(0, 0), grey);
    QVERIFY(f.fakes.boxes.messages.isEmpty());
    QCOMPARE(readOptions(f.dir), QByteArray("1=7900\r\n2=11500\r\n3=\r\n"));
}

void FrmMenuTest::shouldSetTheSystemTimeFromTheText_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    // This table uses null and invalid values as marks. A null text leaves the box untouched,
    // whereas an empty one clears it. A null refusal lets the fake accept the request, and an
    // invalid sent time means that the system must not be asked at all.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QDateTime>("sent");
    QTest::addColumn<QString>("message");
    const QDate today(2026, 12, 22);
    const QString timeFormat = u"Incorrect Time Format (please use HH:MM)"_s;
    const QString dateFormat = u"Incorrect Date Format (please use DD/MM/YYYY)"_s;
    const QString ntp = u"The system did not change the clock: automatic time synchronisation is on."_s;
    QTest::newRow("a typed time") << u"cmdSetTime"_s << u"07:30"_s << QString()
                                  << QDateTime(today, QTime(7, 30)) << QString();
    // The box starts at 00:00 and not at the current time, so pressing Set Time without typing
    // asks for midnight.
    QTest::newRow("the untouched time is midnight")
        << u"cmdSetTime"_s << QString() << QString() << QDateTime(today, QTime(0, 0)) << QString();
    QTest::newRow("an empty time") << u"cmdSetTime"_s << u""_s << QString() << QDateTime() << timeFormat;
    QTest::newRow("text that is no time")
        << u"cmdSetTime"_s << u"half past"_s << QString() << QDateTime() << timeFormat;
    QTest::newRow("a time the system refuses")
        << u"cmdSetTime"_s << u"07:30"_s << ntp << QDateTime(today, QTime(7, 30)) << ntp;
    // The fake clock stands at 14:05:09. Changing the date moves the day only, so the time sent is
    // 14:05:09 on 31 December.
    QTest::newRow("a typed date keeps the time of day")
        << u"cmdSetDate"_s << u"31/12/2026"_s << QString() << QDateTime(QDate(2026, 12, 31), QTime(14, 5, 9))
        << QString();
    QTest::newRow("the untouched date is today: nothing to ask")
        << u"cmdSetDate"_s << QString() << QString() << QDateTime() << QString();
    QTest::newRow("today typed: nothing to ask")
        << u"cmdSetDate"_s << u"22/12/2026"_s << QString() << QDateTime() << QString();
    // With its seconds the typed time equals the fake clock's, so there is nothing to change and
    // the system is not asked.
    QTest::newRow("the time it is: nothing to ask")
        << u"cmdSetTime"_s << u"14:05:09"_s << QString() << QDateTime() << QString();
    QTest::newRow("an ISO date") << u"cmdSetDate"_s << u"2027-01-02"_s << QString()
                                 << QDateTime(QDate(2027, 1, 2), QTime(14, 5, 9)) << QString();
    // The form is right but February has no 31st day, so the text is refused like any other that
    // is no date.
    QTest::newRow("text that is no date")
        << u"cmdSetDate"_s << u"31/02/2026"_s << QString() << QDateTime() << dateFormat;
    QTest::newRow("a date the system refuses")
        << u"cmdSetDate"_s << u"2027-01-02"_s << ntp << QDateTime(QDate(2027, 1, 2), QTime(14, 5, 9)) << ntp;
}

void FrmMenuTest::shouldSetTheSystemTimeFromTheText()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    QFETCH(QDateTime, sent);
    QFETCH(QString, message);
    Fixture f;
    QVERIFY(f.menu);
    const QString box = button == u"cmdSetTime"_s ? u"txtTime"_s : u"txtDate"_s;
    if (!text.isNull())
        control<QLineEdit>(f.menu, box)->setText(text);
    const QString otherBox = box == u"txtTime"_s ? u"txtDate"_s : u"txtTime"_s;
    // The texts are noted before the press: neither success nor a refusal may rewrite the box that
    // was used or the one beside it.
    const QString otherText = f.text(otherBox);
    const QString boxText = f.text(box);
    f.fakes.clockSetter.refusal = refusal;

    f.click(button);
    // The request goes out within the click itself when there is nothing to ask the user first, so
    // it is compared without waiting.
    QCOMPARE(f.fakes.clockSetter.timesSet, sent.isValid() ? QList<QDateTime>{sent} : QList<QDateTime>());
    // A message is shown once the click has been handled, and the window has just been activated.
    if (message.isEmpty()) {
        QTest::qWait(250);
        QCOMPARE(f.fakes.boxes.messages, QStringList());
    } else {
        QTRY_COMPARE(f.fakes.boxes.messages, QStringList{message});
    }
    QCOMPARE(f.text(box), boxText);
    QCOMPARE(f.text(otherBox), otherText);
    // Setting the time or date has nothing to do with the stored settings and must not create
    // their file.
    QVERIFY(!QFile::exists(f.dir.filePath(u"options.txt"_s)));
}

void FrmMenuTest::shouldShowTheRequestUnderWayUntilTheSystemAnswers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("answer");
    // Whether the answer is the system's last word on the request.
    QTest::addColumn<bool>("ended");
    const QString notYet = u"The system has not answered yet, so the clock may still change."_s;
    QTest::newRow("Set Time, then the clock moves")
        << u"cmdSetTime"_s << u"txtTime"_s << u"07:30"_s << QString() << true;
    QTest::newRow("Set Date, then a refusal")
        << u"cmdSetDate"_s << u"txtDate"_s << u"31/12/2026"_s
        << u"The system did not change the clock: automatic time synchronisation is on."_s << true;
    QTest::newRow("Set Time, then word that no answer has come")
        << u"cmdSetTime"_s << u"txtTime"_s << u"07:30"_s << notYet << false;
    QTest::newRow("Set Date, then word that no answer has come")
        << u"cmdSetDate"_s << u"txtDate"_s << u"31/12/2026"_s << notYet << false;
}

// A password prompt or a slow service can take long: until the answer the window shows a busy pointer
// and takes no second press; then both buttons come back, also where the system has only said that it
// has not answered yet.
void FrmMenuTest::shouldShowTheRequestUnderWayUntilTheSystemAnswers()
{
    QFETCH(QString, button);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, answer);
    QFETCH(bool, ended);
    Fixture f;
    QVERIFY(f.menu);
    f.fakes.clockSetter.answerLater = true;
    control<QLineEdit>(f.menu, box)->setText(text);
    auto *setTime = control<QPushButton>(f.menu, u"cmdSetTime"_s);
    auto *setDate = control<QPushButton>(f.menu, u"cmdSetDate"_s);
    QCOMPARE(f.menu->cursor().shape(), Qt::ArrowCursor);

    f.click(button);
    QCOMPARE(f.fakes.clockSetter.timesSet.size(), 1);
    QVERIFY(!setTime->isEnabled());
    QVERIFY(!setDate->isEnabled());
    QCOMPARE(f.menu->cursor().shape(), Qt::BusyCursor);
    // A second press while the request runs. The button is disabled, so the count of requests
    // stays at 1.
    f.click(button);
    QCOMPARE(f.fakes.clockSetter.timesSet.size(), 1);

    // An answer with ended false is only a word in between: the message is shown and the buttons
    // come back, but the request is still open.
    f.fakes.clockSetter.lateAnswer(answer, ended);
    QVERIFY(setTime->isEnabled());
    QVERIFY(setDate->isEnabled());
    QCOMPARE(f.menu->cursor().shape(), Qt::ArrowCursor);
    QTRY_COMPARE(f.fakes.boxes.messages, answer.isEmpty() ? QStringList() : QStringList{answer});
    // Every press goes to the window's one conversation, which sends nothing before the last answer.
    f.click(button);
    // After a final answer the next press sends a second request. After a provisional one it may
    // not, although the button can be pressed again.
    QCOMPARE(f.fakes.clockSetter.timesSet.size(), ended ? 2 : 1);
}

void FrmMenuTest::shouldGiveTheFocusBackToThePressedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("pressedFrom");
    QTest::addColumn<bool>("automaticTimeSync");
    // The control to which the test moves the focus while the request is under way; null leaves
    // the focus alone.
    QTest::addColumn<QString>("movedTo");
    QTest::newRow("Set Time, focus left alone") << u"cmdSetTime"_s << QString() << false << QString();
    QTest::newRow("Set Date, focus left alone") << u"cmdSetDate"_s << QString() << false << QString();
    QTest::newRow("Set Time, focus moved to the time box meanwhile")
        << u"cmdSetTime"_s << QString() << false << u"txtTime"_s;
    QTest::newRow("Return in the time box") << u"cmdSetTime"_s << u"txtTime"_s << false << QString();
    QTest::newRow("Return in the date box") << u"cmdSetDate"_s << u"txtDate"_s << false << QString();
    QTest::newRow("Set Time, after the question about synchronisation")
        << u"cmdSetTime"_s << QString() << true << QString();
}

// Disabled while the system has not answered, the button pressed from the keyboard loses the focus; it
// gets it back with the answer, unless the user has moved the focus since.
void FrmMenuTest::shouldGiveTheFocusBackToThePressedButton()
{
    QFETCH(QString, button);
    QFETCH(QString, pressedFrom);
    QFETCH(bool, automaticTimeSync);
    QFETCH(QString, movedTo);
    Fixture f;
    QVERIFY(f.menu);
    f.fakes.clockSetter.answerLater = true;
    f.fakes.clockSetter.automaticTimeSync = automaticTimeSync;
    control<QLineEdit>(f.menu, u"txtTime"_s)->setText(u"07:30"_s);
    control<QLineEdit>(f.menu, u"txtDate"_s)->setText(u"31/12/2026"_s);
    // The focus can only be checked in the active window, and the keys below go to whichever
    // control has it.
    f.menu->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.menu));
    auto *pressed = control<QPushButton>(f.menu, button);
    if (pressedFrom.isEmpty()) {
        pressed->setFocus();
        QVERIFY(pressed->hasFocus());
        // Space presses the focused button itself, while Return in a box presses the button beside
        // it. Both ways disable the button as soon as the request goes out.
        QTest::keyClick(f.menu->windowHandle(), Qt::Key_Space);
    } else {
        control<QLineEdit>(f.menu, pressedFrom)->setFocus();
        QTest::keyClick(f.menu->windowHandle(), Qt::Key_Return);
    }
    // Where automatic synchronisation is on, the question comes first, from the event loop, so the
    // request does not go out within the key press.
    QTRY_COMPARE(f.fakes.clockSetter.timesSet.size(), 1);
    QCOMPARE(f.fakes.boxes.questions.size(), automaticTimeSync ? 1 : 0);
    QVERIFY(!pressed->isEnabled());
    QVERIFY(!pressed->hasFocus());
    // Also when Return was pressed in a box, the focus ends on the button and not in the box. Only
    // a move made by the user in the meantime, movedTo, takes precedence.
    QWidget *expected = pressed;
    if (!movedTo.isEmpty()) {
        expected = control<QLineEdit>(f.menu, movedTo);
        expected->setFocus();
    }

    f.fakes.clockSetter.lateAnswer(QString(), true);
    QVERIFY(pressed->isEnabled());
    QCOMPARE(QApplication::focusWidget(), expected);
}

void FrmMenuTest::shouldPressTheButtonBesideABoxOnReturn_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("button");
    QTest::newRow("the path") << u"txtPath"_s << u"cmdSetImg"_s;
    QTest::newRow("the time") << u"txtTime"_s << u"cmdSetTime"_s;
    QTest::newRow("the date") << u"txtDate"_s << u"cmdSetDate"_s;
}

void FrmMenuTest::shouldPressTheButtonBesideABoxOnReturn()
{
    QFETCH(QString, box);
    QFETCH(QString, button);
    Fixture f;
    QVERIFY(f.menu);
    f.menu->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.menu));
    control<QLineEdit>(f.menu, box)->setFocus();
    QSignalSpy pressed(control<QPushButton>(f.menu, button), &QPushButton::clicked);
    // Spies on all the other buttons, so that Return is shown to press the right button and no
    // second one. Signal spies cannot be copied, so the list holds pointers, which qDeleteAll()
    // frees after the checks.
    QList<QSignalSpy *> others;
    for (auto *other : f.menu->findChildren<QPushButton *>()) {
        if (other->objectName() != button)
            others << new QSignalSpy(other, &QPushButton::clicked);
    }

    QTest::keyClick(f.menu->windowHandle(), Qt::Key_Return);
    QCOMPARE(pressed.size(), 1);
    for (QSignalSpy *other : std::as_const(others))
        QCOMPARE(other->size(), 0);
    qDeleteAll(others);
}

void FrmMenuTest::shouldOfferToTurnAutomaticTimeSyncOff_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("automaticTimeSync");
    QTest::addColumn<bool>("yes");
    // The moment as the question must spell it out, in words with its weekday. A null text means
    // that no question is expected.
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QList<QDateTime>>("sent");
    QTest::addColumn<int>("turnedOff");
    QTest::addColumn<QStringList>("messages");
    const QDate today(2026, 12, 22);
    const QStringList syncOff{u"Automatic time synchronisation is off now."_s};
    QTest::newRow("yes") << u"07:30"_s << true << true << u"Tuesday, 22 December 2026 07:30:00"_s
                         << QList{QDateTime(today, QTime(7, 30))} << 1 << syncOff;
    QTest::newRow("no: nothing changes")
        << u"07:30"_s << true << false << u"Tuesday, 22 December 2026 07:30:00"_s << QList<QDateTime>() << 0
        << QStringList();
    QTest::newRow("synchronisation off: no question")
        << u"07:30"_s << false << true << QString() << QList{QDateTime(today, QTime(7, 30))} << 0
        << QStringList();
    // The text is checked before the question comes up: nobody is asked to turn synchronisation
    // off for a time that cannot be set.
    QTest::newRow("no time: no question") << u"half past"_s << true << true << QString() << QList<QDateTime>()
                                          << 0 << QStringList{u"Incorrect Time Format (please use HH:MM)"_s};
}

// Where the system keeps its clock to the network's time, it sets no other: the user is asked once, on
// the options window and in its locale, whether to turn that off. When the moment is fixed, and what
// each answer of the system leads to, is the conversation's (clocksettingconversationtest).
void FrmMenuTest::shouldOfferToTurnAutomaticTimeSyncOff()
{
    QFETCH(QString, text);
    QFETCH(bool, automaticTimeSync);
    QFETCH(bool, yes);
    QFETCH(QString, moment);
    QFETCH(QList<QDateTime>, sent);
    QFETCH(int, turnedOff);
    QFETCH(QStringList, messages);
    Fixture f;
    QVERIFY(f.menu);
    f.fakes.clockSetter.automaticTimeSync = automaticTimeSync;
    f.fakes.boxes.answerYes = yes;
    control<QLineEdit>(f.menu, u"txtTime"_s)->setText(text);

    f.click(u"cmdSetTime"_s);
    // The question, like every box, waits until the click has been handled.
    QVERIFY(f.fakes.boxes.questions.isEmpty());
    // For the rows without a question this passes at once, so it proves little for them. The same
    // count is checked again after the wait at the end.
    QTRY_COMPARE(f.fakes.boxes.questions.size(), moment.isEmpty() ? 0 : 1);
    QTRY_COMPARE(f.fakes.clockSetter.timesSet, sent);
    if (!moment.isEmpty()) {
        QVERIFY2(f.fakes.boxes.questions[0].startsWith(u"Automatic time synchronisation is on"_s) &&
                     f.fakes.boxes.questions[0].contains(u"set the clock to "_s + moment),
                 qPrintable(f.fakes.boxes.questions[0]));
        // The fake notes the owner of a question in the same list as those of messages, and the
        // question is the first box shown here.
        QCOMPARE(f.fakes.boxes.messageOwners.constFirst(), f.menu);
    }
    // Synchronisation is turned off once after a yes, and not at all after a no or when it was off
    // already.
    QCOMPARE(f.fakes.clockSetter.timeSyncTurnedOff, turnedOff);
    QTRY_COMPARE(f.fakes.boxes.messages, messages);
    QTest::qWait(100);
    QCOMPARE(f.fakes.boxes.messages, messages);
    QCOMPARE(f.fakes.boxes.questions.size(), moment.isEmpty() ? 0 : 1);
    // However the conversation ended, including with a no, the button must be usable again.
    QVERIFY(control<QPushButton>(f.menu, u"cmdSetTime"_s)->isEnabled());
}

void FrmMenuTest::shouldNotAskOnceTheOptionsWindowHasClosed()
{
    Fixture f;
    QVERIFY(f.menu);
    f.fakes.clockSetter.automaticTimeSync = true;
    control<QLineEdit>(f.menu, u"txtTime"_s)->setText(u"07:30"_s);
    f.click(u"cmdSetTime"_s);
    const QPointer<frmMenu> menu(f.menu);
    // The window closes before the event loop has run, while the question is still waiting to be
    // shown.
    f.click(u"cmdExit"_s);
    QTRY_VERIFY(!menu);

    // A message would now show on the clock; the question was the options window's own.
    QTest::qWait(250);
    QVERIFY(f.fakes.boxes.questions.isEmpty());
    // Without an answer nothing may happen to the system: no time is sent and synchronisation
    // stays on.
    QVERIFY(f.fakes.clockSetter.timesSet.isEmpty());
    QCOMPARE(f.fakes.clockSetter.timeSyncTurnedOff, 0);
}

void FrmMenuTest::shouldRefuseATimeThatTheZoneSkips()
{
    Fixture f;
    QVERIFY(f.menu);
    // Clocks in Berlin go from 02:00 straight to 03:00 on this day.
    f.fakes.clock.now = QDateTime(QDate(2026, 3, 29), QTime(10, 0), QTimeZone("Europe/Berlin"));
    // This is well-formed, but no such moment exists on that day, so nothing may be sent. The
    // message has to differ from the one about the format, which would mislead the user.
    control<QLineEdit>(f.menu, u"txtTime"_s)->setText(u"02:30"_s);
    f.click(u"cmdSetTime"_s);
    QVERIFY(f.fakes.clockSetter.timesSet.isEmpty());
    QTRY_COMPARE(f.fakes.boxes.messages.size(), 1);
    QVERIFY(f.fakes.boxes.messages[0] != u"Incorrect Time Format (please use HH:MM)"_s);

    control<QLineEdit>(f.menu, u"txtTime"_s)->setText(u"03:30"_s);
    f.click(u"cmdSetTime"_s);
    QCOMPARE(f.fakes.clockSetter.timesSet.size(), 1);
    // 03:30 is in summer time, two hours ahead of UTC, so the moment sent is 01:30 UTC. Comparing
    // in UTC makes the result independent of the zone in which the time is held.
    QCOMPARE(f.fakes.clockSetter.timesSet[0].toUTC(), QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC));
}

void FrmMenuTest::shouldAskForEachChangeOfTheClockBeforeStoringIt()
{
    // No clock window: the options window only asks, through its signals.
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    QWidget owner;
    MessagesAfterInput messages(fakes.boxes, owner);
    // The size is that of the picture the clock would show, chosen small so that the cut is
    // visible in the check further down. The message object is declared before the window because
    // the window uses it.
    frmMenu menu(fakes.menuCapabilities(), fakes.folder, QSize(40, 30), messages);
    menu.show();
    QVERIFY(QTest::qWaitForWindowExposed(&menu));

    // What the options window shows and stores at the moment it asks.
    QStringList seen;
    // Runs at the moment of each signal and records both labels and the contents of the file,
    // which shows whether the window asks before or after it stores.
    const auto look = [&] {
        seen << control<QLabel>(&menu, u"lblTopVal"_s)->text() + u' ' +
                    control<QLabel>(&menu, u"lblLeftVal"_s)->text() + u' ' +
                    QString::fromUtf8(readOptions(dir));
    };
    QSignalSpy top(&menu, &frmMenu::topChosen);
    QSignalSpy left(&menu, &frmMenu::leftChosen);
    QSignalSpy picture(&menu, &frmMenu::pictureChosen);
    QSignalSpy closeClock(&menu, &frmMenu::closeClockRequested);
    connect(&menu, &frmMenu::leftChosen, this, look);
    connect(&menu, &frmMenu::topChosen, this, look);
    connect(&menu, &frmMenu::pictureChosen, this, look);

    control<QScrollBar>(&menu, u"HScroll1"_s)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().first().toFloat(), 11510.0f);
    control<QScrollBar>(&menu, u"VScroll1"_s)->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(top.size(), 1);
    QCOMPARE(top.first().first().toFloat(), 7890.0f);

    const QString path = pictureFile(dir, u"sky.png"_s, QSize(100, 100), Qt::red);
    control<QLineEdit>(&menu, u"txtPath"_s)->setText(path);
    control<QPushButton>(&menu, u"cmdSetImg"_s)->click();
    // The press returns at once; the picture follows from the event loop.
    QCOMPARE(picture.size(), 0);
    QTRY_COMPARE(picture.size(), 1);
    // Only the part that the clock shows is read.
    QCOMPARE(picture.first().first().value<QImage>().size(), QSize(40, 30));
    QCOMPARE(readOptions(dir), "1=7890\r\n2=11510\r\n3=" + path.toUtf8() + "\r\n");

    // Each entry shows the state before its own change. At the first signal the labels read 7900
    // and 11500 and there is no file. At the second the left step is stored but not the top one.
    // At the third the path entry is still empty, although the picture has been loaded.
    QCOMPARE(seen, (QStringList{u"7900 11500 "_s, u"7900 11510 1=7900\r\n2=11510\r\n3=\r\n"_s,
                                u"7890 11510 1=7890\r\n2=11510\r\n3=\r\n"_s}));

    QVERIFY(closeClock.isEmpty());
    control<QPushButton>(&menu, u"cmdCloseAll"_s)->click();
    QCOMPARE(closeClock.size(), 1);
    // The window closes itself after asking for the clock to be closed. Closing the clock is left
    // to whoever listens to the signal.
    QVERIFY(!menu.isVisible());
    QVERIFY(fakes.boxes.messages.isEmpty());
}

void FrmMenuTest::shouldCloseOnlyTheOptionsWindow()
{
    Fixture f("1=1\r\n");
    QVERIFY(f.menu);
    f.click(u"cmdExit"_s);
    QVERIFY(!openMenu());
    QVERIFY(f.clock.isVisible());
    // The file still has its single entry. A save would have written all three, so closing the
    // window stores nothing.
    QCOMPARE(readOptions(f.dir), QByteArray("1=1\r\n"));
}

void FrmMenuTest::shouldEndTheProgramOnCloseClock()
{
    Fixture f("1=1\r\n");
    QVERIFY(f.menu);
    // Qt ends an application once the last visible window with this attribute has closed. Both
    // windows must have it for the end of the program to follow from noWindowLeft().
    QVERIFY(f.clock.testAttribute(Qt::WA_QuitOnClose) && f.menu->testAttribute(Qt::WA_QuitOnClose));
    f.click(u"cmdCloseAll"_s);
    QVERIFY(noWindowLeft());
    QCOMPARE(readOptions(f.dir), QByteArray("1=1\r\n"));
}

void FrmMenuTest::shouldCloseBothWhenTheClockIsClosedByTheWindowManager()
{
    Fixture f;
    QVERIFY(f.menu);
    f.clock.close();
    // Checked directly after close(): the options window must close together with the clock and
    // not at some later event, or it would keep the program running by itself.
    QVERIFY(noWindowLeft());
}

// Provides main() with a QApplication, which widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(FrmMenuTest)
#include "frmmenutest.moc"
