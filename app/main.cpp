#include "app/frmclock.h"
#include "platform/qtservices.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QtServices services;
    frmClock clock(services);
    clock.show();
    return app.exec();
}
