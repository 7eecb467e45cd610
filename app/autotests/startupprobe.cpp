// Starts the clock on a folder and measures what that costs, for the hostile start-up tests. It first
// starts and closes a clock on an empty folder, so that the memory that every start needs is counted
// before the measurement begins; then it starts the clock on the folder given, whose options.txt may
// name a picture, and prints one line
//     messages=N corner=#rrggbb position=X,Y peak_kb=N cpu_ms=N child_peak_kb=N child_cpu_ms=N
// followed by the messages shown, if any, each with a line "Details: " and what it shows under "Show
// Details...". corner is the colour that the window shows at its top-left
// pixel; peak_kb is the peak resident memory above the memory before the start; cpu_ms spans the start up
// to the shown window and its report. child_peak_kb is the largest peak resident memory of
// the decoder process and the children that decoded a picture (what they share with the clock included),
// child_cpu_ms the processor time of all of them. As the program does, the probe starts its decoder
// process before Qt.
//
// With "set", the clock starts without the picture, and the picture that options.txt names is set
// through the options window's "Set" instead; the measurement spans the press of the button and the
// wait for the picture or the message, however long the machine takes.
//
// startupprobe start-up|set FOLDER

#include "app/frmclock.h"
#include "menu/frmmenu.h"
#include "openmenu.h"
#include "options/optionsfile.h"
#include "pictures/pictureloader.h"
#include "windowfakes.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <optional>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

qint64 statusKb(QByteArrayView field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // The file reports a size of 0, so it is read to its end rather than line by line.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field))
            return line.sliced(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The peak resident memory starts again from the present one.
bool resetPeak()
{
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    return clearRefs.open(QIODevice::WriteOnly | QIODevice::Append) && clearRefs.write("5") == 1 &&
           clearRefs.flush();
}

qint64 cpuMs(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// Shows the clock and lets it report what it found at start-up: the report is posted as the window is
// first shown.
bool start(frmClock &clock)
{
    clock.show();
    const bool exposed = QTest::qWaitForWindowExposed(&clock);
    QCoreApplication::processEvents();
    return exposed;
}

// Opens the options window with a right press on the clock.
frmMenu *openMenu(frmClock &clock)
{
    QTest::mouseClick(clock.windowHandle(), Qt::RightButton, {}, QPoint(150, 30));
    return ::openMenu();
}

} // namespace

int main(int argc, char *argv[])
{
    DecoderProcess decoder = DecoderProcess::start();
    QApplication app(argc, argv);
    std::optional<PictureLoader> pictures(std::in_place, std::move(decoder));
    const bool throughSet = argc == 3 && argv[1] == "set"_ba;
    if (argc != 3 || (argv[1] != "start-up"_ba && !throughSet)) {
        std::fputs("usage: startupprobe start-up|set FOLDER\n", stderr);
        return 2;
    }
    QString folder = QString::fromLocal8Bit(argv[2]);
    OptionsRecord options;
    QTemporaryDir withoutPicture;
    if (throughSet) {
        if (!ReadOptionsFile(folder, options) ||
            !WriteOptionsFile(withoutPicture.path(), {options.top, options.left, QString()})) {
            std::fputs("startupprobe: the options cannot be moved aside\n", stderr);
            return 2;
        }
        folder = withoutPicture.path();
    }

    {
        QTemporaryDir empty;
        WindowFakes fakes(empty.path());
        frmClock clock(fakes.capabilities(), fakes.folder);
        if (!start(clock)) {
            std::fputs("startupprobe: the clock was not shown\n", stderr);
            return 2;
        }
    }
    const qint64 before = statusKb("VmRSS:");
    if (before < 0 || !resetPeak()) {
        std::fputs("startupprobe: the memory of this process cannot be measured\n", stderr);
        return 2;
    }

    qint64 cpuBefore = cpuMs();
    WindowFakes fakes(folder, &*pictures);
    frmClock clock(fakes.capabilities(), fakes.folder);
    if (!start(clock)) {
        std::fputs("startupprobe: the clock was not shown\n", stderr);
        return 2;
    }
    if (throughSet) {
        frmMenu *menu = openMenu(clock);
        if (!menu) {
            std::fputs("startupprobe: the options window did not open\n", stderr);
            return 2;
        }
        menu->findChild<QLineEdit *>(u"txtPath"_s)->setText(options.picturePath.value_or(QString()));
        cpuBefore = cpuMs();
        menu->findChild<QPushButton *>(u"cmdSetImg"_s)->click();
        // The picture comes from the event loop; a message waits for the input to end, and the window
        // has only just been activated.
        const auto shown = [&clock] {
            return clock.grab().toImage().pixelColor(0, 0) != QColor(0x80, 0x80, 0x80);
        };
        while (!shown() && fakes.boxes.messages.isEmpty())
            QTest::qWait(10);
        QCoreApplication::processEvents();
    }
    const qint64 cpu = cpuMs() - cpuBefore;
    const qint64 peak = statusKb("VmHWM:") - before;
    const QColor corner = clock.grab().toImage().pixelColor(0, 0);
    // The decoder process ends, so that its children and it count among those reaped.
    pictures.reset();
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);

    std::printf("messages=%lld corner=%s position=%d,%d peak_kb=%lld cpu_ms=%lld child_peak_kb=%lld "
                "child_cpu_ms=%lld\n",
                qlonglong(fakes.boxes.messages.size()), qPrintable(corner.name()), clock.x(), clock.y(),
                qlonglong(peak), qlonglong(cpu), qlonglong(children.ru_maxrss),
                qlonglong(cpuMs(RUSAGE_CHILDREN)));
    for (qsizetype i = 0; i < fakes.boxes.messages.size(); ++i)
        std::fputs(qPrintable(fakes.boxes.messages.at(i) + u"\nDetails: "_s +
                              fakes.boxes.messageDetails.at(i) + u'\n'),
                   stdout);
    return 0;
}
