#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <optional>

// Gives at most length bytes of a file from offset, fewer at its end, none past it.
using ReadAt = std::function<QByteArray(qint64 offset, qsizetype length)>;

// The frame header of a JPEG cut to the rows shown: the frame's height, a big-endian number of two bytes
// at heightAt in the file, read as height instead.
struct JpegFrameCut
{
    qint64 heightAt = 0;
    quint16 height = 0;
};

// The cut of the frame header of the JPEG read through readAt that still decodes its top rows rows as a
// whole decode does, or nothing where no cut is needed, none is sound, or the picture claims more than
// largestPhotoPixels. Only a progressive JPEG (SOF2, SOF10), or a sequential one whose components come in
// several scans, needs one: libjpeg reads every scan of those into coefficients of the whole picture
// before the first row, and no call of its own reaches the top rows sooner. The frame then claims the rows
// shown, rounded up to whole rows of blocks (MCUs), and two rows of blocks more, so that the upsampling of
// colour and the smoothing of blocks see the same neighbours as in a whole decode; libjpeg decodes in each
// scan only the blocks of those rows and passes over the rest of the scan to the next marker (which it
// reports as extraneous data). A single interleaved scan is left alone: a reader stops after the rows
// shown. The header is read with bounds-checked byte reads only, up to the first scan.
[[nodiscard]] std::optional<JpegFrameCut> jpegFrameCut(const ReadAt &readAt, int rows);
