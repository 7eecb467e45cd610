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
// The colour profile that Qt keeps of a picture; a PNG may carry up to 16 MB, a screen's is a few KB.
constexpr qint64 largestProfile = 4 << 20;
constexpr qint64 largestReason = 1024;
// The widest pixel that Qt has: four 32-bit floats.
constexpr qint64 largestPixelBytes = 16;

enum class Kind : qint32
{
    Picture,
    Refused,
    ChildRefused,
    ForbiddenCall
};

// The colour table, the colour profile, the pixels and the reason follow, each as long as this says.
struct Header
{
    quint32 magic = answerMagic;
    Kind kind = Kind::Refused;
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = QImage::Format_Invalid;
    qint64 bytesPerLine = 0;
    qint32 colourCount = 0;
    // A colour space that Qt names is sent by its names, exactly; any other as its profile.
    qint32 primaries = 0;
    qint32 transferFunction = 0;
    float gamma = 0;
    qint32 profileSize = 0;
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
    std::memcpy(&header, answer.constData(), sizeof header);
    return header.magic == answerMagic;
}

} // namespace

QByteArray picture(const QImage &image)
{
    Header header;
    QByteArray profile;
    header.kind = Kind::Picture;
    header.width = image.width();
    header.height = image.height();
    header.format = image.format();
    header.bytesPerLine = image.bytesPerLine();
    header.colourCount = qint32(image.colorCount());
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space.primaries() != QColorSpace::Primaries::Custom &&
        space.transferFunction() != QColorSpace::TransferFunction::Custom) {
        header.primaries = qint32(space.primaries());
        header.transferFunction = qint32(space.transferFunction());
        header.gamma = space.gamma();
    } else if (space.isValid()) {
        profile = space.iccProfile();
    }
    // A longer profile makes the answer malformed, and so a refusal.
    header.profileSize = qint32(std::min<qint64>(profile.size(), largestProfile + 1));
    QByteArray answer(reinterpret_cast<const char *>(&header), sizeof header);
    const QList<QRgb> colours = image.colorTable();
    answer.append(reinterpret_cast<const char *>(colours.constData()),
                  colours.size() * qsizetype(sizeof(QRgb)));
    answer.append(profile.left(header.profileSize));
    answer.append(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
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
    return qint64(sizeof(Header)) + 256 * qint64(sizeof(QRgb)) + largestProfile + largestReason +
           (qint64(largest.width()) * largestPixelBytes + 64) * largest.height();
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
    if (header.kind == Kind::Picture && (header.width > largest.width() || header.height > largest.height()))
        return Read::TooLarge;
    if (header.kind != Kind::Picture || header.width <= 0 || header.height <= 0 ||
        header.format <= QImage::Format_Invalid || header.format >= QImage::NImageFormats ||
        header.colourCount < 0 || header.colourCount > 256 || header.profileSize < 0 ||
        header.profileSize > largestProfile)
        return Read::Malformed;
    // Qt's colour space reads its names as indices into tables of its own.
    if (header.primaries < 0 || header.primaries > qint32(QColorSpace::Primaries::ProPhotoRgb) ||
        header.transferFunction < 0 ||
        header.transferFunction > qint32(QColorSpace::TransferFunction::ProPhotoRgb) ||
        !(header.gamma >= 0 && header.gamma <= 100))
        return Read::Malformed;
    QImage image(header.width, header.height, QImage::Format(header.format));
    if (image.isNull() || image.bytesPerLine() != header.bytesPerLine)
        return Read::Malformed;
    const qint64 colourBytes = qint64(header.colourCount) * qint64(sizeof(QRgb));
    if (answer.size() != offset + colourBytes + header.profileSize + image.sizeInBytes())
        return Read::Malformed;
    if (header.colourCount > 0) {
        QList<QRgb> colours(header.colourCount);
        std::memcpy(colours.data(), answer.constData() + offset, size_t(colourBytes));
        image.setColorTable(colours);
    }
    offset += colourBytes;
    // A colour space that Qt cannot make is no answer: the picture would be shown in the wrong colours.
    const bool named = header.primaries != 0 || header.transferFunction != 0;
    if (header.profileSize > 0 || named) {
        const QColorSpace space =
            header.profileSize > 0
                ? QColorSpace::fromIccProfile(answer.sliced(offset, header.profileSize))
                : QColorSpace(QColorSpace::Primaries(header.primaries),
                              QColorSpace::TransferFunction(header.transferFunction), header.gamma);
        if (!space.isValid() || (header.profileSize > 0 && named))
            return Read::Malformed;
        image.setColorSpace(space);
    }
    offset += header.profileSize;
    std::memcpy(image.bits(), answer.constData() + offset, size_t(image.sizeInBytes()));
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
    [[maybe_unused]] const ssize_t written = ::write(fd, &header, sizeof header);
}

} // namespace PictureAnswer
