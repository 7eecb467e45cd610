#include "app/applicationsetup.h"
#include "app/basefolders.h"
#include "app/commandline.h"
#include "app/frmclock.h"
#include "app/loaderpicturesource.h"
#include "base/logging.h"
#include "display/displayplatform.h"
#include "display/nodisplayreport.h"
#include "fontfamilies/fontconfigfamilies.h"
#include "fontpreload/fontpreload.h"
#include "instance/singleclock.h"
#include "options/optionsfile.h"
#include "options/optionslocation.h"
#include "pictures/decoderlaunch.h"
#include "pictures/pictureloader.h"
#include "sessionbus/sessionbus.h"
#include "startup/clockstartup.h"
#include "storage/cachefolderstartcache.h"
#include "time/systemclock.h"
#include "time/timedatedclocksetter.h"
#include "widgets/primarylogicaldpi.h"
#include "widgets/screenboundmessageboxes.h"
#include "widgets/windowaccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QStandardPaths>
#include <cstdio>
#include <optional>

namespace {

// Where the desktop places every window itself, the clock says so once, without waiting for an answer.
void tellIfItCannotPlaceItself(QWidget &clock)
{
    const QString notice =
        placementNotice(QGuiApplication::platformName(), QCoreApplication::applicationFilePath());
    if (notice.isEmpty())
        return;
    auto *box = new QMessageBox(QMessageBox::NoIcon, QApplication::applicationName(), notice, QMessageBox::Ok,
                                &clock);
    box->setTextFormat(Qt::PlainText);
    box->setModal(false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace

int main(int argc, char *argv[])
{
    // --help and --version need no display, and start no decoder process.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<CommandLineAnswer> answer = answerCommandLine(arguments))
        return printAnswer(*answer);
    ignoreRelativeBaseFolders();
    // Pictures are decoded in a program of their own, started first, on a thread of its own, so that it
    // gets ready beside the clock's start.
    DecoderLaunch decoder;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QByteArray platform = preferredPlatform(environment);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBusAddress(environment));
    // Each second the clock repaints its time, 81x17 pixels: through the X connection that is 5 KB, while
    // shared memory costs a completion event that wakes Qt's X reader and then the clock once more.
    qputenv("QT_XCB_NO_MITSHM", "1");

    // Where Qt finds no display it would abort with a core dump; the clock says why and ends instead.
    std::optional<NoDisplayReport> noDisplay(std::in_place, environment, platform, "quorvane");
    // The fonts load beside the application's making and the clock's first steps.
    std::optional<FontPreload> fonts(std::in_place);
    QApplication app(argc, argv);
    // The fonts' thread uses the application, so it ends first on every way out.
    const auto joinFonts = qScopeGuard([&fonts] { fonts.reset(); });
    noDisplay.reset();
    fonts->loadDatabase();
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString optionsFolder =
        OptionsFolder(programFolder, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    // The clock starts without the stored settings where this fails, and its first save says why again.
    // Made before the lock is named by it, so that the first start and the next name the same folder.
    if (QString error; !PrepareOptionsFolder(programFolder, optionsFolder, &error))
        qCWarning(lcPlatform, "%s", qPrintable(error));
    // One clock per options file: two would save over each other.
    SingleClock single(optionsFolder, runtimeFolder());
    if (const std::optional<int> status = single.handOverToRunningClock())
        return *status;
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setDesktopFileName(QStringLiteral("org.quorvane.Quorvane"));
    setUpApplication();
    QAccessible::installFactory(&windowAccessible);
    PictureLoader loader(decoder.take());
    LoaderPictureSource pictures(&loader);
    // The picture goes to the decoder as soon as its path and the window's size are known, so that it
    // decodes while the window is made; the window's own request then finds it on its way.
    const qreal logicalDpi = primaryLogicalDpi();
    pictures.preparePicture(
        ClockStartup::picturePathOf(ClockStartup::readOptions(optionsFolder, logicalDpi), optionsFolder),
        frmClock::visibleSizeAt(logicalDpi));
    const SystemClock systemClock;
    ScreenBoundMessageBoxes messageBoxes;
    TimedatedClockSetter clockSetter;
    CacheFolderStartCache startCache;
    const FontconfigFamilies fontFamilies;
    frmClock clock({systemClock, pictures, messageBoxes, clockSetter, startCache, fontFamilies},
                   optionsFolder);
    QObject::connect(&single, &SingleClock::startedAgain, &clock, [&clock] {
        clock.setWindowState(clock.windowState() & ~Qt::WindowMinimized);
        clock.raise();
        clock.activateWindow();
    });
    clock.show();
    // The window is made while the fonts load; its first paint waits for them.
    fonts.reset();
    tellIfItCannotPlaceItself(clock);
    return app.exec();
}
