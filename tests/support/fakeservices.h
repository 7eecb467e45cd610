#pragma once

#include "pictures/picturereader.h"
#include "widgets/services.h"

#include <QStringList>
#include <functional>

// Services for window tests: a clock the test sets, a folder of its own, and message boxes that are
// recorded instead of shown. Pictures are read for real.
class FakeServices : public Services
{
public:
    explicit FakeServices(const QString &folder)
        : folder(folder)
    {}

    QDateTime currentDateTime() const override { return now; }
    QString programFolder() const override { return folder; }
    [[nodiscard]] bool loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                                   QString *errorString) const override
    {
        return readPicture(path, visibleSize, picture, errorString);
    }
    void showMessage(QWidget *parent, const QString &text) override
    {
        messages << text;
        messageOwners << parent;
        if (whileShown)
            whileShown();
    }
    void moveSystemClock(std::chrono::milliseconds difference, QObject *,
                         std::function<void(const QString &)> tell) override
    {
        timesSet << now.addMSecs(difference.count());
        if (answerLater)
            lateAnswer = std::move(tell);
        else
            tell(refusal);
    }

    QDateTime now{QDate(2026, 12, 22), QTime(14, 5, 9)};
    QString folder;
    QStringList messages;
    // The window that each message belonged to.
    QList<const QWidget *> messageOwners;
    // The times that the moves asked for would give, counted from now.
    QList<QDateTime> timesSet;
    // What the fake time service answers: empty to accept.
    QString refusal;
    // Whether the answer waits in lateAnswer until the test gives it.
    bool answerLater = false;
    std::function<void(const QString &)> lateAnswer;
    // What happens while a message box is open, as its modal wait delivers events.
    std::function<void()> whileShown;
};
