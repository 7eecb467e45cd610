#pragma once

#include "options/optionsfile.h"

#include <QString>
#include <QStringList>
#include <optional>

// Checks the entries of options.txt as the clock reads them at start-up, and words the start-up report of
// what it cannot use: the entries themselves, a placement on no screen, a picture that cannot be read. An
// entry that cannot be used is skipped, so the clock keeps the placement it had; the file itself is never
// changed. Needs no window: the screen's logical DPI is all it asks.
class StartupOptionsReport
{
public:
    explicit StartupOptionsReport(qreal logicalDpi);

    // The logical DPI that positions are turned into pixels at, to see whether a window can be placed there.
    qreal logicalDpi() const { return m_logicalDpi; }

    // Takes the next entry in file order; a later usable entry of a key replaces an earlier one.
    void take(OptionsKey key, const QString &value);
    // The file was there but could not be read.
    void takeReadError(const QString &error);
    // The clock, placed at top and left (twips) by the entries or by default, lies on no screen.
    void takeOffEveryScreen(float top, float left);
    // The picture of the stored path could not be read, for the reader's reason.
    void takeUnreadablePicture(const QString &reason);

    // The last usable position of each coordinate in twips, absent when the file gives none.
    std::optional<float> top() const { return m_top.twips; }
    std::optional<float> left() const { return m_left.twips; }
    // The path of the last picture entry, empty when there is none.
    QString picturePath() const { return m_picturePath; }

    // What could not be used, a sentence each: the first few entries, then how many more, then a file
    // that could not be read, a placement on no screen (quoting the lines as the file holds them, and
    // naming a default position as such), and a picture that could not be read. A file of a million bad
    // lines still gives a report that fits the screen.
    QStringList problems() const;
    // The start-up report for the options file at filePath, or the empty text when all could be used.
    QString report(const QString &filePath) const;

private:
    // One coordinate: the entry in use and the last one skipped, each as the file holds it.
    struct Position
    {
        std::optional<float> twips;
        QString used;
        QString skipped;
    };

    void takePosition(QStringView key, const QString &value, const QString &name, Position &position);
    void addProblem(QStringView key, const QString &value, const QString &what);
    static QString placedBy(const Position &position, const QString &name, float twips, QStringView key);

    qreal m_logicalDpi;
    Position m_top;
    Position m_left;
    QString m_picturePath;
    QStringList m_problems;
    qsizetype m_unreported = 0;
    QString m_readError;
    QString m_offEveryScreen;
    QString m_unreadablePicture;
};
