#pragma once

#include <QString>
#include <vector>

class QIODevice;

// Reads the top rows of an interlaced (Adam7) PNG's picture data without libpng. Its seven passes each
// cover the whole picture, and the last one completes the rows shown only once the six before are read:
// those are inflated, but of every pass only the rows that reach the shown ones are unfiltered, and only
// as far as the columns shown. The rows are a display of what the file holds, checked as far as they are
// read: the CRC of each IDAT chunk that is read to its end is checked, as libpng does, but not that of the
// chunk in which the reading stops, and the stream's Adler-32 sum, which covers all seven passes, is not
// computed. So damage that neither the inflating nor the filters can see, in a picture whose data is in one
// IDAT chunk or in the chunk of its last shown rows, is shown as it is.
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
// type); on failure, errorString says what is wrong with the file, or that zlib ran out of memory.
[[nodiscard]] bool readInterlacedTop(QIODevice &file, const InterlacedLayout &layout,
                                     std::vector<uchar> &rows, QString *errorString);
