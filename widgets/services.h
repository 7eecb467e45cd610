#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QImage;
class QObject;
class QSize;
class QWidget;

// What the windows need of the system, gathered in one place so that tests can replace it: the clock,
// the options file's folder, the picture loader, the message box and the system's time service.
class Services
{
public:
    virtual ~Services() = default;

    virtual QDateTime currentDateTime() const = 0;
    // The same instant in milliseconds since 1970 UTC. It needs no time zone, which makes it much
    // cheaper for a caller that only looks whether the time has moved on.
    virtual qint64 currentMSecsSinceEpoch() const { return currentDateTime().toMSecsSinceEpoch(); }

    // The folder whose options.txt the windows read and write (options/optionslocation.h).
    virtual QString optionsFolder() const = 0;

    // Reads the picture at path, the part that a window of visibleSize shows from its top-left corner, and
    // waits for it: for the start, before the clock is shown. Only a plain file is opened, never waiting
    // for it, and it is decoded in a confined child under limits of memory, processor and time, so that
    // whatever the file holds costs at most a short wait and the reason. The empty path gives the null
    // image. On failure returns false with the reason.
    [[nodiscard]] virtual bool loadPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                                           QString *errorString) const = 0;

    // Sends the picture that a loadPicture() of the same path and visibleSize will soon ask for, so that
    // it decodes while the clock gets ready. Services that read pictures at once do nothing.
    virtual void preparePicture(const QString &path, const QSize &visibleSize) const
    {
        Q_UNUSED(path);
        Q_UNUSED(visibleSize);
    }

    // Reads the picture as loadPicture() does, but returns at once, so the clock keeps running while a
    // large photo decodes: done follows on this thread, from the event loop, with the picture or the
    // reason it was refused. A later request replaces this one, whose done then never comes; nor does it
    // once context is destroyed.
    using PictureDone = std::function<void(bool loaded, const QImage &picture, const QString &reason)>;
    virtual void requestPicture(const QString &path, const QSize &visibleSize, QObject *context,
                                PictureDone done) = 0;

    // Whether a font family is installed, answered without waiting for Qt's font database, which loads
    // beside the start.
    [[nodiscard]] virtual bool hasFontFamily(const QString &family) const = 0;

    // What the clock keeps from one start to the next to start sooner (the fit of its time to its label):
    // the text kept last, where it was kept under key, else nothing, and the clock works it out as at a
    // first start.
    [[nodiscard]] virtual std::optional<QString> keptText(const QString &key) const = 0;
    virtual void keepText(const QString &key, const QString &text) = 0;

    // A modal box titled with the program's name, with the text and one OK button, and details, if not
    // empty, under "Show Details...". Its wait still delivers timer events, so the clock keeps running
    // behind it.
    virtual void showMessage(QWidget *parent, const QString &text, const QString &details) = 0;

    // A modal box like showMessage()'s, with the question and the buttons Yes, the default, and No,
    // which Escape presses: true for Yes.
    [[nodiscard]] virtual bool askQuestion(QWidget *parent, const QString &question) = 0;

    // Asks the system to move its clock by difference, counted from the system's own clock at the moment
    // it acts, which may be after it has asked the user for authorisation. The answer comes later, on
    // this thread, so the clock keeps running meanwhile: tell gets an empty text when the clock was moved,
    // else why the system refused, with ended true; before that, if the answer is long in coming, a text
    // saying so, with ended false. tell is not called once context is destroyed.
    virtual void moveSystemClock(std::chrono::milliseconds difference, QObject *context,
                                 std::function<void(const QString &news, bool ended)> tell) = 0;

    // Reads whether the system keeps its clock to the network's time, and so refuses to set it, and can
    // stop doing so: done(true) only then, done(false) also where that cannot be read. done comes later,
    // on this thread, and not once context is destroyed.
    virtual void readAutomaticTimeSync(QObject *context, std::function<void(bool on)> done) = 0;

    // Asks the system to stop keeping its clock to the network's time, and once it has, to move its clock
    // by what difference() gives then, as moveSystemClock() does. tell gets why the system refused, or that
    // synchronisation is off now and how to turn it on again, after the clock's news.
    virtual void
    turnOffTimeSyncAndMoveSystemClock(std::function<std::chrono::milliseconds()> difference, QObject *context,
                                      std::function<void(const QString &news, bool ended)> tell) = 0;
};
