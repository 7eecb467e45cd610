#include "webpcrop.h"

#include "base/failure.h"

#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QSize>
#include <QtEndian>
#include <algorithm>
#include <memory>
#include <webp/decode.h>
#include <webp/demux.h>

using namespace Qt::StringLiterals;

namespace {

// libwebp's smoothing of the colour planes reaches one pixel beyond each pixel it makes, and treats the
// last row and column of what it is asked for as the picture's edge: two more of each are decoded, then
// cut, so that the ones shown are those of a whole decode.
constexpr int smoothingMargin = 2;

// The most pixels that a byte of a lossless bitstream can code where its pixels take any bits: a step is
// at most one copy of 4096 pixels, whose length takes 10 extra bits, so 4096 pixels in 10 bits. One whose
// pixels take no bits at all (each of its codes of a single symbol) draws the picture from its smaller
// images alone, its transforms and its choice of codes, a value for each block of 4x4 pixels or more:
// flat colours, tiles, blends; such a picture gets no more room than this, and is refused beyond the
// usual bounds.
constexpr qint64 losslessPixelsPerByte = 4096 * 8 / 10;

struct DemuxDeleter
{
    void operator()(WebPDemuxer *demuxer) const { WebPDemuxDelete(demuxer); }
};

// Releases what WebPDemuxGetFrame() or WebPDemuxGetChunk() holds, however the work ends.
template <typename Iterator> struct Released
{
    explicit Released(void (*release)(Iterator *))
        : m_release(release)
    {}
    Released(const Released &) = delete;
    Released &operator=(const Released &) = delete;
    ~Released() { m_release(&iterator); }

    Iterator iterator = {};

private:
    void (*const m_release)(Iterator *);
};

// Qt's WebP reader reads the colour profile from the ICCP chunk that the VP8X flags announce.
QColorSpace colourSpaceOf(WebPDemuxer *demuxer)
{
    if (!(WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG))
        return {};
    Released<WebPChunkIterator> chunk(WebPDemuxReleaseChunkIterator);
    if (!WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk.iterator))
        return {};
    // A copy, which is aligned as the profile's parser wants.
    return QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char *>(chunk.iterator.chunk.bytes),
                                                  qsizetype(chunk.iterator.chunk.size)));
}

ReadResult damaged(QString *errorString, const char *why)
{
    return failWith(ReadResult::Failed, errorString,
                    u"The WebP picture is damaged: %1."_s.arg(QLatin1StringView(why)));
}

} // namespace

ReadResult readWebpCrop(QFile &file, const QSize &visibleSize, const WidenBounds &widen, QImage &picture,
                        QString *errorString)
{
    const QByteArray start = file.peek(12);
    if (visibleSize.isEmpty() || !start.startsWith("RIFF") || !start.endsWith("WEBP"))
        return ReadResult::NotHandled;
    // Mapped, not read: libwebp touches only the chunks' headers and the start of the bitstream that
    // holds the rows shown, and only those pages are read from the file.
    const qint64 size = file.size();
    uchar *bytes = size > 0 ? file.map(0, size) : nullptr;
    if (!bytes)
        return ReadResult::NotHandled;
    const auto unmap = qScopeGuard([&file, bytes] { file.unmap(bytes); });
    const WebPData data{bytes, size_t(size)};

    // As Qt's reader does: the format follows the alpha flag of the file's first bytes (the VP8X chunk's,
    // or the lossless bitstream's), the animation too.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, std::min(size_t(size), sizeof features), &features) != VP8_STATUS_OK)
        return damaged(errorString, "its header cannot be read");
    if (features.has_animation)
        return ReadResult::NotHandled;
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demuxer(WebPDemux(&data));
    // The demuxer refuses a file that is shorter than its RIFF header says, as a cut-off download is.
    const qint64 claimedSize = qint64(qFromLittleEndian<quint32>(bytes + 4)) + 8;
    if (!demuxer)
        return damaged(errorString,
                       claimedSize > size ? "it ends too early" : "its chunks do not hold together");
    Released<WebPIterator> frame(WebPDemuxReleaseIterator);
    if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame.iterator))
        return damaged(errorString, "it holds no picture");
    const QSize frameSize(frame.iterator.width, frame.iterator.height);
    if (frameSize.width() <= visibleSize.width() && frameSize.height() <= visibleSize.height())
        return ReadResult::NotHandled;

    // A lossless bitstream is decoded into a picture of its whole size, though only as far as the rows
    // shown, where libwebp stops: memory for the whole, as far as the bitstream's bytes can fill it, beside
    // the file mapped, and time for the rows shown, as for any photo. An animation is left to Qt, which
    // decodes every frame whole.
    // The bitstream's own header says whether it is lossless: the file's first bytes do not reach it where
    // other chunks, a colour profile's, come first.
    WebPBitstreamFeatures bitstream;
    if (WebPGetFeatures(frame.iterator.fragment.bytes, frame.iterator.fragment.size, &bitstream) !=
        VP8_STATUS_OK)
        return damaged(errorString, "its bitstream's header cannot be read");
    if (bitstream.format == 2) {
        const qint64 pixels = qint64(frameSize.width()) * frameSize.height();
        const qint64 filled = qint64(frame.iterator.fragment.size) * losslessPixelsPerByte;
        widen(boundsHolding(pixels, std::min(pixels, filled) * 4 + size));
    }
    const QSize decoded = frameSize.boundedTo(visibleSize + QSize(smoothingMargin, smoothingMargin));
    QImage image(decoded, features.has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return damaged(errorString, "its rows do not fit in memory");
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return ReadResult::NotHandled;
    config.options.use_cropping = 1;
    config.options.crop_width = decoded.width();
    config.options.crop_height = decoded.height();
    config.output.colorspace = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? MODE_BGRA : MODE_ARGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status =
        WebPDecode(frame.iterator.fragment.bytes, frame.iterator.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    // A lossless bitstream takes memory for its whole picture, within the decoding child's bounds.
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        return failWith(ReadResult::Failed, errorString,
                        u"The WebP picture needs more memory than its decoder may take."_s);
    // The chunks are whole, as the demuxer has checked: where the bitstream runs out, it is the bitstream
    // that claims more rows than it holds.
    if (status != VP8_STATUS_OK)
        return damaged(errorString, status == VP8_STATUS_NOT_ENOUGH_DATA
                                        ? "its bitstream ends before its rows"
                                        : "its bitstream cannot be decoded");

    picture = image.copy(QRect(QPoint(0, 0), frameSize.boundedTo(visibleSize)));
    picture.setColorSpace(colourSpaceOf(demuxer.get()));
    return ReadResult::Read;
}
