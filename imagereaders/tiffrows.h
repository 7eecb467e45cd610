#pragma once

#include "imagereaders/readresult.h"
#include "imagereaders/shownpartreader.h"

class QIODevice;
class QImage;
class QSize;
class QString;

// Reads, with libtiff (TIFFRGBAImageGet), only the rows of a TIFF's first image that a window of
// visibleSize shows from its top-left corner, in libtiff's orientation top-left: only the strips or
// tiles that hold them are read. The picture is the same, pixel for pixel, as those rows of libtiff's own
// whole decode (TIFFReadRGBAImageOriented), 8 bits a sample, premultiplied where it has alpha, with the
// file's colour profile. libtiff's first error (else its first warning) is the refusal's words: none of it
// reaches standard error. A strip or row of tiles so large that libtiff must hold more than the usual
// bounds allow to read the rows shown widens them, by libtiff's sizes of the header, where the file holds
// the bytes to fill it in its compression. Failed: a TIFF that libtiff cannot read as far as those rows,
// or whose strip too large for the usual bounds has too few bytes for it. NotHandled: no TIFF, or no larger
// than the window.
[[nodiscard]] ReadResult readTiffRows(QIODevice &file, const QSize &visibleSize, const WidenBounds &widen,
                                      QImage &picture, QString *errorString);
