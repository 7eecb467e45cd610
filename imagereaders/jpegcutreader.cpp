#include "jpegcutreader.h"

#include "base/failure.h"

#include <QColorSpace>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

using namespace Qt::StringLiterals;

namespace {

constexpr size_t bufferBytes = 64 * 1024;

// libjpeg's errors end the decode by a jump back to readCutJpeg(), with their text kept.
struct ErrorManager
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void onError(j_common_ptr info)
{
    auto *error = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, error->text);
    std::longjmp(error->jump, 1);
}

// Only warnings reach here (level -1): trace messages are off. The decode of a cut frame passes over
// the rest of every scan, which libjpeg reports as extraneous data before the next marker: that one is
// expected and dropped; any other warning is the file's and goes to the log.
void onMessage(j_common_ptr info, int level)
{
    if (level >= 0 || info->err->msg_code == JWRN_EXTRANEOUS_DATA)
        return;
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    qWarning("libjpeg: %s", text);
}

// The file, read in blocks, with the frame's height read as the cut's.
struct CutSource
{
    jpeg_source_mgr manager;
    QIODevice *file;
    JpegFrameCut cut;
    qint64 at = 0;
    JOCTET buffer[bufferBytes];
};

void initSource(j_decompress_ptr)
{}

boolean fillBuffer(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<CutSource *>(info->src);
    const qint64 got = source->file->read(reinterpret_cast<char *>(source->buffer), bufferBytes);
    if (got <= 0) {
        // As libjpeg's own sources do: an end of image where the file ends, and a warning.
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        source->manager.next_input_byte = source->buffer;
        source->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    const quint8 height[] = {quint8(source->cut.height >> 8), quint8(source->cut.height)};
    for (int i = 0; i < 2; ++i) {
        const qint64 offset = source->cut.heightAt + i - source->at;
        if (offset >= 0 && offset < got)
            source->buffer[offset] = height[i];
    }
    source->at += got;
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = size_t(got);
    return TRUE;
}

void skipBytes(j_decompress_ptr info, long count)
{
    jpeg_source_mgr *source = info->src;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        fillBuffer(info);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= size_t(count);
    }
}

void termSource(j_decompress_ptr)
{}

class Decompress
{
public:
    explicit Decompress(ErrorManager &error)
    {
        m_info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = onError;
        error.manager.emit_message = onMessage;
        jpeg_create_decompress(&m_info);
    }
    ~Decompress() { jpeg_destroy_decompress(&m_info); }
    Decompress(const Decompress &) = delete;
    Decompress &operator=(const Decompress &) = delete;
    j_decompress_ptr get() { return &m_info; }

private:
    jpeg_decompress_struct m_info = {};
};

// Qt's JPEG reader makes an Adobe CMYK pixel, stored inverted, RGB so.
void cmykToRgb(const JSAMPLE *cmyk, QRgb *rgb, int width)
{
    for (int x = 0; x < width; ++x, cmyk += 4) {
        const int k = cmyk[3];
        rgb[x] = qRgb(cmyk[0] * k / 255, cmyk[1] * k / 255, cmyk[2] * k / 255);
    }
}

// The steps of the decode that may jump back on an error: nothing here has a destructor.
bool decode(j_decompress_ptr info, ErrorManager &error, CutSource &source, const QSize &visibleSize,
            QImage *picture, JSAMPLE *row)
{
    if (setjmp(error.jump))
        return false;
    info->src = &source.manager;
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(info, TRUE);
    const bool grey = info->num_components == 1;
    const bool cmyk = info->num_components == 4;
    info->out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(info);
    const int width = std::min(int(info->output_width), visibleSize.width());
    const int height = std::min(int(info->output_height), visibleSize.height());
    *picture = QImage(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (picture->isNull()) {
        std::snprintf(error.text, sizeof error.text, "its rows do not fit in memory");
        return false;
    }
    for (int y = 0; y < height; ++y) {
        if (jpeg_read_scanlines(info, &row, 1) != 1) {
            std::snprintf(error.text, sizeof error.text, "it ends before its rows");
            return false;
        }
        if (cmyk)
            cmykToRgb(row, reinterpret_cast<QRgb *>(picture->scanLine(y)), width);
        else
            std::copy_n(row, size_t(width) * (grey ? 1 : 4), picture->scanLine(y));
    }
    JOCTET *profile = nullptr;
    unsigned int profileSize = 0;
    if (jpeg_read_icc_profile(info, &profile, &profileSize)) {
        picture->setColorSpace(QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char *>(profile), qsizetype(profileSize))));
        std::free(profile);
    }
    return true;
}

} // namespace

ReadResult readCutJpeg(QIODevice &file, const JpegFrameCut &cut, const QSize &visibleSize, QImage &picture,
                       QString *errorString)
{
    ErrorManager error;
    Decompress decompress(error);
    auto source = std::make_unique<CutSource>();
    source->manager.init_source = initSource;
    source->manager.fill_input_buffer = fillBuffer;
    source->manager.skip_input_data = skipBytes;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = termSource;
    source->file = &file;
    source->cut = cut;
    source->at = file.pos();
    // One row of the widest JPEG, of up to 4 samples a pixel: the picture's own rows are narrower.
    std::vector<JSAMPLE> row(size_t(JPEG_MAX_DIMENSION) * 4);
    QImage image;
    if (!decode(decompress.get(), error, *source, visibleSize, &image, row.data()))
        return failWith(ReadResult::Failed, errorString,
                        u"The JPEG picture cannot be read: %1."_s.arg(QString::fromUtf8(error.text)));
    picture = std::move(image);
    return ReadResult::Read;
}
