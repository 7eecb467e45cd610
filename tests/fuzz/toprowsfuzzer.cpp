// The fuzzer over the readers of a picture's top rows, which read a hostile file before Qt does: whatever
// the bytes, as a PNG or a WebP, they give a picture no larger than the window, a refusal with a reason, or
// the file back to Qt, and never read or allocate beyond what the bytes and the window allow.

#include "pictures/pngtopreader.h"
#include "pictures/webptopreader.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const QSize window(250, 200);

template <typename Result> void check(Result result, const QImage &picture, const QString &reason)
{
    if (result == Result::Read &&
        (picture.isNull() || picture.width() > window.width() || picture.height() > window.height()))
        std::abort();
    if (result == Result::Failed && reason.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImage picture;
    QString reason;
    check(readPngTop(buffer, window, picture, &reason), picture, reason);

    // The WebP reader maps its file, as the decoding child maps the picture's descriptor.
    const int fd = ::memfd_create("toprowsfuzzer", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size))
        std::abort();
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        std::abort();
    picture = QImage();
    reason.clear();
    check(readWebpTop(file, window, picture, &reason), picture, reason);
    return 0;
}
