#pragma once

#include "pictures/pictureloader.h"
#include "pictures/picturesource.h"

#include <QImage>
#include <memory>

// Pictures read for real, through loader if given; else through a decoder process of its own, started at
// the first picture. That one is started from a process that already runs Qt's threads, as the program
// never does (app/main.cpp): a shortcut of the window tests, whose decodes are small; what measures the
// program starts its decoder process first (app/autotests/startupprobe.cpp).
class TestPictureSource final : public PictureSource
{
public:
    explicit TestPictureSource(PictureLoader *loader = nullptr)
        : m_loader(loader)
    {}

    [[nodiscard]] bool loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                                   QString *errorString) const override
    {
        if (path.isEmpty()) {
            picture = QImage();
            return true;
        }
        return loader().load(path, visibleSize, picture, errorString);
    }
    void requestPicture(const QString &path, const QSize &visibleSize, QObject *context,
                        PictureDone done) override
    {
        loader().request(path, visibleSize, context, std::move(done));
    }

private:
    PictureLoader &loader() const
    {
        if (!m_loader) {
            m_ownLoader = std::make_unique<PictureLoader>(DecoderProcess::start());
            m_loader = m_ownLoader.get();
        }
        return *m_loader;
    }

    mutable PictureLoader *m_loader;
    mutable std::unique_ptr<PictureLoader> m_ownLoader;
};
