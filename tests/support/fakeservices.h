#pragma once

#include "pictures/pictureloader.h"
#include "widgets/services.h"

#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QStringList>
#include <functional>
#include <memory>

// Services for window tests: a clock the test sets, a folder of its own, and message boxes that are
// recorded instead of shown. Pictures are read for real, through pictures if given; else through a
// decoder process of its own, started at the first picture. That one is started from a process that
// already runs Qt's threads, as the program never does (app/main.cpp): a shortcut of the window tests,
// whose decodes are small; what measures the program starts its decoder process first
// (app/autotests/startupprobe.cpp).
class FakeServices : public Services
{
public:
    explicit FakeServices(const QString &folder, PictureLoader *pictures = nullptr)
        : folder(folder),
          m_pictures(pictures)
    {}

    QDateTime currentDateTime() const override { return now; }
    QString optionsFolder() const override { return folder; }
    [[nodiscard]] bool loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                                   QString *errorString) const override
    {
        if (path.isEmpty()) {
            picture = QImage();
            return true;
        }
        return pictures().load(path, visibleSize, picture, errorString);
    }
    void requestPicture(const QString &path, const QSize &visibleSize, QObject *context,
                        PictureDone done) override
    {
        pictures().request(path, visibleSize, context, std::move(done));
    }
    bool hasFontFamily(const QString &family) const override
    {
        return moreFontFamilies.contains(family) || QFontDatabase::hasFamily(family);
    }
    std::optional<QString> keptText(const QString &key) const override
    {
        const auto found = kept.constFind(key);
        return found == kept.cend() ? std::nullopt : std::optional(*found);
    }
    void keepText(const QString &key, const QString &text) override
    {
        kept.insert(key, text);
        ++keeps;
    }
    void showMessage(QWidget *parent, const QString &text, const QString &details) override
    {
        messages << text;
        messageDetails << details;
        messageOwners << parent;
        if (whileShown)
            whileShown();
    }
    bool askQuestion(QWidget *parent, const QString &question) override
    {
        questions << question;
        messageOwners << parent;
        if (whileShown)
            whileShown();
        return answerYes;
    }
    void readAutomaticTimeSync(QObject *, std::function<void(bool)> done) override
    {
        done(automaticTimeSync);
    }
    void turnOffTimeSyncAndMoveSystemClock(std::function<std::chrono::milliseconds()> difference, QObject *,
                                           std::function<void(const QString &, bool)> tell) override
    {
        ++timeSyncTurnedOff;
        timesSet << now.addMSecs(difference().count());
        if (answerLater)
            lateAnswer = std::move(tell);
        else
            tell(refusal.isEmpty() ? timeSyncOffNews : refusal, true);
    }
    void moveSystemClock(std::chrono::milliseconds difference, QObject *,
                         std::function<void(const QString &, bool)> tell) override
    {
        timesSet << now.addMSecs(difference.count());
        if (answerLater)
            lateAnswer = std::move(tell);
        else
            tell(refusal, true);
    }

    QDateTime now{QDate(2026, 12, 22), QTime(14, 5, 9)};
    QString folder;
    // What the clock kept for its next start, by key, and how many times it kept something.
    QHash<QString, QString> kept;
    int keeps = 0;
    // Families that hasFontFamily() finds besides the fonts installed.
    QStringList moreFontFamilies;
    QStringList messages;
    // The details of each message, empty where it has none.
    QStringList messageDetails;
    // The window that each message belonged to.
    QList<const QWidget *> messageOwners;
    // The times that the moves asked for would give, counted from now.
    QList<QDateTime> timesSet;
    // The questions asked, and what the user answers to each.
    QStringList questions;
    bool answerYes = true;
    // Whether the system keeps its clock to the network's time, how often it was asked to stop, and
    // what it tells once it has.
    bool automaticTimeSync = false;
    int timeSyncTurnedOff = 0;
    QString timeSyncOffNews = QStringLiteral("Automatic time synchronisation is off now.");
    // What the fake time service answers: empty to accept.
    QString refusal;
    // Whether the answer waits in lateAnswer until the test gives it, with whether it is the last news.
    bool answerLater = false;
    std::function<void(const QString &, bool)> lateAnswer;
    // What happens while a message box is open, as its modal wait delivers events.
    std::function<void()> whileShown;

private:
    PictureLoader &pictures() const
    {
        if (!m_pictures) {
            m_ownPictures = std::make_unique<PictureLoader>(DecoderProcess::start());
            m_pictures = m_ownPictures.get();
        }
        return *m_pictures;
    }

    mutable PictureLoader *m_pictures;
    mutable std::unique_ptr<PictureLoader> m_ownPictures;
};
