// One start of the clock, for the tests of SingleClock: it prints "running" when it is the folder's clock
// and then "again" at each later start that it answers, until it is stopped; else it ends with the status
// that the clock would end with.
//
// singleclockprobe PROGRAM_FOLDER RUNTIME_FOLDER PATIENCE_MS

#include "instance/singleclock.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fputs("usage: singleclockprobe PROGRAM_FOLDER RUNTIME_FOLDER PATIENCE_MS\n", stderr);
        return 2;
    }
    SingleClock clock(arguments.at(1), arguments.at(2));
    if (const std::optional<int> status =
            clock.handOverToRunningClock(std::chrono::milliseconds(arguments.at(3).toInt())))
        return *status;
    QObject::connect(&clock, &SingleClock::startedAgain, &app, [] {
        std::fputs("again\n", stdout);
        std::fflush(stdout);
    });
    std::fputs("running\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
