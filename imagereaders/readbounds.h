#pragma once

#include <QtGlobal>

// What the decoding child may spend on a picture: its usual bounds, which every photo read by its
// shown rows fits in, and what a reader widens them to from what its library read of the header, for a
// picture whose library must read or hold more than those rows. The same fields as the child's own
// bounds, which the decoder process puts on it.
struct ReadBounds
{
    // Address space beyond what the child inherits.
    qint64 addressSpaceBytes = qint64(512) << 20;
    int processorSeconds = 1;
    int wallMilliseconds = 1500;

    bool operator==(const ReadBounds &) const = default;
};

// The largest photo that a camera makes has about 100 megapixels; a picture that claims more is no
// photo, and gets the usual bounds, which stop a bomb.
constexpr qint64 largestPhotoPixels = 120'000'000;

// The bounds of a photo of pixels whose library reads them at pixelsPerSecond and holds heldBytes
// beyond the rows shown, at least the usual ones; the usual ones for a claim beyond largestPhotoPixels.
[[nodiscard]] ReadBounds boundsFor(qint64 pixels, qint64 pixelsPerSecond, qint64 heldBytes = 0);

// The usual bounds with room for heldBytes more, for a photo of pixels whose library holds more than the
// rows shown but reads no more of them; the usual ones for a claim beyond largestPhotoPixels.
[[nodiscard]] ReadBounds boundsHolding(qint64 pixels, qint64 heldBytes);

// The most that boundsFor() gives any picture: that of the largest photo.
[[nodiscard]] ReadBounds widestReadBounds();
