#pragma once

#include "imagereaders/readbounds.h"

#include <functional>

class QFile;
class QImage;
class QSize;
class QString;

// Widens the decoding child's bounds (see ReadBounds), before the reader reads more than a header.
using WidenBounds = std::function<void(const ReadBounds &bounds)>;

// Reads, in the confined decoding child, the part of the picture in file that a window of visibleSize
// shows from its top-left corner, each format with its own library, only as far as the rows shown: a
// PNG by libpng's rows (an interlaced one's passes cut by zlib to the rows shown), a GIF by giflib's
// lines, a TIFF by libtiff's strips or tiles, a WebP by libwebp's crop, a progressive or multi-scan JPEG
// by libjpeg through a frame header cut to those rows, and everything else by Qt's reader with a clip
// rectangle. A picture whose library must read or hold more than those rows widens the bounds through
// widen first. The picture is at most visibleSize. On failure returns false with the reason.
[[nodiscard]] bool readShownPart(QFile &file, const QSize &visibleSize, const WidenBounds &widen,
                                 QImage &picture, QString *errorString);
