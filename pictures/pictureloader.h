#pragma once

#include "pictures/decoderprocess.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QSocketNotifier;
class QTimer;

// The clock's side of the decoder process: reads the picture at a path as the clock's background, the
// part that a window of visibleSize shows from its top-left corner. The clock touches no file: the path
// goes to the decoder process, whose confined, bounded child opens it (only a plain file) and decodes it,
// so that whatever the file holds, and a file system that does not answer, cost the clock nothing but
// the reason. The empty path gives the null image at once.
class PictureLoader : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(bool loaded, const QImage &picture, const QString &reason)>;

    explicit PictureLoader(DecoderProcess process, QObject *parent = nullptr);
    ~PictureLoader() override;

    // Reads the picture and waits for it: for the start, before the clock is shown. It replaces a request
    // that is still running. On failure returns false with the reason.
    //
    // Each request has a deadline. A decoder process that died, or has not answered by then, is replaced
    // by a new one (and waited for), which is sent the request once more.
    [[nodiscard]] bool load(const QString &path, const QSize &visibleSize, QImage &picture,
                            QString *errorString);

    // Sends the picture ahead of a load() of the same path and visibleSize: it decodes while the clock
    // gets ready, and load() then waits only for what is left. A later request(), or a load() of another
    // picture, replaces it. What fails before decoding, load() reports. The same picture prepared again,
    // sent and replaced by nothing since, is not sent again: the start prepares it as soon as it knows it,
    // and the window once more as it is made.
    void prepare(const QString &path, const QSize &visibleSize);

    // Asks for the picture and returns at once; done follows on this thread, from the event loop, when the
    // answer comes (at once for what fails before decoding). A later request or load() replaces this
    // one: its done is never called, nor once context is destroyed.
    void request(const QString &path, const QSize &visibleSize, QObject *context, Done done);

    // The decoder process, for those who look at it from outside (tests, benchmarks).
    const DecoderProcess &process() const { return m_process; }

private:
    enum class Answered
    {
        Yes,
        NotYet,
        Broken
    };

    // Sends the path as a new request; false, with the reason, when that fails.
    bool send(const QString &path, const QSize &visibleSize, QString *errorString);
    // Sends the latest request, to a new decoder process where this one has ended or broken.
    bool transmit(QString *errorString);
    // Once for each request, where the decoder process died, stopped answering or could not be sent to:
    // sends it again to a new one. Otherwise fails with why.
    bool retry(QString *errorString, const QString &why);
    // Watches the decoder process's socket, and its end.
    void attach();
    void onDecoderEnded();
    void onDeadline();
    static QString notAnswered();
    // Reads what the socket has; Yes when the answer to the latest request is complete.
    Answered readAvailable(QString *errorString);
    bool takeAnswer(QImage &picture, QString *errorString);
    void onReadable();
    void finish(bool loaded, const QImage &picture, const QString &reason);

    // A picture sent by prepare(): its request, or why it could not be sent.
    struct Prepared
    {
        QString path;
        QSize visibleSize;
        quint32 serial = 0;
        bool sent = false;
        QString error;
    };

    DecoderProcess m_process;
    std::optional<Prepared> m_prepared;
    QSocketNotifier *m_readable = nullptr;
    // The decoder process's descriptor (a pidfd), readable once it has ended; not open where the kernel has
    // none.
    Descriptor m_decoderEnd;
    QSocketNotifier *m_ended = nullptr;
    // The deadline of request(); load() keeps its own.
    QTimer *const m_deadline;
    // The latest request's path, in the file system's encoding, and whether it was sent again.
    QByteArray m_path;
    bool m_retried = false;
    quint32 m_serial = 0;
    QSize m_visibleSize;
    // The largest window of the requests sent to this decoder process since its latest answer: an answer
    // to an earlier request is no larger than its picture.
    QSize m_largestOutstanding;
    QByteArray m_received;
    QPointer<QObject> m_context;
    Done m_done;
    bool m_broken = false;
};
