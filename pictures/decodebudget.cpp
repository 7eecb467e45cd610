#include "decodebudget.h"

#include <QByteArray>
#include <algorithm>

namespace {

// What this machine's libjpeg decodes of a noise-textured progressive photo in a second of processor
// time (about 60 megapixels, bench/README.md), with room for a machine half as fast.
constexpr qint64 progressivePixelsPerSecond = 30'000'000;
// A photo of 108 megapixels needs 4 s at that rate; a claim beyond is a bomb or no photo.
constexpr int mostProcessorSeconds = 4;
// libjpeg's coefficients take 2 bytes a sample, up to 3 samples a pixel, on top of the usual bounds.
constexpr qint64 coefficientBytesPerPixel = 6;
constexpr qint64 mostAddressSpace = qint64(1) << 30;

struct JpegFrame
{
    bool found = false;
    bool progressive = false;
    qint64 pixels = 0;
};

int byteAt(const QByteArray &bytes, qsizetype at)
{
    return at < bytes.size() ? quint8(bytes.at(at)) : -1;
}

int wordAt(const QByteArray &bytes, qsizetype at)
{
    const int high = byteAt(bytes, at);
    const int low = byteAt(bytes, at + 1);
    return high < 0 || low < 0 ? -1 : high << 8 | low;
}

// The frame header of a JPEG: the first SOF marker before the first scan.
JpegFrame jpegFrame(const QByteArray &bytes)
{
    if (byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8)
        return {};
    qsizetype at = 2;
    for (;;) {
        if (byteAt(bytes, at) != 0xFF)
            return {};
        while (byteAt(bytes, at) == 0xFF)
            ++at;
        const int marker = byteAt(bytes, at++);
        // Markers without a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        const int length = wordAt(bytes, at);
        if (marker < 0 || marker == 0xD9 || marker == 0xDA || length < 2)
            return {};
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            const int height = wordAt(bytes, at + 3);
            const int width = wordAt(bytes, at + 5);
            if (height < 0 || width < 0)
                return {};
            // SOF2, SOF6, SOF10 and SOF14 are the progressive ones.
            return {true, (marker & 0x3) == 0x2, qint64(width) * height};
        }
        at += length;
    }
}

} // namespace

ChildBounds decodeBudget(const QByteArray &start)
{
    ChildBounds bounds;
    const JpegFrame frame = jpegFrame(start);
    if (!frame.found || !frame.progressive)
        return bounds;
    const qint64 seconds = (frame.pixels + progressivePixelsPerSecond - 1) / progressivePixelsPerSecond;
    bounds.processorSeconds = int(std::clamp<qint64>(seconds, bounds.processorSeconds, mostProcessorSeconds));
    bounds.wallMilliseconds = bounds.processorSeconds * 1000 + 500;
    bounds.addressSpaceBytes =
        std::clamp(bounds.addressSpaceBytes / 4 + frame.pixels * coefficientBytesPerPixel,
                   bounds.addressSpaceBytes, mostAddressSpace);
    return bounds;
}
