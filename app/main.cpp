#include "app/frmclock.h"
#include "platform/applicationsetup.h"
#include "platform/displayplatform.h"
#include "platform/qtservices.h"

#include <QApplication>
#include <QProcessEnvironment>

int main(int argc, char *argv[])
{
    if (const QByteArray platform = preferredPlatform(QProcessEnvironment::systemEnvironment());
        !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane"));
    setUpApplication();
    QtServices services;
    frmClock clock(services);
    clock.show();
    return app.exec();
}
