// The reference for the clock's costs: a bare Qt program that shows one label of the clock's size.
//   --tick               sets the label to the time of day every 100 ms, as a plain clock would; QLabel
//                        ignores a text equal to the one it shows, so it repaints once a second
//   --second             sets the label once a second, on the second: a single-shot precise QTimer
//                        for the next second's start, in whole milliseconds as Qt's timers go
//   --options SCALE      a right-click on the label opens a window with the same 16 controls as the
//                        clock's options window, at the same places (its twips at SCALE), and nothing else

#include <QApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTime>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QWidget *optionsWindow(double scale)
{
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(u"bare options"_s);
    const auto at = [scale](int x, int y, int w, int h) {
        return QRect(qRound(x * scale / 15), qRound(y * scale / 15), qRound(w * scale / 15),
                     qRound(h * scale / 15));
    };
    window->setFixedSize(at(0, 0, 6015, 3735).size());
    QRect placement(QPoint(0, 0), window->size());
    placement.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    window->move(placement.topLeft());
    auto *frame = new QGroupBox(u"Clock Positioning"_s, window);
    frame->setGeometry(at(120, 600, 2775, 2655));
    const auto place = [&at](QWidget *control, int x, int y, int w, int h) {
        control->setGeometry(at(x, y, w, h));
    };
    place(new QLabel(u"Change Background Image: (enter path of image.)"_s, window), 120, 120, 2055, 435);
    place(new QLineEdit(window), 2280, 195, 2655, 285);
    place(new QPushButton(u"Set"_s, window), 5040, 195, 855, 285);
    place(new QPushButton(u"Close Options"_s, window), 120, 3360, 2775, 315);
    place(new QPushButton(u"Close Clock"_s, window), 3000, 3360, 2895, 315);
    place(new QScrollBar(Qt::Horizontal, frame), 360, 2280, 2295, 255);
    place(new QScrollBar(Qt::Vertical, frame), 120, 360, 255, 1935);
    place(new QLabel(u"From Top:"_s, frame), 480, 360, 855, 255);
    place(new QLabel(u"From Left:"_s, frame), 480, 600, 855, 255);
    place(new QLabel(u"1500"_s, frame), 1320, 360, 735, 255);
    place(new QLabel(u"3000"_s, frame), 1320, 600, 735, 255);
    place(new QLineEdit(u"12:00"_s, window), 3000, 720, 1455, 285);
    place(new QPushButton(u"Set Time"_s, window), 4560, 720, 1335, 285);
    place(new QPushButton(u"Set Date"_s, window), 4560, 1080, 1335, 285);
    place(new QLineEdit(u"01/01/2027"_s, window), 3000, 1080, 1455, 285);
    return window;
}

class Label : public QLabel
{
public:
    using QLabel::QLabel;
    double optionsScale = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (optionsScale > 0 && event->button() == Qt::RightButton)
            optionsWindow(optionsScale)->show();
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString format = u"HH:mm:ss"_s;
    Label label(QTime::currentTime().toString(format));
    label.setWindowTitle(u"barelabel"_s);
    label.setAlignment(Qt::AlignCenter);
    label.setFixedSize(250, 200);
    if (const qsizetype options = arguments.indexOf(u"--options"_s);
        options >= 0 && options + 1 < arguments.size())
        label.optionsScale = arguments[options + 1].toDouble();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    if (arguments.contains(u"--tick"_s)) {
        QObject::connect(&timer, &QTimer::timeout, &label,
                         [&label, &format] { label.setText(QTime::currentTime().toString(format)); });
        timer.start(100);
    } else if (arguments.contains(u"--second"_s)) {
        timer.setSingleShot(true);
        const auto next = [&timer] {
            timer.start(int(1000 - QDateTime::currentMSecsSinceEpoch() % 1000));
        };
        QObject::connect(&timer, &QTimer::timeout, &label, [&label, &format, &next] {
            label.setText(QTime::currentTime().toString(format));
            next();
        });
        next();
    }
    label.show();
    return app.exec();
}
