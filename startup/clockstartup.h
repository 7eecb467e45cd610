#pragma once

#include "options/startupoptionsreport.h"
#include "placement/clockplacement.h"

#include <QList>
#include <QSize>
#include <QString>
#include <optional>

// The screens that the clock starts on: the primary one and every one.
struct StartupScreens
{
    ScreenArea primary;
    QList<ScreenArea> all;
};

// The start-up report: what of options.txt could not be used, and what the picture's decoder said of a
// stored picture that it refused, for under "Show Details...". Both are empty when everything could be used.
struct StartupReport
{
    QString text;
    QString details;
};

// What the clock starts with, from options.txt as StartupOptionsReport read it and from the screens: where
// it stands, the picture it asks for, and the start-up report. Twips become pixels through ClockPlacement,
// at the logical DPI that the positions were read with. The window waits for its picture between placing
// itself and telling the report, so the report takes the picture's outcome. Needs no window.
class ClockStartup
{
public:
    ClockStartup(StartupOptionsReport read, const QString &optionsFolder, const QSize &windowSize,
                 const StartupScreens &screens);

    // options.txt in optionsFolder read entry by entry, as the start reads it, with the positions read at
    // logicalDpi; what cannot be read is in the report.
    [[nodiscard]] static StartupOptionsReport readOptions(const QString &optionsFolder, qreal logicalDpi);
    // The picture that a start with read asks for: its stored path counted from optionsFolder; empty for
    // no picture.
    [[nodiscard]] static QString picturePathOf(const StartupOptionsReport &read,
                                               const QString &optionsFolder);

    // The stored place, a coordinate that the file does not give at its default, with whether a screen
    // shows it.
    const ClockPlace &place() const { return m_place; }
    // The stored picture path counted from the options file's folder; empty for no picture.
    const QString &picturePath() const { return m_picturePath; }
    // The report once the picture has loaded (no reason) or been refused for pictureRefusal: the reason in
    // the text, the decoder's words (PictureRefusal) only in the details.
    [[nodiscard]] StartupReport report(const std::optional<QString> &pictureRefusal) const;

private:
    StartupOptionsReport m_read;
    ClockPlace m_place;
    QString m_picturePath;
    QString m_optionsFilePath;
};
