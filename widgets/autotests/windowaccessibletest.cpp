/*
 * Checks the roles that screen readers are told once windowAccessible() is installed as a factory:
 * a plain top-level widget marked with markAccessibleAsWindow() is a window, and other widgets
 * keep the role that Qt gives them.
 */
#include "widgets/windowaccessible.h"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

using namespace Qt::StringLiterals;

class WindowAccessibleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shouldGiveAPlainWindowTheRoleOfAWindow();
    void shouldLeaveEverythingElseAsQtHasIt();
};

void WindowAccessibleTest::initTestCase()
{
    // A factory serves the whole process, so it is installed once, before the first test asks for
    // an interface.
    QAccessible::installFactory(&windowAccessible);
}

void WindowAccessibleTest::shouldGiveAPlainWindowTheRoleOfAWindow()
{
    QWidget window;
    // Marked before the first query, because Qt keeps the interface that it makes for an object
    // and hands it out again.
    markAccessibleAsWindow(window);
    window.setWindowTitle(u"Quorvane Options"_s);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&window);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::Window);
    QCOMPARE(face->text(QAccessible::Name), u"Quorvane Options"_s);
}

void WindowAccessibleTest::shouldLeaveEverythingElseAsQtHasIt()
{
    // A plain window that did not ask, and a control that asked but is no window, stay fillers.
    QWidget window;
    auto *child = new QWidget(&window);
    // Having a parent makes this widget no window, so the mark must have no effect.
    markAccessibleAsWindow(*child);
    QCOMPARE(QAccessible::queryAccessibleInterface(child)->role(), QAccessible::Client);
    QCOMPARE(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Client);
    // These classes have roles of their own in Qt, which the factory must not replace.
    QMessageBox box;
    QCOMPARE(QAccessible::queryAccessibleInterface(&box)->role(), QAccessible::AlertMessage);
    QDialog dialog;
    QCOMPARE(QAccessible::queryAccessibleInterface(&dialog)->role(), QAccessible::Dialog);
    QLabel label;
    QCOMPARE(QAccessible::queryAccessibleInterface(&label)->role(), QAccessible::StaticText);
}

QTEST_MAIN(WindowAccessibleTest)
#include "windowaccessibletest.moc"
