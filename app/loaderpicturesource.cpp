/*
 * Hands picture calls on to a PictureLoader and answers for it when there is none: a load fails
 * with a message, a preparation is skipped, and a request is refused through its callback.
 */
#include "loaderpicturesource.h"

#include "base/failure.h"
#include "pictures/pictureloader.h"

#include <QImage>
#include <QTimer>

using namespace Qt::StringLiterals;

// The loader is borrowed and never deleted here, so it must outlive this object.
LoaderPictureSource::LoaderPictureSource(PictureLoader *loader)
    : m_loader(loader)
{}

bool LoaderPictureSource::loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                                      QString *errorString) const
{
    if (!m_loader)
        return fail(errorString, u"The program reads no pictures."_s);
    return m_loader->load(path, visibleSize, picture, errorString);
}

void LoaderPictureSource::preparePicture(const QString &path, const QSize &visibleSize) const
{
    if (m_loader)
        m_loader->prepare(path, visibleSize);
}

void LoaderPictureSource::requestPicture(const QString &path, const QSize &visibleSize, QObject *context,
                                         PictureDone done)
{
    // Without a loader, done runs later from the event loop, not inside this call, and is dropped
    // if context is destroyed first.
    if (m_loader)
        m_loader->request(path, visibleSize, context, std::move(done));
    else
        QTimer::singleShot(0, context, [done = std::move(done)] {
            done(false, QImage(), u"The program reads no pictures."_s);
        });
}
