#include "readbounds.h"

#include <algorithm>

namespace {

// The slowest rate that a bound is worked out for: about half of what this machine reads of the slowest
// photo that needs more than the usual bounds (bench/README.md), for a machine half as fast.
constexpr qint64 slowestPixelsPerSecond = 20'000'000;
constexpr qint64 mostAddressSpace = qint64(1) << 30;

bool isPhoto(qint64 pixels)
{
    return pixels > 0 && pixels <= largestPhotoPixels;
}

} // namespace

ReadBounds boundsHolding(qint64 pixels, qint64 heldBytes)
{
    ReadBounds bounds;
    if (!isPhoto(pixels))
        return bounds;
    bounds.addressSpaceBytes =
        std::clamp(bounds.addressSpaceBytes / 4 + std::min(heldBytes, mostAddressSpace),
                   bounds.addressSpaceBytes, mostAddressSpace);
    return bounds;
}

ReadBounds boundsFor(qint64 pixels, qint64 pixelsPerSecond, qint64 heldBytes)
{
    ReadBounds bounds = boundsHolding(pixels, heldBytes);
    if (!isPhoto(pixels))
        return bounds;
    const qint64 rate = std::max(pixelsPerSecond, slowestPixelsPerSecond);
    const qint64 seconds = (pixels + rate - 1) / rate;
    bounds.processorSeconds = int(std::max<qint64>(seconds, bounds.processorSeconds));
    // Room for the waits of a busy machine, as in the usual bounds.
    bounds.wallMilliseconds = bounds.processorSeconds * 1500;
    return bounds;
}

ReadBounds widestReadBounds()
{
    return boundsFor(largestPhotoPixels, slowestPixelsPerSecond, mostAddressSpace);
}
