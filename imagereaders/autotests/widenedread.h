#pragma once

#include "imagereaders/readresult.h"
#include "imagereaders/shownpartreader.h"

#include <QBuffer>
#include <QImage>
#include <QSize>
#include <QString>

// What a format's reader makes of bytes for a window, and the bounds that it widens to.
struct WidenedRead
{
    ReadResult result = ReadResult::Read;
    ReadBounds bounds;
    QString error;
};

// read is readPngRows, readTiffRows or another reader of a QIODevice.
template <typename Reader> WidenedRead readWidening(Reader read, QByteArray bytes, const QSize &window)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    WidenedRead outcome;
    QImage picture;
    outcome.result = read(
        buffer, window, [&outcome](const ReadBounds &given) { outcome.bounds = given; }, picture,
        &outcome.error);
    return outcome;
}
