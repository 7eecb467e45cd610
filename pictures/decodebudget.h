#pragma once

#include "pictures/boundedchild.h"

#include <QByteArray>
#include <functional>

// What a decode of the picture that begins with start may spend. Most pictures are decoded only as far
// as the window shows them, and get the usual bounds, whatever their size. Some photos cannot be: a
// progressive JPEG, which libjpeg reads scan by scan over the whole picture, into coefficients of the
// whole picture, before the first row comes out; an interlaced PNG, whose last pass completes the shown
// rows only after the passes before have been read over the whole picture; a TIFF or a WebP, which Qt
// decodes whole. These get processor time, wall time and memory by the pixel count in their header, for
// photos of up to 120 megapixels; a larger claim is no photo, and gets the usual bounds, which stop a
// bomb. The header is read here with nothing but bounds-checked byte reads, in the decoder process,
// before any decoder sees the file: through readAt, which gives at most length bytes of the file from
// offset (fewer at its end): the first 256 KB, and a TIFF's first directory, which may be anywhere.
using ReadAt = std::function<QByteArray(qint64 offset, qsizetype length)>;
[[nodiscard]] ChildBounds decodeBudget(const ReadAt &readAt);
