// The reference for the clock's costs: a bare Qt program that shows one label of the clock's size. With
// --tick it sets the label to the time of day every 100 ms, as a plain clock would; QLabel ignores a
// text equal to the one it shows, so it repaints once a second. With --tenths as well, the label shows
// tenths of a second and so repaints at every tick. With --idle-tick the timer runs and does nothing: the
// cost of a Qt event loop that wakes ten times a second, the floor under any such clock.

#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString format = app.arguments().contains(u"--tenths"_s) ? u"HH:mm:ss.z"_s : u"HH:mm:ss"_s;
    QLabel label(QTime::currentTime().toString(format));
    label.setWindowTitle(u"barelabel"_s);
    label.setAlignment(Qt::AlignCenter);
    label.setFixedSize(250, 200);
    QTimer timer;
    if (app.arguments().contains(u"--idle-tick"_s)) {
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(100);
    } else if (app.arguments().contains(u"--tick"_s)) {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &label,
                         [&label, &format] { label.setText(QTime::currentTime().toString(format)); });
        timer.start(100);
    }
    label.show();
    return app.exec();
}
