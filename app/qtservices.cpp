#include "qtservices.h"

#include "pictures/pictureloader.h"
#include "time/timedated.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {

// The box's label wraps only between words: a long run without a blank, such as a path or a service's
// error, gets a break opportunity every so many characters, or it would widen the box past the screen.
constexpr qsizetype longestUnbrokenRun = 40;
// More than any screen shows, so that measuring a huge text costs little.
constexpr qsizetype longestMeasuredText = 20'000;
// Room on the screen for the box's frame, margins and button around its text.
constexpr int roomAroundTheText = 160;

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

// The text, cut short with an ellipsis where it would make the box taller than the screen.
QString fitted(const QString &text, const QRect &screen, const QFont &font)
{
    // The box makes its text at most half the screen wide, and never wider than 500 pixels.
    const QFontMetrics metrics(font);
    const int width = std::max(100, std::min(screen.width() / 2, 500) - 60);
    const int height = screen.height() - roomAroundTheText;
    const auto fits = [&](const QString &candidate) {
        return metrics.boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, candidate).height() <=
               height;
    };
    const QString measured = text.size() > longestMeasuredText ? text.left(longestMeasuredText) : text;
    if (measured.size() == text.size() && fits(text))
        return text;
    qsizetype shortest = 0;
    qsizetype longest = measured.size();
    while (shortest + 1 < longest) {
        const qsizetype middle = shortest + (longest - shortest) / 2;
        (fits(text.left(middle) + u'…') ? shortest : longest) = middle;
    }
    if (shortest > 0 && text.at(shortest - 1).isHighSurrogate())
        --shortest;
    return text.left(shortest) + u'…';
}

} // namespace

QDateTime QtServices::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

qint64 QtServices::currentMSecsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString QtServices::programFolder() const
{
    return QCoreApplication::applicationDirPath();
}

bool QtServices::loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                             QString *errorString) const
{
    return readPicture(path, visibleSize, picture, errorString);
}

void QtServices::showMessage(QWidget *parent, const QString &text)
{
    // A parentless box would end the program when closed while no other ordinary window is open.
    QMessageBox box(QMessageBox::NoIcon, u"Quorvane"_s, QString(), QMessageBox::Ok, parent);
    // The text may quote a file or the user, which must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    const QScreen *screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    box.setText(fitted(wrappable(text), screen->availableGeometry(), QApplication::font("QMessageBox")));
    box.exec();
}

void QtServices::moveSystemClock(std::chrono::milliseconds difference, QObject *context,
                                 std::function<void(const QString &news)> tell)
{
    Timedated(QDBusConnection::systemBus()).moveClock(difference, context, std::move(tell));
}
