#pragma once

#include <functional>

class QImage;
class QObject;
class QSize;
class QString;

// Where the windows read their pictures from: on the clock's side, the decoder process; in tests, one
// of their own.
class PictureSource
{
public:
    virtual ~PictureSource() = default;

    // Reads the picture at path, the part that a window of visibleSize shows from its top-left corner, and
    // waits for it: for the start, before the clock is shown. Only a plain file is opened, never waiting
    // for it, and it is decoded in a confined child under limits of memory, processor and time, so that
    // whatever the file holds costs at most a short wait and the reason. The empty path gives the null
    // image. On failure returns false with the reason.
    [[nodiscard]] virtual bool loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                                           QString *errorString) const = 0;

    // Sends the picture that a loadPicture() of the same path and visibleSize will soon ask for, so that
    // it decodes while the clock gets ready. A source that reads pictures at once does nothing.
    virtual void preparePicture([[maybe_unused]] const QString &path,
                                [[maybe_unused]] const QSize &visibleSize) const
    {}

    // Reads the picture as loadPicture() does, but returns at once, so the clock keeps running while a
    // large photo decodes: done follows on this thread, from the event loop, with the picture or the
    // reason it was refused. A later request replaces this one, whose done then never comes; nor does it
    // once context is destroyed.
    using PictureDone = std::function<void(bool loaded, const QImage &picture, const QString &reason)>;
    virtual void requestPicture(const QString &path, const QSize &visibleSize, QObject *context,
                                PictureDone done) = 0;
};
