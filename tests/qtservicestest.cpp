#include "platform/qtservices.h"

#include "testpictures.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace TestFiles;

class QtServicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldShowAMessageAsText();
};

void QtServicesTest::shouldShowAMessageAsText()
{
    // Messages quote what the options file or the user gave: a picture named there is not loaded.
    QTemporaryDir dir;
    const QString picture = pictureFile(dir, u"tall.png"_s, QSize(20, 600), Qt::red);
    const QString text = u"<h1>1=<img src=\"%1\"></h1>"_s.arg(picture);

    QWidget parent;
    parent.show();
    QString shown;
    int shownHeight = 0;
    QTimer::singleShot(0, &parent, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        const auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s);
        QVERIFY(label);
        shown = label->text();
        shownHeight = label->sizeHint().height();
        box->close();
    });
    QtServices().showMessage(&parent, text);
    QCOMPARE(shown, text);
    // A few lines of text, far less than the picture's 600 px.
    QVERIFY2(shownHeight < 200, qPrintable(u"%1 px high"_s.arg(shownHeight)));
}

QTEST_MAIN(QtServicesTest)
#include "qtservicestest.moc"
