#pragma once

#include "pictures/childbounds.h"
#include "pictures/toprowscut.h"

// What a decode of the picture read through readAt may spend. Most pictures are decoded only as far as
// the window shows them, and get the usual bounds, whatever their size: also a progressive JPEG, a TIFF
// and a GIF that are cut to their top rows (isCutToTopRows()). Some photos cannot be: an interlaced PNG,
// whose last pass completes the shown rows only after the passes before have been read over the whole
// picture (in a few megabytes: it gets the usual memory); an interlaced GIF, whose top is read likewise
// but which is decoded whole where that fails; a WebP, of which libwebp holds the whole
// picture where it is lossless and Qt decodes every frame whole where it is animated; and a JPEG, a TIFF
// or a GIF that cannot be cut. These get processor time, wall time and memory by the pixel count in
// their header, for photos of up to largestPhotoPixels; a larger claim is no photo, and gets the usual
// bounds, which stop a bomb. The header is read here with nothing but bounds-checked byte reads, in the
// decoding child, confined, before any decoder sees the file: the first 256 KB, and a TIFF's first directory, which
// may be anywhere.
[[nodiscard]] ChildBounds decodeBudget(const ReadAt &readAt);

// The most that decodeBudget() gives any picture: that of the largest photo.
[[nodiscard]] ChildBounds widestDecodeBudget();
