#include "app/frmclock.h"
#include "app/qtservices.h"
#include "desktop/applicationsetup.h"
#include "desktop/displayplatform.h"
#include "instance/singleclock.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QStandardPaths>

int main(int argc, char *argv[])
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (const QByteArray platform = preferredPlatform(environment); !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBusAddress(environment));

    QApplication app(argc, argv);
    SingleClock single(QCoreApplication::applicationDirPath(),
                       QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    if (const std::optional<int> status = single.handOverToRunningClock())
        return *status;
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("org.quorvane.Quorvane"));
    setUpApplication();
    QtServices services;
    frmClock clock(services);
    QObject::connect(&single, &SingleClock::startedAgain, &clock, [&clock] {
        clock.raise();
        clock.activateWindow();
    });
    clock.show();
    return app.exec();
}
