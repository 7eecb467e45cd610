#pragma once

#include <QtGlobal>
#include <cstddef>

class QIODevice;
class QString;

// An interlaced PNG as its header gives it.
struct InterlacedPngShape
{
    quint32 width = 0;
    quint32 height = 0;
    int bitsPerPixel = 0;
};

// The bytes of picture data that cutInterlacedPasses() keeps for the first shownHeight rows.
[[nodiscard]] size_t interlacedCutBytes(const InterlacedPngShape &shape, quint32 shownHeight);

// Reads the picture data of an interlaced PNG with zlib, from the header of its first IDAT chunk, where
// file stands, and keeps in rows, filtered as the file holds them, only the rows of each of the seven
// passes that lie in the first shownHeight rows of the picture: the picture data of the same PNG cut to
// shownHeight rows, which libpng then decodes as the top of the whole, pixel for pixel. The passes' other
// rows are inflated and their filter type checked, as libpng checks it, but not unfiltered: libpng would
// unfilter every one of them, a third of the time of an interlaced photo. Reading stops at the last row
// kept; every IDAT chunk read to its end has its CRC checked. On failure returns false with the reason, in
// libpng's words for the damage.
[[nodiscard]] bool cutInterlacedPasses(QIODevice &file, const InterlacedPngShape &shape, quint32 shownHeight,
                                       unsigned char *rows, QString *reason);
