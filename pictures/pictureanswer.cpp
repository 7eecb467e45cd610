/*
 * Packs a picture or a refusal into one byte array and unpacks it again. Each answer starts with
 * the raw bytes of Header; picture() adds the converted pixels, refusalOf() adds text, and
 * writeForbiddenCall() writes the header alone straight to a descriptor. read() takes a complete
 * answer apart: it goes by the header's kind, accepts a refusal or a picture only when the length
 * fits the header exactly, and fills its outputs only once their checks have passed. The functions
 * share no state.
 */
#include "pictureanswer.h"

#include <QColorSpace>
#include <QImage>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace PictureAnswer {

namespace {

constexpr quint32 answerMagic = 0x51565032;
constexpr qint64 largestReason = 1024;
// The one pixel format of every picture: 8-bit sRGB with alpha.
constexpr QImage::Format answerFormat = QImage::Format_ARGB32;
constexpr qint64 pixelBytes = 4;

enum class Kind : qint32
{
    Picture,
    Refused,
    ChildRefused,
    ForbiddenCall
};

// The pixels, row after row, or the reason follow.
struct Header
{
    // The fields travel as they lie in memory, seven of four bytes each, 28 in all, so writer and
    // reader need the same layout and byte order.
    quint32 magic = answerMagic;
    Kind kind = Kind::Refused;
    qint32 width = 0;
    qint32 height = 0;
    // Counts the bytes of UTF-8 after the header, not characters; it stays 0 for a picture.
    qint32 reasonSize = 0;
    // The system call of a ForbiddenCall.
    qint32 call = -1;
    // Why a child refused.
    Refused why = Refused::NotAPicture;
};

// reason in UTF-8, cut to largestReason bytes between two characters.
QByteArray reasonText(const QString &reason)
{
    QByteArray text = reason.toUtf8();
    if (text.size() > largestReason) {
        // Byte 1024 is the first one cut off. If a three-byte character fills bytes 1022 to 1024,
        // end steps back to 1022 and the whole character goes.
        qsizetype end = largestReason;
        // Back to the first byte of the character that the cut would split.
        while (end > 0 && (quint8(text.at(end)) & 0xC0) == 0x80)
            --end;
        text.truncate(end);
    }
    return text;
}

QByteArray refusalOf(Kind kind, Refused why, const QString &reason)
{
    const QByteArray text = reasonText(reason);
    Header header;
    header.kind = kind;
    header.why = why;
    header.reasonSize = qint32(text.size());
    return QByteArray(reinterpret_cast<const char *>(&header), sizeof header) + text;
}

bool readHeader(const QByteArray &answer, Header &header)
{
    if (answer.size() < qsizetype(sizeof header))
        return false;
    // Copied out, as the bytes in the array need not be aligned for a Header.
    std::memcpy(&header, answer.constData(), sizeof header);
    return header.magic == answerMagic;
}

} // namespace

QImage asShown(const QImage &image)
{
    QImage shown = image;
    // An image without a valid colour space keeps its pixel values, as if they were sRGB already.
    if (shown.colorSpace().isValid() && shown.colorSpace() != QColorSpace::SRgb)
        shown.convertToColorSpace(QColorSpace::SRgb);
    shown = shown.convertToFormat(answerFormat);
    shown.setColorSpace(QColorSpace());
    return shown;
}

QByteArray picture(const QImage &image)
{
    const QImage shown = asShown(image);
    Header header;
    header.kind = Kind::Picture;
    header.width = shown.width();
    header.height = shown.height();
    QByteArray answer(reinterpret_cast<const char *>(&header), sizeof header);
    for (int y = 0; y < shown.height(); ++y)
        answer.append(reinterpret_cast<const char *>(shown.constScanLine(y)), shown.width() * pixelBytes);
    return answer;
}

QByteArray refusal(const QString &reason)
{
    return refusalOf(Kind::Refused, Refused::NotAPicture, reason);
}

QByteArray childRefusal(Refused why, const QString &words)
{
    return refusalOf(Kind::ChildRefused, why, words);
}

qint64 largestSize(const QSize &largest)
{
    // A sum rather than the larger of the two, so it bounds refusals as well: for 100 by 50
    // pixels, 28 + 1024 + 20000 = 21052 bytes.
    return qint64(sizeof(Header)) + largestReason + qint64(largest.width()) * largest.height() * pixelBytes;
}

Read read(const QByteArray &answer, const QSize &largest, QImage &picture, QString *reason, Refused *why)
{
    Header header;
    if (!readHeader(answer, header))
        return Read::Malformed;
    qint64 offset = sizeof header;
    if (header.kind == Kind::ForbiddenCall)
        return answer.size() == offset ? Read::ForbiddenCall : Read::Malformed;
    if (header.kind == Kind::Refused || header.kind == Kind::ChildRefused) {
        if (header.reasonSize < 0 || header.reasonSize > largestReason ||
            answer.size() != offset + header.reasonSize ||
            (header.why != Refused::NotOpened && header.why != Refused::NotAPicture &&
             header.why != Refused::NotConfined))
            return Read::Malformed;
        // Text that is no UTF-8 is no reason: read, it would grow by the replacement characters.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(answer.sliced(offset));
        if (utf8.hasError())
            return Read::Malformed;
        if (reason)
            *reason = text;
        if (why)
            *why = header.why;
        return header.kind == Kind::Refused ? Read::Refusal : Read::ChildRefusal;
    }
    // Comes before the length check, so a picture that is too large is told as such even when its
    // pixels are cut short. It also bounds the product below.
    if (header.kind == Kind::Picture && (header.width > largest.width() || header.height > largest.height()))
        return Read::TooLarge;
    // A picture of 3 by 2 pixels must be 28 + 24 = 52 bytes long.
    if (header.kind != Kind::Picture || header.width <= 0 || header.height <= 0 ||
        answer.size() != offset + qint64(header.width) * header.height * pixelBytes)
        return Read::Malformed;
    QImage image(header.width, header.height, answerFormat);
    if (image.isNull())
        return Read::Malformed;
    for (int y = 0; y < header.height; ++y)
        std::memcpy(image.scanLine(y), answer.constData() + offset + qint64(y) * header.width * pixelBytes,
                    size_t(header.width * pixelBytes));
    picture = std::move(image);
    return Read::Picture;
}

int forbiddenCall(const QByteArray &answer)
{
    Header header;
    return readHeader(answer, header) && header.kind == Kind::ForbiddenCall ? header.call : -1;
}

void writeForbiddenCall(int fd, int number)
{
    Header header;
    header.kind = Kind::ForbiddenCall;
    header.call = number;
    // A failed or partial write is not repeated; fewer than 28 bytes read as Malformed on the
    // other side.
    [[maybe_unused]] const ssize_t written = ::write(fd, &header, sizeof header);
}

} // namespace PictureAnswer
