#include "app/frmclock.h"
#include "app/qtservices.h"
#include "desktop/applicationsetup.h"
#include "desktop/displayplatform.h"

#include <QApplication>
#include <QProcessEnvironment>

int main(int argc, char *argv[])
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (const QByteArray platform = preferredPlatform(environment); !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBusAddress(environment));
    // Each second the clock repaints its time, 81x17 pixels: through the X connection that is 5 KB, while
    // shared memory costs a completion event that wakes Qt's X reader and then the clock once more.
    qputenv("QT_XCB_NO_MITSHM", "1");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("org.quorvane.Quorvane"));
    setUpApplication();
    QtServices services;
    frmClock clock(services);
    clock.show();
    return app.exec();
}
