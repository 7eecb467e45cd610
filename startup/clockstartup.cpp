/*
 * Turns the options file and the screens into what the clock starts with. readOptions() gathers
 * the entries and any read error, the constructor derives the place and the picture's path from
 * them, and report() adds the picture's outcome to a copy, leaving the object as it was. The
 * constructor may add to what was read as well, so a place that no screen shows is told in the
 * same report.
 */
#include "clockstartup.h"

#include "base/picturerefusal.h"
#include "options/optionsfile.h"
#include "options/optionslocation.h"

#include <utility>

// m_read is declared first, so the other initialisers can draw on it; they must not use the
// parameter read, which has been moved from by then.
ClockStartup::ClockStartup(StartupOptionsReport read, const QString &optionsFolder, const QSize &windowSize,
                           const StartupScreens &screens)
    : m_read(std::move(read)),
      m_place(ClockPlacement(windowSize, m_read.logicalDpi(), screens.primary, screens.all)
                  .place(m_read.top(), m_read.left())),
      m_picturePath(picturePathOf(m_read, optionsFolder)),
      m_optionsFilePath(OptionsFilePath(optionsFolder))
{
    if (!m_place.canBeSeen)
        m_read.takeOffEveryScreen(m_place.top, m_place.left);
}

StartupOptionsReport ClockStartup::readOptions(const QString &optionsFolder, qreal logicalDpi)
{
    StartupOptionsReport read(logicalDpi);
    QString error;
    const bool readable = ReadOptionsFile(
        optionsFolder,
        [&read](OptionsKey key, const QString &value) -> std::optional<QString> {
            read.take(key, value);
            return std::nullopt;
        },
        &error);
    if (!readable)
        read.takeReadError(error);
    return read;
}

QString ClockStartup::picturePathOf(const StartupOptionsReport &read, const QString &optionsFolder)
{
    return PictureFile(optionsFolder, read.picturePath());
}

StartupReport ClockStartup::report(const std::optional<QString> &pictureRefusal) const
{
    StartupOptionsReport read = m_read;
    const PictureRefusal refused = PictureRefusal::of(pictureRefusal.value_or(QString()));
    if (pictureRefusal)
        read.takeUnreadablePicture(refused.reason);
    return {read.report(m_optionsFilePath), refused.decoderWords};
}
