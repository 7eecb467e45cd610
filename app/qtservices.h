#pragma once

#include "widgets/services.h"

// The services of the running program, on Qt and the system.
class QtServices : public Services
{
public:
    QDateTime currentDateTime() const override;
    qint64 currentMSecsSinceEpoch() const override;
    QString programFolder() const override;
    [[nodiscard]] bool loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                                   QString *errorString) const override;
    void showMessage(QWidget *parent, const QString &text) override;
    void moveSystemClock(std::chrono::milliseconds difference, QObject *context,
                         std::function<void(const QString &news)> tell) override;
};
