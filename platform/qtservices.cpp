/*
 * Passes each request for the time, the program folder, a picture, a message box or a clock change
 * on to Qt or to a helper, adding no checks or state of its own.
 */
#include "qtservices.h"

#include "picturereader.h"
#include "timedated.h"

#include <QCoreApplication>
#include <QMessageBox>

using namespace Qt::StringLiterals;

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
    QMessageBox box(QMessageBox::NoIcon, u"Quorvane"_s, text, QMessageBox::Ok, parent);
    // Runs an event loop of its own, so the call returns only once the box is closed, and other
    // events are handled meanwhile.
    box.exec();
}

void QtServices::moveSystemClock(std::chrono::milliseconds difference, QObject *context,
                                 std::function<void(const QString &news)> tell)
{
    Timedated(QDBusConnection::systemBus()).moveClock(difference, context, std::move(tell));
}
