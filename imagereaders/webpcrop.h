#pragma once

#include "imagereaders/readresult.h"
#include "imagereaders/shownpartreader.h"

class QFile;
class QImage;
class QSize;
class QString;

// Decodes, with libwebp, only the top rows of a still WebP that a window of visibleSize shows from its
// top-left corner: libwebp stops reading the bitstream below them, so a large lossy photo costs about what
// a small one does. A lossless one still takes memory for its whole picture in libwebp, which decodes it
// into a buffer of all its pixels, even though only as far as the rows shown: it widens the bounds by that,
// as far as its bitstream's bytes can fill (one beyond the usual bounds whose pixels take no bits, as one of
// a single colour does, is refused).
// The picture is the same, pixel for pixel, in the same format and colour space, as the same corner of a
// whole decode by Qt's WebP reader. Failed: the file is a WebP that libwebp cannot read. NotHandled: no WebP,
// no larger than the window, or an animation: Qt decodes it whole.
[[nodiscard]] ReadResult readWebpCrop(QFile &file, const QSize &visibleSize, const WidenBounds &widen,
                                      QImage &picture, QString *errorString);
