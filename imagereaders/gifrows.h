#pragma once

#include "imagereaders/readresult.h"

class QIODevice;
class QImage;
class QSize;
class QString;

// Reads, with giflib's DGifGetLine from the start of file, only the lines of a GIF's first image that a
// window of visibleSize shows from the top-left corner of its screen: a plain image's down to the last
// line shown, an interlaced one's in the order of its passes until every line shown is filled (in its
// fourth pass, which begins half-way through it). The picture is the same, pixel for pixel, in the same
// format, as the same corner of the first frame of a whole decode by Qt's GIF reader: the screen's size,
// the image at its place on it (cut where it does not fit), the rest of the screen in
// the transparent colour or the background colour where the image does not cover it, 32 bits a pixel,
// with alpha where the graphic control block before the image names a transparent index. Failed: a GIF
// that broke before the lines shown were read. NotHandled: no GIF, or no larger than the window.
[[nodiscard]] ReadResult readGifRows(QIODevice &file, const QSize &visibleSize, QImage &picture,
                                     QString *errorString);
