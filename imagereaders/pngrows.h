#pragma once

#include "imagereaders/readresult.h"
#include "imagereaders/shownpartreader.h"

class QIODevice;
class QImage;
class QSize;
class QString;

// Reads, with libpng's png_read_row from the start of file, only the rows of a PNG that a window of
// visibleSize shows from its top-left corner. An interlaced one's passes are read by zlib until the last
// pass has completed those rows, and only their rows shown are kept, for libpng to decode as a PNG of
// their own (pngpasscut.h): about half of a whole decode's inflating, for which it widens the bounds by the
// pixel count of its header, as far as the file's data can fill them. The rows read are handed to Qt's PNG
// reader as a small PNG of their own, so the picture is the same, pixel for pixel, in the same format and
// colour space, as the same corner of a whole decode by Qt; a 16-bit RGB one with a transparent colour, which
// Qt 6.4 decodes with pixels left unset, is as libpng decodes it with that colour made into alpha. What lies
// below the rows shown is not read, so damage there goes unseen. Failed: a PNG that broke before the rows
// shown were read, or whose rows, once read, cannot be copied (the bounds are widened only then). NotHandled:
// no PNG, no larger than the window (but for the 16-bit case), or refused from its header.
[[nodiscard]] ReadResult readPngRows(QIODevice &file, const QSize &visibleSize, const WidenBounds &widen,
                                     QImage &picture, QString *errorString);
