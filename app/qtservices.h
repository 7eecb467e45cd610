#pragma once

#include "time/systembus.h"
#include "widgets/services.h"

class PictureLoader;

// The services of the running program, on Qt and the system. Pictures come through pictures, which main()
// makes of the decoder process that it starts first; without it every picture is refused.
class QtServices : public Services
{
public:
    // optionsFolder is the folder whose options.txt is used; main() chooses it.
    explicit QtServices(const QString &optionsFolder = QString(), PictureLoader *pictures = nullptr);

    QDateTime currentDateTime() const override;
    qint64 currentMSecsSinceEpoch() const override;
    QString optionsFolder() const override;
    bool hasFontFamily(const QString &family) const override;
    // In the user's cache folder.
    std::optional<QString> keptText(const QString &key) const override;
    void keepText(const QString &key, const QString &text) override;
    [[nodiscard]] bool loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                                   QString *errorString) const override;
    void preparePicture(const QString &path, const QSize &visibleSize) const override;
    void requestPicture(const QString &path, const QSize &visibleSize, QObject *context,
                        PictureDone done) override;
    void showMessage(QWidget *parent, const QString &text, const QString &details) override;
    bool askQuestion(QWidget *parent, const QString &question) override;
    void moveSystemClock(std::chrono::milliseconds difference, QObject *context,
                         std::function<void(const QString &news, bool ended)> tell) override;
    void readAutomaticTimeSync(QObject *context, std::function<void(bool on)> done) override;
    void
    turnOffTimeSyncAndMoveSystemClock(std::function<std::chrono::milliseconds()> difference, QObject *context,
                                      std::function<void(const QString &news, bool ended)> tell) override;

private:
    const QString m_optionsFolder;
    PictureLoader *const m_pictures;
    // Connected again at the next request once the bus has gone (restarted, as on an upgrade).
    SystemBus m_systemBus;
};
