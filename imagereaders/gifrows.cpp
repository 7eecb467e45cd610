#include "gifrows.h"

#include "base/failure.h"

#include <QIODevice>
#include <QImage>
#include <QList>
#include <QSize>
#include <algorithm>
#include <gif_lib.h>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// More extension blocks before the first image than any picture has.
constexpr int mostBlocks = 100'000;
// Where Qt's GIF reader has no colour for an index.
constexpr QRgb transparent = 0x00ffffff;

int readBytes(GifFileType *gif, GifByteType *data, int length)
{
    return int(static_cast<QIODevice *>(gif->UserData)->read(reinterpret_cast<char *>(data), length));
}

struct GifCloser
{
    void operator()(GifFileType *gif) const { DGifCloseFile(gif, nullptr); }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

ReadResult damaged(QString *errorString, int error)
{
    const char *why = GifErrorString(error);
    return failWith(
        ReadResult::Failed, errorString,
        u"The GIF picture is damaged: %1."_s.arg(QString::fromUtf8(why ? why : "it cannot be read")));
}

// The colours as Qt's GIF reader gives them: those of the image's own table or else the screen's, one
// more index than the table holds, which is transparent, and the transparent index with alpha 0.
QList<QRgb> coloursOf(const ColorMapObject *table, int transparentIndex)
{
    QList<QRgb> colours;
    if (table) {
        for (int i = 0; i < table->ColorCount; ++i)
            colours.append(qRgb(table->Colors[i].Red, table->Colors[i].Green, table->Colors[i].Blue));
    }
    colours.append(transparent);
    colours.resize(256, transparent);
    if (transparentIndex >= 0 && transparentIndex < 256)
        colours[transparentIndex] &= transparent;
    return colours;
}

// The image's lines in the order that the file holds them: its passes, where it is interlaced.
std::vector<int> lineOrder(int height, bool interlaced)
{
    std::vector<int> order;
    order.reserve(size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = starts[pass]; y < height; y += steps[pass])
            order.push_back(y);
    }
    return order;
}

} // namespace

ReadResult readGifRows(QIODevice &file, const QSize &visibleSize, QImage &picture, QString *errorString)
{
    const QByteArray signature = file.peek(6);
    if (visibleSize.isEmpty() || (signature != "GIF87a" && signature != "GIF89a"))
        return ReadResult::NotHandled;
    int error = D_GIF_SUCCEEDED;
    const GifFile gif(DGifOpen(&file, readBytes, &error));
    if (!gif)
        return damaged(errorString, error);
    const int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
    if (screenWidth <= 0 || screenHeight <= 0 ||
        (screenWidth <= visibleSize.width() && screenHeight <= visibleSize.height()))
        return ReadResult::NotHandled;

    int transparentIndex = NO_TRANSPARENT_COLOR;
    for (int block = 0; block < mostBlocks; ++block) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK)
            return damaged(errorString, gif->Error);
        if (record == TERMINATE_RECORD_TYPE)
            return failWith(ReadResult::Failed, errorString, u"The GIF picture holds no image."_s);
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *bytes = nullptr;
            if (DGifGetExtension(gif.get(), &code, &bytes) != GIF_OK)
                return damaged(errorString, gif->Error);
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && bytes &&
                DGifExtensionToGCB(bytes[0], bytes + 1, &control) == GIF_OK)
                transparentIndex = control.TransparentColor;
            while (bytes) {
                if (DGifGetExtensionNext(gif.get(), &bytes) != GIF_OK)
                    return damaged(errorString, gif->Error);
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) != GIF_OK)
            return damaged(errorString, gif->Error);
        const GifImageDesc &image = gif->Image;
        if (image.Width <= 0 || image.Height <= 0)
            return failWith(ReadResult::Failed, errorString, u"The GIF picture's image is empty."_s);

        const QList<QRgb> colours =
            coloursOf(image.ColorMap ? image.ColorMap : gif->SColorMap, transparentIndex);
        const QRect place(image.Left, image.Top, image.Width, image.Height);
        const QRect shown =
            QRect(QPoint(0, 0), visibleSize).intersected(QRect(0, 0, screenWidth, screenHeight));
        QImage top(shown.size(), transparentIndex >= 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (top.isNull())
            return failWith(ReadResult::Failed, errorString,
                            u"The GIF picture's rows do not fit in memory."_s);
        top.fill(0);
        // Where the image does not cover the screen, Qt shows the transparent or the background colour.
        if (place.topLeft() != QPoint(0, 0) || place.width() < screenWidth || place.height() < screenHeight) {
            if (transparentIndex >= 0)
                top.fill(colours.at(transparentIndex & 0xff));
            else if (gif->SColorMap)
                top.fill(coloursOf(gif->SColorMap, transparentIndex).at(gif->SBackGroundColor & 0xff));
        }

        // The lines of the image that fall in the rows shown; the others are read and passed over.
        const int linesShown = std::clamp(shown.height() - place.top(), 0, place.height());
        int filled = 0;
        std::vector<GifPixelType> line(size_t(image.Width));
        // Qt's GIF reader lays an interlaced image's passes out over the part of it on the screen: the
        // same here, down to what that part's passes hold.
        const std::vector<int> order =
            lineOrder(std::clamp(screenHeight - image.Top, 0, image.Height), image.Interlace);
        for (const int y : order) {
            if (filled == linesShown)
                break;
            if (DGifGetLine(gif.get(), line.data(), image.Width) != GIF_OK)
                return damaged(errorString, gif->Error);
            if (y >= linesShown)
                continue;
            ++filled;
            auto *row = reinterpret_cast<QRgb *>(top.scanLine(place.top() + y));
            for (int x = 0; x < place.width() && place.left() + x < shown.width(); ++x)
                row[place.left() + x] = colours.at(line[size_t(x)]);
        }
        picture = std::move(top);
        return ReadResult::Read;
    }
    return failWith(ReadResult::Failed, errorString, u"The GIF picture holds no image before its end."_s);
}
