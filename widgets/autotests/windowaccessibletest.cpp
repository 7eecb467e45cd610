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
    void shouldReadAQuietLabelsTextWhenAsked();
};

void WindowAccessibleTest::initTestCase()
{
    QAccessible::installFactory(&windowAccessible);
}

void WindowAccessibleTest::shouldGiveAPlainWindowTheRoleOfAWindow()
{
    QWidget window;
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
    markAccessibleAsWindow(*child);
    QCOMPARE(QAccessible::queryAccessibleInterface(child)->role(), QAccessible::Client);
    QCOMPARE(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Client);
    QMessageBox box;
    QCOMPARE(QAccessible::queryAccessibleInterface(&box)->role(), QAccessible::AlertMessage);
    QDialog dialog;
    QCOMPARE(QAccessible::queryAccessibleInterface(&dialog)->role(), QAccessible::Dialog);
    QLabel label;
    QCOMPARE(QAccessible::queryAccessibleInterface(&label)->role(), QAccessible::StaticText);
}

// Whether the label announces its texts is seen over AT-SPI (tests/e2e/screenreader.sh): offscreen, Qt
// hands no event on.
void WindowAccessibleTest::shouldReadAQuietLabelsTextWhenAsked()
{
    QWidget window;
    // Qt makes the label's usual face as it is given its first text, and keeps it.
    auto *label = new QLabel(u"14:05:08"_s, &window);
    markAccessibleAsQuietLabel(*label);
    label->setText(u"14:05:09"_s);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(label);
    QCOMPARE(face->role(), QAccessible::StaticText);
    QCOMPARE(face->text(QAccessible::Name), u"14:05:09"_s);
    label->setText(u"14:05:10"_s);
    QCOMPARE(face->text(QAccessible::Name), u"14:05:10"_s);
}

QTEST_MAIN(WindowAccessibleTest)
#include "windowaccessibletest.moc"
