#pragma once

#include <QByteArray>
#include <QSize>

class QImage;
class QString;

// The answer of a decoding child, as it travels from the child to the decoder process and from there to
// the clock: a fixed header, then the picture's pixels, in sRGB and one pixel format (no colour table, no
// profile: nothing that the child chose is parsed outside it), or the reason for a refusal. A child refuses
// with one of the fixed reasons and words of its own; the decoder process turns that into its own refusal,
// whose words are its own, and the clock takes only those. Each side trusts nothing of what it reads:
// PictureAnswer::read() checks every size against what the clock shows before it allocates anything.
namespace PictureAnswer {

// Why a decoding child refused, as the decoder process says it.
enum class Refused : qint32
{
    NotOpened,
    NotAPicture,
    NotConfined
};

// The picture as an answer carries it: converted to sRGB, 8-bit ARGB, with no colour space left.
[[nodiscard]] QImage asShown(const QImage &image);
// The answer of image, asShown().
[[nodiscard]] QByteArray picture(const QImage &image);
// The decoder process's refusal, in its own words: at most 1 KB of them.
[[nodiscard]] QByteArray refusal(const QString &reason);
// A decoding child's refusal, with words of its own, at most 1 KB.
[[nodiscard]] QByteArray childRefusal(Refused why, const QString &words);

// The longest answer that a picture of at most largest pixels can have.
[[nodiscard]] qint64 largestSize(const QSize &largest);

enum class Read
{
    Picture,
    // The decoder process's.
    Refusal,
    // A decoding child's: why, and its words as the reason.
    ChildRefusal,
    // A child that its sandbox stopped at a system call: forbiddenCall() gives the call's number.
    ForbiddenCall,
    // A picture larger than the one asked for.
    TooLarge,
    // Anything else: cut short, or not an answer at all.
    Malformed
};

// Reads a complete answer: a picture of at most largest pixels into picture, or a refusal's reason (and,
// for a child's, why). A reason that is no UTF-8 makes it malformed.
[[nodiscard]] Read read(const QByteArray &answer, const QSize &largest, QImage &picture, QString *reason,
                        Refused *why = nullptr);
[[nodiscard]] int forbiddenCall(const QByteArray &answer);

// Writes, to fd, the answer of a child that its sandbox stopped at system call number. Safe in a signal
// handler: it allocates nothing and makes one write.
void writeForbiddenCall(int fd, int number);

} // namespace PictureAnswer
