/*
 * Plays the course of a wait to FocusWhileWaiting by hand: pressed() with the button and the
 * control that had the focus, disabled() with the control that took it over, ended() with the one
 * that has it at the end. The window's own focusWidget() then tells whether the button got the
 * focus back. The window is never shown, as a widget remembers its focus child without being
 * active.
 */
#include "menu/focuswhilewaiting.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A box where Return presses the button, the button, the control after it and one further on.
struct Window
{
    // Declared first, as the controls are built as its children; it deletes those that are left
    // when it goes.
    QWidget window;
    QLineEdit *const box = new QLineEdit(&window);
    QPushButton *const button = new QPushButton(u"Set Time"_s, &window);
    QLineEdit *const next = new QLineEdit(&window);
    QLineEdit *const elsewhere = new QLineEdit(&window);

    Window()
    {
        auto *const layout = new QVBoxLayout(&window);
        for (QWidget *control : {static_cast<QWidget *>(box), static_cast<QWidget *>(button),
                                 static_cast<QWidget *>(next), static_cast<QWidget *>(elsewhere)})
            layout->addWidget(control);
    }

    // An empty name gives null, which stands for no control with the focus.
    QWidget *control(const QString &name)
    {
        if (name == u"box")
            return box;
        if (name == u"button")
            return button;
        if (name == u"next")
            return next;
        if (name == u"elsewhere")
            return elsewhere;
        return nullptr;
    }
};

} // namespace

class FocusWhileWaitingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldGiveTheFocusBackUnlessTheUserMovedIt_data();
    void shouldGiveTheFocusBackUnlessTheUserMovedIt();
    void shouldLeaveTheFocusWhenTheButtonIsGone();
    void shouldForgetThePressOnceItEnded();
};

void FocusWhileWaitingTest::shouldGiveTheFocusBackUnlessTheUserMovedIt_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("standIn");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("back");

    QTest::newRow("clicked: still on the stand-in") << u"button"_s << u"next"_s << u"next"_s << true;
    QTest::newRow("Return in the box: back in the box") << u"box"_s << u"next"_s << u"box"_s << true;
    QTest::newRow("Return in the box: still on the stand-in") << u"box"_s << u"next"_s << u"next"_s << true;
    QTest::newRow("no focus now") << u"button"_s << u"next"_s << QString() << true;
    QTest::newRow("no control took it") << u"button"_s << QString() << QString() << true;
    QTest::newRow("moved on by the user") << u"button"_s << u"next"_s << u"elsewhere"_s << false;
    QTest::newRow("Return in the box, then moved on") << u"box"_s << u"next"_s << u"elsewhere"_s << false;
    QTest::newRow("no stand-in, then moved on") << u"button"_s << QString() << u"next"_s << false;
}

void FocusWhileWaitingTest::shouldGiveTheFocusBackUnlessTheUserMovedIt()
{
    QFETCH(QString, before);
    QFETCH(QString, standIn);
    QFETCH(QString, now);
    QFETCH(bool, back);
    Window w;
    FocusWhileWaiting focus;

    focus.pressed(w.button, w.control(before));
    focus.disabled(w.control(standIn));
    // What has the focus before the end, so that a focus given back shows.
    w.elsewhere->setFocus();
    // The control is only told, not focused: the real focus is on elsewhere, and stays there when
    // nothing is given back.
    focus.ended(w.control(now));
    QCOMPARE(w.window.focusWidget(), back ? static_cast<QWidget *>(w.button) : w.elsewhere);
}

void FocusWhileWaitingTest::shouldLeaveTheFocusWhenTheButtonIsGone()
{
    Window w;
    FocusWhileWaiting focus;
    focus.pressed(w.button, w.box);
    focus.disabled(w.next);
    // The window forgets a child that is deleted, so it is not deleted twice. With the button
    // alive, this same course would give the focus back to it.
    delete w.button;
    w.next->setFocus();
    focus.ended(w.next);
    QCOMPARE(w.window.focusWidget(), w.next);
}

void FocusWhileWaitingTest::shouldForgetThePressOnceItEnded()
{
    Window w;
    FocusWhileWaiting focus;
    focus.pressed(w.button, w.box);
    focus.disabled(w.next);
    focus.ended(w.next);
    QCOMPARE(w.window.focusWidget(), w.button);

    // A later end without a press of its own gives nothing back.
    w.elsewhere->setFocus();
    // Null would give the focus back if the press were still remembered, as in the row "no focus
    // now".
    focus.ended(nullptr);
    QCOMPARE(w.window.focusWidget(), w.elsewhere);
}

QTEST_MAIN(FocusWhileWaitingTest)
#include "focuswhilewaitingtest.moc"
