#pragma once

#include "pictures/toprowsresult.h"

#include <QString>

class QIODevice;
class QImage;
class QSize;

// Reads, from the start of file, only the rows of a PNG that a window of visibleSize shows from its
// top-left corner, so that a large PNG costs no more than a small one; an interlaced one costs about half
// of a whole decode, as its passes are read only until they have completed the rows shown. The picture is
// the same, pixel for pixel, in the same format and colour space, as the same corner of a whole decode by
// Qt; a 16-bit RGB one with a transparent colour, which Qt 6.4 decodes with pixels left unset, is as
// libpng decodes it with that colour made into alpha. It is a display of the rows shown: what is below them
// is not read, so damage there goes unseen, and the data that is read is checked as far as the reader gets
// (see readInterlacedTop() for an interlaced one; libpng checks a plain one's chunks as it reads them, but
// not the CRC of the chunk it stops in, nor the zlib stream's Adler-32 sum), so damage that these checks
// cannot see is shown as it is. Failed: the file is a PNG that broke before the visible rows were read.
// NotHandled: no PNG, no larger than the window (except a 16-bit RGB one with a transparent colour, which
// is always read here), or refused from its header.
[[nodiscard]] TopRowsResult readPngTop(QIODevice &file, const QSize &visibleSize, QImage &picture,
                                       QString *errorString);
