#pragma once

#include <QByteArray>
#include <QSize>

class QImage;
class QString;

// The answer of a decoding child, as it travels from the child to the decoder process and from there to
// the clock: a fixed header, then the picture's colour table, colour profile and pixels, or the reason
// for a refusal. Each side trusts nothing of what it reads: PictureAnswer::read() checks every size against
// what the clock shows before it allocates anything.
namespace PictureAnswer {

[[nodiscard]] QByteArray picture(const QImage &image);
[[nodiscard]] QByteArray refusal(const QString &reason);

// The longest answer that a picture of at most largest pixels can have.
[[nodiscard]] qint64 largestSize(const QSize &largest);

enum class Read
{
    Picture,
    Refusal,
    // A child that its sandbox stopped at a system call: forbiddenCall() gives the call's number.
    ForbiddenCall,
    // A picture larger than the one asked for.
    TooLarge,
    // Anything else: cut short, or not an answer at all.
    Malformed
};

// Reads a complete answer: a picture of at most largest pixels into picture, or a refusal's reason.
[[nodiscard]] Read read(const QByteArray &answer, const QSize &largest, QImage &picture, QString *reason);
[[nodiscard]] int forbiddenCall(const QByteArray &answer);

// Writes, to fd, the answer of a child that its sandbox stopped at system call number. Safe in a signal
// handler: it allocates nothing and makes one write.
void writeForbiddenCall(int fd, int number);

} // namespace PictureAnswer
