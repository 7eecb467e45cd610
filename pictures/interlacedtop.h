#pragma once

#include <QtGlobal>
#include <vector>

class QIODevice;

// Reads the top rows of an interlaced (Adam7) PNG's picture data without libpng. Its seven passes each
// cover the whole picture, and the last one completes the rows shown only once the six before are read:
// those are inflated, but of every pass only the rows that reach the shown ones are unfiltered, and only
// as far as the columns shown, and the stream's Adler-32 sum, which covers all seven, is not computed.
// Each chunk's CRC is checked, as libpng does.
struct InterlacedLayout
{
    quint32 width = 0;
    quint32 height = 0;
    // Of a pixel, as stored: 1, 2, 4, 8, 16, 24, 32, 48 or 64.
    int bitsPerPixel = 0;
    quint32 shownWidth = 0;
    quint32 shownHeight = 0;

    // The bytes of a shown row: its first shownWidth pixels.
    size_t shownRowBytes() const { return (size_t(shownWidth) * size_t(bitsPerPixel) + 7) / 8; }
};

// file is at the start of the first IDAT chunk (its length). On success, rows holds shownHeight rows of
// shownRowBytes() each, the pixels as stored in the file (unfiltered, in the file's depth and colour
// type); on failure, error says what is wrong with the file.
[[nodiscard]] bool readInterlacedTop(QIODevice &file, const InterlacedLayout &layout,
                                     std::vector<uchar> &rows, const char *&error);
