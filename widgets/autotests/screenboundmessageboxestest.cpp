/*
 * Checks the application's modal message boxes: that a text of whatever length stays on the screen
 * and is shown literally, and that a question is answered by the keyboard. The calls under test
 * return only when their box has closed, so each test starts a timer first. Its lambda runs in the
 * box's own event loop, finds the box as the active modal widget, copies what it shows into local
 * variables and closes it. The comparisons follow after the call has returned.
 */
#include "widgets/screenboundmessageboxes.h"

#include "testpictures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <optional>

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace {

// Gives exactly length UTF-16 units, the last piece cut where needed: 3,000 units of the 17 in
// "org.example.Error" take 177 pieces, 3,009 units, of which the last 9 are dropped. The piece
// must not be empty, or the loop would not end.
QString repeated(const QString &piece, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += piece;
    return text.left(length);
}

} // namespace

class ScreenBoundMessageBoxesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldShowEveryMessageWhollyOnTheScreenAsPlainText_data();
    void shouldShowEveryMessageWhollyOnTheScreenAsPlainText();
    void shouldNotLoadAPictureThatAMessageNames();
    void shouldAskWithYesOnReturnAndNoOnEscape_data();
    void shouldAskWithYesOnReturnAndNoOnEscape();
};

// The long texts differ in where a line can break: nowhere but at dots, between Japanese
// characters, between surrogate pairs, at blanks, or at line breaks of their own. Each can push a
// box off the screen in its own way, too wide or too high.
void ScreenBoundMessageBoxesTest::shouldShowEveryMessageWhollyOnTheScreenAsPlainText_data()
{
    QTest::addColumn<QString>("text");
    // Whether the text must be shown whole; a long one may be cut short on a small screen.
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QString>("reason");
    // The long rows put their text in place of %1, so each begins with ordinary words and ends
    // with a bracket and a full stop.
    const QString refusal = u"The system did not change the clock: its time service refused (%1)."_s;
    QTest::newRow("short") << u"Invalid file type or file path."_s << true << QString();
    QTest::newRow("a service error of 3,000 characters without a blank")
        << refusal.arg(repeated(u"org.example.Error"_s, 3000)) << false << QString();
    QTest::newRow("a path of 3,000 characters in Japanese")
        << refusal.arg(repeated(u"/写真"_s, 3000)) << false << QString();
    // Each of these characters takes two UTF-16 units, so 3,000 units hold 750 whole pieces and no
    // pair is split at the end.
    QTest::newRow("a path of characters outside the BMP")
        << refusal.arg(repeated(u"𞤀𞤁"_s, 3000)) << false << QString();
    QTest::newRow("3,000 characters of words")
        << refusal.arg(repeated(u"access denied "_s, 3000)) << false << QString();
    QTest::newRow("a million characters of words")
        << refusal.arg(repeated(u"access denied "_s, 1'000'000)) << false << QString();
    // A line has 41 characters with its line break, so 200,000 characters make 4,878 whole lines
    // and the start of one more.
    QTest::newRow("5,000 lines") << repeated(u"1=abc: the top position is not a number.\n"_s, 200'000)
                                 << false << QString();
    // Rendered as rich text this would lose its tags, and the comparison with the text as given
    // would fail.
    QTest::newRow("markup") << u"<h1>3=sky.png</h1>: the picture could not be read."_s << true << QString();
    // "Set" says why in the details, and a cut text keeps them after the whole text.
    QTest::newRow("short, with the reason in the details")
        << u"Invalid file type or file path."_s << true
        << u"The picture's decoder tried a system call that it may not make (openat), and was stopped."_s;
    QTest::newRow("a million characters, with details")
        << refusal.arg(repeated(u"access denied "_s, 1'000'000)) << false << u"The reason."_s;
}

void ScreenBoundMessageBoxesTest::shouldShowEveryMessageWhollyOnTheScreenAsPlainText()
{
    QFETCH(QString, text);
    QFETCH(bool, whole);
    QFETCH(QString, reason);
    QWidget parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    // These starting values fail the checks below if no box is found: the rectangle is empty, and
    // the format is not PlainText.
    QRect shown;
    QRect shownWithDetails;
    QString shownText;
    QString details;
    Qt::TextFormat format = Qt::AutoText;
    // The delay lets the box be laid out and placed before its geometry is read.
    QTimer::singleShot(100, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->frameGeometry();
        // Zero-width spaces give a long word places to break without being seen, so they are taken
        // out before the text is compared.
        shownText = box->text().remove(QChar(0x200B));
        format = box->textFormat();
        details = box->detailedText();
        const auto buttons = box->buttons();
        // The button that unfolds the details has the action role. A box without details has none,
        // and is then simply measured a second time.
        for (QAbstractButton *button : buttons) {
            if (box->buttonRole(button) == QMessageBox::ActionRole)
                button->click();
        }
        // The unfolded box gets a moment to take its new size. Closing it ends the modal call,
        // which lets the test go on.
        QTimer::singleShot(50, box, [&, box] {
            shownWithDetails = box->frameGeometry();
            box->close();
        });
    });
    ScreenBoundMessageBoxes().showMessage(&parent, text, reason);

    QVERIFY(!shown.isEmpty());
    const QRect screen = parent.screen()->availableGeometry();
    // The box must fit on the screen both as it opens and with its details unfolded.
    for (const QRect &box : {shown, shownWithDetails}) {
        QVERIFY2(screen.contains(box), qPrintable(u"%1,%2 %3x%4 on %5x%6"_s.arg(box.x())
                                                      .arg(box.y())
                                                      .arg(box.width())
                                                      .arg(box.height())
                                                      .arg(screen.width())
                                                      .arg(screen.height())));
    }
    // Wrapped into lines, not one line as wide as the screen allows.
    QVERIFY(shown.width() <= std::max(screen.width() / 2, 560));
    QCOMPARE(format, Qt::PlainText);
    // A long text that happens to fit whole is held to the same rule as a short one: no ellipsis,
    // and nothing in the details but the reason.
    if (whole || shownText == text) {
        QCOMPARE(shownText, text);
        QCOMPARE(details, reason);
        return;
    }
    // The box shows as much of the beginning as fits, and the whole text under "Show Details...".
    QVERIFY2(shownText.endsWith(u'…') && text.startsWith(shownText.chopped(1)) && shownText.size() > 1000,
             qPrintable(shownText.left(100) + u"… of "_s + QString::number(shownText.size())));
    // The reason follows the whole text after one blank line. Without a reason the details are the
    // text alone, with no blank line left at the end.
    QVERIFY(details == (reason.isEmpty() ? text : text + u"\n\n"_s + reason));
}

