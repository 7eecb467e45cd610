#pragma once

#include "pictures/patcheddevice.h"

#include <QByteArray>
#include <functional>
#include <optional>

class QString;

// The largest photo that a camera makes has about 100 megapixels; a picture that claims more is no
// photo, and is decoded whole, under the bounds that stop a bomb.
constexpr qint64 largestPhotoPixels = 120'000'000;

// Gives at most length bytes of a file from offset, fewer at its end, none past it.
using ReadAt = std::function<QByteArray(qint64 offset, qsizetype length)>;

// How a picture that is much taller than the rows shown can be decoded only as far as them, by its own
// decoder, where that decoder would otherwise read or keep the whole picture first: the patches of a few
// header bytes make the picture claim only height rows, and everything below them is then skipped by the
// decoder. Decoded through the patched file (PatchedDevice), its top rows are the same, pixel for pixel,
// as those of a whole decode.
struct TopRowsCut
{
    QList<BytePatch> patches;
    int height = 0;
};

// The cut of the picture read through readAt that still decodes its top rows rows as a whole decode
// does, or nothing where no cut is needed, none is sound, or the picture claims more than
// largestPhotoPixels:
//  - a progressive JPEG (SOF2, SOF10), or a sequential one whose components come in several scans (libjpeg
//    reads every scan of those into coefficients of the whole picture before the first row): its frame
//    claims the rows shown, rounded up to whole rows of blocks (MCUs), and two rows of blocks more, so
//    that the upsampling of colour and the smoothing of blocks see the same neighbours as in a whole
//    decode. libjpeg then decodes in each scan only the blocks of those rows, and passes over the rest of
//    the scan to the next marker (reported as a warning, which the caller may drop: see
//    isSkippedScanWarning). A single interleaved scan is left alone: Qt's reader stops after the rows
//    shown;
//  - a TIFF whose first image is stored in strips or tiles of all its samples together (not in a plane a
//    sample), in the usual orientation: its length is cut to the tiles that hold the rows shown, or to
//    those rows rounded up to 16; the strips and tiles that hold them come first in its tables, and the
//    byte count of the last strip needed is cut to what its rows can take (Qt decodes a TIFF whole);
//  - a GIF whose first image starts at the top and is not interlaced: its screen and image are cut to the
//    rows shown, and its image data ends after them (Qt decodes a GIF whole, into 4 bytes a pixel, and
//    all of its image data, also what lies below its height).
// The file's header, and a GIF's image data down to the rows shown, are read with bounds-checked byte
// reads only.
[[nodiscard]] std::optional<TopRowsCut> cutToTopRows(const ReadAt &readAt, int rows);

// The top rows rows of an interlaced GIF whose first image starts at the top, as a plain GIF of their
// own: the same header, colour tables and extensions, and the image's colour indices down to those rows,
// decoded from its LZW data only until every one of them is complete (in its fourth pass, which begins
// half-way through the picture), and coded again. Qt reads that GIF as it would read the top of the
// whole one. Nothing where the GIF is no such one, claims more than largestPhotoPixels, or its data ends
// or breaks before those rows are complete.
[[nodiscard]] std::optional<QByteArray> interlacedGifTop(const ReadAt &readAt, int rows);

// Whether the picture read through readAt is cut to the rows shown (cutToTopRows), whatever they are,
// unless it is not much taller than them.
[[nodiscard]] bool isCutToTopRows(const ReadAt &readAt);

// Whether message is libjpeg's report that a decode of a cut JPEG passed over the rest of a scan.
[[nodiscard]] bool isSkippedScanWarning(const QString &message);
