// The reference for the clock's costs: a bare Qt program that shows one label of the clock's size. With
// --tick it sets the label to the time of day every 100 ms, as a plain clock would.

#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label(QTime::currentTime().toString(u"HH:mm:ss"_s));
    label.setWindowTitle(u"barelabel"_s);
    label.setAlignment(Qt::AlignCenter);
    label.setFixedSize(250, 200);
    QTimer timer;
    if (app.arguments().contains(u"--tick"_s)) {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &label,
                         [&label] { label.setText(QTime::currentTime().toString(u"HH:mm:ss"_s)); });
        timer.start(100);
    }
    label.show();
    return app.exec();
}
