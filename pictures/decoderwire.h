#pragma once

#include <QtGlobal>

// What travels on the socket between the clock and the decoder process: a request, followed by its path
// (in the file system's encoding), and an answer's envelope, followed by the answer (PictureAnswer).
namespace DecoderWire {

struct Request
{
    quint32 magic = 0x51564431;
    quint32 serial = 0;
    qint32 width = 0;
    qint32 height = 0;
    quint32 pathSize = 0;
};
struct Envelope
{
    quint32 magic = 0x51564441;
    quint32 serial = 0;
    qint64 size = 0;
};
constexpr quint32 requestMagic = Request().magic;
constexpr quint32 envelopeMagic = Envelope().magic;
// Larger than any window that shows a picture.
constexpr int largestSide = 16384;
// No file system takes a longer path.
constexpr quint32 longestPath = 4096;
// The longest that the decoder process lets a decoding child run, however large the picture: the clock
// waits for an answer that long, and a little more, before it takes the decoder process for stopped.
constexpr int longestDecodeMilliseconds = 9000;

} // namespace DecoderWire
