#pragma once

#include "pictures/patcheddevice.h"

#include <QByteArray>
#include <functional>
#include <optional>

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
//    sample), in the usual orientation: its length is cut to the strips or tiles that hold the rows shown,
//    whose offsets come first in its tables, or, where one strip holds them all, to the rows shown rounded
//    up to 16 (Qt decodes a TIFF whole; libtiff decodes a strip only down to the length);
//  - a GIF whose first image starts at the top and is not interlaced: its screen and image are cut to the
//    rows shown (Qt decodes a GIF whole, into 4 bytes a pixel).
// The file's header is read with bounds-checked byte reads only, in a few reads.
[[nodiscard]] std::optional<TopRowsCut> cutToTopRows(const ReadAt &readAt, int rows);

// Whether message is libjpeg's report that a decode of a cut JPEG passed over the rest of a scan.
[[nodiscard]] bool isSkippedScanWarning(const QString &message);
