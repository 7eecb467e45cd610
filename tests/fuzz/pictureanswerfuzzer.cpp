// The fuzzer over the answers of decoding children: whatever bytes a broken or hostile child writes, the
// clock reads them as a picture only if they are one, no larger than its window, and never reads or
// allocates beyond what the bytes and the window allow.

#include "pictures/pictureanswer.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QString>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QSize window(250, 200);
    const QByteArray answer = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QImage picture;
    QString reason;
    switch (PictureAnswer::read(answer, window, picture, &reason)) {
    case PictureAnswer::Read::Picture:
        if (picture.isNull() || picture.width() > window.width() || picture.height() > window.height())
            std::abort();
        // What was read writes back to an answer that reads as a picture of the same size and format.
        if (QImage again; PictureAnswer::read(PictureAnswer::picture(picture), window, again, nullptr) !=
                              PictureAnswer::Read::Picture ||
                          again.size() != picture.size() || again.format() != picture.format())
            std::abort();
        break;
    case PictureAnswer::Read::Refusal:
    case PictureAnswer::Read::ChildRefusal:
        if (reason.toUtf8().size() > 1024)
            std::abort();
        break;
    case PictureAnswer::Read::ForbiddenCall:
    case PictureAnswer::Read::TooLarge:
    case PictureAnswer::Read::Malformed:
        break;
    }
    return 0;
}
