#include "widgets/windowaccessible.h"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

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

namespace {

// What the labels told screen readers: the objects whose name changed, as Qt hands each change on.
QList<QObject *> namesChanged;

void recordNameChanges(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::NameChanged)
        namesChanged.append(event->object());
}

} // namespace

// Over AT-SPI this is seen in tests/e2e/screenreader.sh; here, with accessibility turned on as a screen
// reader turns it on, each change that Qt hands on to the platform is caught.
void WindowAccessibleTest::shouldReadAQuietLabelsTextWhenAsked()
{
    QPlatformAccessibility *const platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    QAccessible::installUpdateHandler(&recordNameChanges);
    platform->setActive(true);
    const auto restore = qScopeGuard([platform] {
        platform->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        namesChanged.clear();
    });
    QWidget window;
    // Qt makes the label's usual face as it is given its first text, and keeps it.
    auto *label = new QLabel(u"14:05:08"_s, &window);
    auto *loud = new QLabel(u"14:05:08"_s, &window);
    QAccessibleInterface *loudFace = QAccessible::queryAccessibleInterface(loud);
    markAccessibleAsQuietLabel(*label);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(label);
    namesChanged.clear();

    label->setText(u"14:05:09"_s);
    loud->setText(u"14:05:09"_s);
    QCOMPARE(namesChanged, QList<QObject *>{loud});
    QCOMPARE(face->role(), QAccessible::StaticText);
    QCOMPARE(face->text(QAccessible::Name), u"14:05:09"_s);
    QCOMPARE(loudFace->text(QAccessible::Name), u"14:05:09"_s);
    label->setText(u"14:05:10"_s);
    QCOMPARE(namesChanged, QList<QObject *>{loud});
    QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), u"14:05:10"_s);
}

QTEST_MAIN(WindowAccessibleTest)
#include "windowaccessibletest.moc"
