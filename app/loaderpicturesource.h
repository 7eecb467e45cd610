#pragma once

#include "pictures/picturesource.h"

class PictureLoader;

// The pictures of the running program, from loader, which main() makes of the decoder process that it
// starts first; without it every picture is refused.
class LoaderPictureSource final : public PictureSource
{
public:
    explicit LoaderPictureSource(PictureLoader *loader = nullptr);

    [[nodiscard]] bool loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                                   QString *errorString) const override;
    void preparePicture(const QString &path, const QSize &visibleSize) const override;
    void requestPicture(const QString &path, const QSize &visibleSize, QObject *context,
                        PictureDone done) override;

private:
    PictureLoader *const m_loader;
};
