#pragma once

#include "imagereaders/jpegframecut.h"
#include "imagereaders/readresult.h"

class QIODevice;
class QImage;
class QSize;
class QString;

// Decodes, with libjpeg, the JPEG in file as its frame header cut to the rows shown (see jpegFrameCut())
// claims it, and keeps the part that a window of visibleSize shows from its top-left corner: the same,
// pixel for pixel, as the top of libjpeg's whole decode of the file, in the format that Qt's JPEG reader
// gives (grey, or 32-bit RGB, an Adobe CMYK one made RGB as Qt makes it), with its colour profile.
// libjpeg's report that it passed over the rest of each scan is dropped, by its code; its other warnings
// are passed on to Qt's log. Failed: the file breaks before those rows, or libjpeg refuses it.
[[nodiscard]] ReadResult readCutJpeg(QIODevice &file, const JpegFrameCut &cut, const QSize &visibleSize,
                                     QImage &picture, QString *errorString);
