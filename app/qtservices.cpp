#include "qtservices.h"

#include "base/failure.h"
#include "base/logging.h"
#include "fontfamilies/fontfamilies.h"
#include "pictures/pictureloader.h"
#include "storage/keyedtext.h"
#include "time/timedated.h"

#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The box's label wraps only between words: a long run without a blank, such as a path or a service's
// error, gets a break opportunity every so many characters, or it would widen the box past the screen.
constexpr qsizetype longestUnbrokenRun = 40;
// More than any screen shows, so that measuring a huge text costs little.
constexpr qsizetype longestMeasuredText = 20'000;

QString wrappable(const QString &text)
{
    QString wrapped;
    wrapped.reserve(text.size() + text.size() / longestUnbrokenRun);
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longestUnbrokenRun && !c.isLowSurrogate()) {
            wrapped += QChar(0x200B);
            run = 1;
        }
        wrapped += c;
    }
    return wrapped;
}

// A message box that keeps to the screen. Where the whole text would make it taller than the screen, the
// box shows as much of the text's beginning as fits, measured by the box's own layout, and the whole
// text under "Show Details...", which scrolls.
class ScreenBoundBox : public QMessageBox
{
public:
    ScreenBoundBox(const QString &text, const QString &details, QWidget *parent,
                   QMessageBox::StandardButtons buttons = QMessageBox::Ok)
        : QMessageBox(QMessageBox::NoIcon, u"Quorvane"_s, QString(), buttons, parent),
          m_text(text),
          m_details(details)
    {
        // The text may quote a file or the user, which must not be read as markup. The details are
        // always plain text.
        setTextFormat(Qt::PlainText);
        if (!details.isEmpty())
            setDetailedText(details);
        if (text.size() > longestMeasuredText) {
            setDetailedText(allOf());
            setText(beginning(longestMeasuredText));
        } else {
            setText(wrappable(text));
        }
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        // The box has sized itself to its text here, before it is mapped.
        QMessageBox::showEvent(event);
        if (fits())
            return;
        setDetailedText(allOf());
        qsizetype shortest = 0;
        qsizetype longest = std::min(m_text.size(), longestMeasuredText);
        while (shortest + 1 < longest) {
            const qsizetype middle = shortest + (longest - shortest) / 2;
            setText(beginning(middle));
            (fits() ? shortest : longest) = middle;
        }
        setText(beginning(shortest));
        adjustPosition(parentWidget());
    }

private:
    bool fits() const
    {
        // The window manager's frame, as the style draws a title bar, and the details once opened.
        int height = this->height() + style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        if (const auto *details = findChild<QTextEdit *>(); details && !details->parentWidget()->isVisible())
            height += details->parentWidget()->sizeHint().height() + layout()->spacing();
        return height <= screen()->availableGeometry().height();
    }

    // The whole text, and the details after it.
    QString allOf() const { return m_details.isEmpty() ? m_text : m_text + u"\n\n"_s + m_details; }

    // The first length characters, never half of a pair, ended by an ellipsis.
    QString beginning(qsizetype length) const
    {
        if (length > 0 && m_text.at(length - 1).isHighSurrogate())
            --length;
        return wrappable(m_text.left(length)) + u'…';
    }

    const QString m_text;
    const QString m_details;
};

} // namespace

QtServices::QtServices(const QString &optionsFolder, PictureLoader *pictures)
    : m_optionsFolder(optionsFolder),
      m_pictures(pictures)
{}

QDateTime QtServices::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

qint64 QtServices::currentMSecsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString QtServices::optionsFolder() const
{
    return m_optionsFolder;
}

bool QtServices::hasFontFamily(const QString &family) const
{
    return fontconfigHasFamily(family);
}

namespace {

QString keptTextPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/kept-for-start"_s;
}

} // namespace

std::optional<QString> QtServices::keptText(const QString &key) const
{
    return readKeyedText(keptTextPath(), key);
}

void QtServices::keepText(const QString &key, const QString &text)
{
    // What is kept only saves time, so the next start works without it.
    QString error;
    if (!writeKeyedText(keptTextPath(), key, text, &error))
        qCInfo(lcPlatform) << "What the start keeps for the next is not kept:" << error;
}

bool QtServices::loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                             QString *errorString) const
{
    if (!m_pictures)
        return fail(errorString, u"The program reads no pictures."_s);
    return m_pictures->load(path, visibleSize, picture, errorString);
}

void QtServices::preparePicture(const QString &path, const QSize &visibleSize) const
{
    if (m_pictures)
        m_pictures->prepare(path, visibleSize);
}

void QtServices::requestPicture(const QString &path, const QSize &visibleSize, QObject *context,
                                PictureDone done)
{
    if (m_pictures)
        m_pictures->request(path, visibleSize, context, std::move(done));
    else
        QTimer::singleShot(0, context, [done = std::move(done)] {
            done(false, QImage(), u"The program reads no pictures."_s);
        });
}

void QtServices::showMessage(QWidget *parent, const QString &text, const QString &details)
{
    // A parentless box would end the program when closed while no other ordinary window is open.
    ScreenBoundBox box(text, details, parent);
    box.exec();
}

bool QtServices::askQuestion(QWidget *parent, const QString &question)
{
    ScreenBoundBox box(question, QString(), parent, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtServices::moveSystemClock(std::chrono::milliseconds difference, QObject *context,
                                 std::function<void(const QString &news, bool ended)> tell)
{
    Timedated(m_systemBus).moveClock(difference, context, std::move(tell));
}

void QtServices::readAutomaticTimeSync(QObject *context, std::function<void(bool on)> done)
{
    Timedated(m_systemBus).readAutomaticSync(context, std::move(done));
}

void QtServices::turnOffTimeSyncAndMoveSystemClock(std::function<std::chrono::milliseconds()> difference,
                                                   QObject *context,
                                                   std::function<void(const QString &news, bool ended)> tell)
{
    Timedated(m_systemBus).turnOffSyncAndMoveClock(std::move(difference), context, std::move(tell));
}