void ScreenBoundMessageBoxesTest::shouldNotLoadAPictureThatAMessageNames()
{
    // Messages quote what the options file or the user gave: a picture named there is not loaded.
    QTemporaryDir dir;
    // The picture really exists and is 600 px high, so loading it would show in the height of the
    // label.
    const QString picture = pictureFile(dir, u"tall.png"_s, QSize(20, 600), Qt::red);
    const QString text = u"<h1>1=<img src=\"%1\"></h1>"_s.arg(picture);

    QWidget parent;
    parent.show();
    // Checked once the box has closed: a failed check inside it would leave it open.
    bool asked = false;
    // Stays 0 if the box has no such label, which the check at the end tells from a low one.
    int shownHeight = 0;
    QTimer::singleShot(0, &parent, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = true;
        // This is the object name that QMessageBox gives the label holding its text. The label's
        // size hint would grow with a picture in it, even where the box itself is kept small.
        if (const auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s))
            shownHeight = label->sizeHint().height();
        box->close();
    });
    ScreenBoundMessageBoxes().showMessage(&parent, text, QString());
    QVERIFY(asked);
    // A few lines of text, far less than the picture's 600 px.
    QVERIFY2(shownHeight > 0 && shownHeight < 200, qPrintable(u"%1 px high"_s.arg(shownHeight)));
}

void ScreenBoundMessageBoxesTest::shouldAskWithYesOnReturnAndNoOnEscape_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("yes");
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
}

void ScreenBoundMessageBoxesTest::shouldAskWithYesOnReturnAndNoOnEscape()
{
    QFETCH(int, key);
    QFETCH(bool, yes);
    // The tags must come back unchanged: a question is shown as plain text, just as a message is.
    const QString question = u"Turn it off, and set the clock to <b>Tuesday</b>?"_s;
    QWidget parent;
    parent.show();
    // What the box showed, compared once it has closed: a failed check inside it would leave it open.
    struct Shown
    {
        const QWidget *parent;
        QString title;
        Qt::TextFormat format;
        QString text;
        QMessageBox::StandardButtons buttons;
        bool yesIsDefault;
        bool noIsEscape;
    };
    // Stays empty if no box came up, and is checked before it is read.
    std::optional<Shown> shown;
    QTimer::singleShot(0, &parent, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Everything is copied before the key is sent, since the key closes the box. The default
        // and the escape button are compared here because their pointers mean nothing once the box
        // is gone.
        shown = Shown{box->parentWidget(),
                      box->windowTitle(),
                      box->textFormat(),
                      box->text(),
                      box->standardButtons(),
                      box->defaultButton() == box->button(QMessageBox::Yes),
                      box->escapeButton() == box->button(QMessageBox::No)};
        // The key goes to the box as a whole, not to a button, so the box itself must turn Return
        // into Yes and Escape into No.
        QTest::keyClick(box, Qt::Key(key));
    });
    const bool answer = ScreenBoundMessageBoxes().askQuestion(&parent, question);
    QVERIFY(shown);
    QCOMPARE(shown->parent, &parent);
    QCOMPARE(shown->title, u"Quorvane"_s);
    QCOMPARE(shown->format, Qt::PlainText);
    QCOMPARE(shown->text, question);
    // Compared as a whole, so a further button would fail the test too.
    QCOMPARE(shown->buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(shown->yesIsDefault);
    QVERIFY(shown->noIsEscape);
    QCOMPARE(answer, yes);
}

QTEST_MAIN(ScreenBoundMessageBoxesTest)
#include "screenboundmessageboxestest.moc"
