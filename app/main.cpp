#include "app/frmclock.h"
#include "app/qtservices.h"
#include "desktop/applicationsetup.h"
#include "desktop/displayplatform.h"
#include "pictures/pictureloader.h"

#include <QApplication>
#include <QProcessEnvironment>

int main(int argc, char *argv[])
{
    // Pictures are decoded in a process of their own, started while this one has a single thread.
    DecoderProcess decoder = DecoderProcess::start();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (const QByteArray platform = preferredPlatform(environment); !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBusAddress(environment));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("org.quorvane.Quorvane"));
    setUpApplication();
    PictureLoader pictures(std::move(decoder));
    QtServices services(&pictures);
    frmClock clock(services);
    clock.show();
    return app.exec();
}
