/*
 * Sends a picture's path to the decoder process over a socket and collects the answer, either
 * blocking in load() or through the event loop after request(). Both go through send() and
 * transmit() on the way out and readAvailable() and takeAnswer() on the way back. m_serial names
 * the latest request, so answers to earlier ones are recognised and dropped. When the process
 * dies, breaks off or is late, retry() marks it broken and transmit() starts another, once for
 * each request. m_done is set while a request() waits for its answer.
 */
#include "pictureloader.h"

#include "base/failure.h"
#include "pictures/decoderwire.h"
#include "pictures/pictureanswer.h"
#include "pictures/socketmessage.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Longer than the decoder process lets any child run, with time to stop it: a decoder process that has
// not answered by then has died or stopped.
int longestWaitMs()
{
    return DecoderWire::longestDecodeMilliseconds + 3000;
}

qint64 monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace

PictureLoader::PictureLoader(DecoderProcess process, QObject *parent)
    : QObject(parent),
      m_process(std::move(process)),
      m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(longestWaitMs());
    connect(m_deadline, &QTimer::timeout, this, &PictureLoader::onDeadline);
    attach();
}

PictureLoader::~PictureLoader() = default;

// Must run after each change of m_process, since the notifiers watch descriptors of the process
// they were made for. The notifiers go first, before the descriptor that m_ended watches is
// closed.
void PictureLoader::attach()
{
    delete std::exchange(m_readable, nullptr);
    delete std::exchange(m_ended, nullptr);
    m_decoderEnd = Descriptor();
    if (!m_process.isRunning())
        return;
    m_decoderEnd = Descriptor(int(::syscall(SYS_pidfd_open, m_process.pid(), 0)));
    if (m_decoderEnd.isOpen()) {
        m_ended = new QSocketNotifier(m_decoderEnd.get(), QSocketNotifier::Read, this);
        connect(m_ended, &QSocketNotifier::activated, this, &PictureLoader::onDecoderEnded);
    }
    ::fcntl(m_process.socket(), F_SETFL, ::fcntl(m_process.socket(), F_GETFL) | O_NONBLOCK);
    m_readable = new QSocketNotifier(m_process.socket(), QSocketNotifier::Read, this);
    // Only request() waits through the event loop.
    m_readable->setEnabled(bool(m_done));
    connect(m_readable, &QSocketNotifier::activated, this, &PictureLoader::onReadable);
}

bool PictureLoader::send(const QString &path, const QSize &visibleSize, QString *errorString)
{
    // Goes up before anything can fail, so that an earlier request's answer is out of date even if
    // this one is refused.
    ++m_serial;
    m_visibleSize = visibleSize.expandedTo(QSize(1, 1));
    // Refused here, a path that no file system takes costs nothing to try.
    const QByteArray name = QFile::encodeName(path);
    if (name.size() > qsizetype(DecoderWire::longestPath))
        return fail(errorString, u"The path is longer than %1 bytes."_s.arg(DecoderWire::longestPath));
    m_path = name;
    m_retried = false;
    return transmit(errorString);
}

// Works from the members alone, so that retry() can send the same request, under the same serial,
// a second time.
bool PictureLoader::transmit(QString *errorString)
{
    // One that has ended, or sent what is no answer, is replaced, and waited for, before it is used.
    if (m_broken || !m_process.isRunning()) {
        m_process = DecoderProcess::start();
        // Bytes left from the old process may be half an answer, and would put the new one's
        // envelopes out of step.
        m_received.clear();
        m_largestOutstanding = QSize();
        m_broken = false;
        attach();
    }
    if (!m_process.isRunning())
        return fail(errorString, u"The picture decoder did not start: %1."_s.arg(m_process.startError()));
    // The path only: the decoder process opens it, where a file system that does not answer costs the
    // picture's deadline, not the clock's seconds.
    DecoderWire::Request request;
    request.serial = m_serial;
    request.width = m_visibleSize.width();
    request.height = m_visibleSize.height();
    request.pathSize = quint32(m_path.size());
    const QByteArray message = QByteArray(reinterpret_cast<const char *>(&request), sizeof request) + m_path;
    if (!sendMessage(m_process.socket(), message.constData(), size_t(message.size()))) {
        // Also where the socket is full: a decoder process that reads nothing has stopped.
        m_broken = true;
        return retry(errorString, u"The picture could not be sent to its decoder: %1."_s.arg(
                                      QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Each side grows by itself: after 800 by 600 and 600 by 900 it is 800 by 900, which covers
    // either answer.
    m_largestOutstanding = m_largestOutstanding.expandedTo(m_visibleSize);
    return true;
}

// True means that the request is out again, and a caller that waits must then start a new
// deadline; a second call for the same request fails with why.
bool PictureLoader::retry(QString *errorString, const QString &why)
{
    if (std::exchange(m_retried, true))
        return fail(errorString, why);
    m_broken = true;
    return transmit(errorString);
}

// Works in two steps: it empties the socket into m_received, then goes through the envelopes there
// until the latest request's answer is complete or bytes are missing. On Yes that answer stays at
// the front of m_received for takeAnswer().
PictureLoader::Answered PictureLoader::readAvailable(QString *errorString)
{
    char buffer[64 * 1024];
    // attach() made the socket non-blocking, so this ends with EAGAIN instead of hanging once
    // nothing is left.
    for (;;) {
        const ssize_t got = ::read(m_process.socket(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        if (got <= 0) {
            m_broken = true;
            return failWith(Answered::Broken, errorString, u"The picture decoder has ended."_s);
        }
        m_received.append(buffer, got);
    }
    for (;;) {
        DecoderWire::Envelope envelope;
        if (m_received.size() < qsizetype(sizeof envelope))
            return Answered::NotYet;
        std::memcpy(&envelope, m_received.constData(), sizeof envelope);
        // The answer to a request that a later one replaced is dropped unread, but bounded all the same.
        const bool latest = envelope.serial == m_serial;
        // Checked as soon as the envelope is in, so that the bytes of a wrong size are not waited
        // for. For a latest request of 800 by 600 the limit is 28 + 1024 + 1920000 = 1921052
        // bytes.
        if (envelope.magic != DecoderWire::envelopeMagic || envelope.size < 0 ||
            envelope.size > PictureAnswer::largestSize(latest ? m_visibleSize : m_largestOutstanding)) {
            m_broken = true;
            return failWith(Answered::Broken, errorString,
                            u"The picture decoder gave an answer that is none."_s);
        }
        if (m_received.size() < qsizetype(sizeof envelope) + envelope.size)
            return Answered::NotYet;
        if (latest) {
            m_largestOutstanding = QSize();
            return Answered::Yes;
        }
        m_received.remove(0, qsizetype(sizeof envelope + envelope.size));
    }
}

// Call only after readAvailable() gave Yes: it does not check again that a whole answer is there.
// The answer leaves m_received whatever read() makes of it, and picture changes only on success.
bool PictureLoader::takeAnswer(QImage &picture, QString *errorString)
{
    DecoderWire::Envelope envelope;
    std::memcpy(&envelope, m_received.constData(), sizeof envelope);
    const QByteArray answer = m_received.sliced(sizeof envelope, envelope.size);
    m_received.remove(0, qsizetype(sizeof envelope + envelope.size));
    QString reason;
    QImage image;
    switch (PictureAnswer::read(answer, m_visibleSize, image, &reason)) {
    case PictureAnswer::Read::Picture:
        picture = std::move(image);
        return true;
    case PictureAnswer::Read::Refusal:
        return fail(errorString, reason);
    // A child's words reach the clock only in the decoder process's refusal.
    case PictureAnswer::Read::ChildRefusal:
    case PictureAnswer::Read::TooLarge:
    case PictureAnswer::Read::ForbiddenCall:
    case PictureAnswer::Read::Malformed:
        break;
    }
    return fail(errorString, u"The picture decoder gave an answer that is none."_s);
}

void PictureLoader::prepare(const QString &path, const QSize &visibleSize)
{
    // On its way already, and replaced by nothing since.
    if (m_prepared && m_prepared->sent && m_prepared->serial == m_serial && m_prepared->path == path &&
        m_prepared->visibleSize == visibleSize)
        return;
    m_done = nullptr;
    m_deadline->stop();
    if (m_readable)
        m_readable->setEnabled(false);
    if (path.isEmpty())
        return;
    Prepared prepared{path, visibleSize, 0, false, QString()};
    prepared.sent = send(path, visibleSize, &prepared.error);
    prepared.serial = m_serial;
    m_prepared = std::move(prepared);
}

bool PictureLoader::load(const QString &path, const QSize &visibleSize, QImage &picture, QString *errorString)
{
    m_done = nullptr;
    m_deadline->stop();
    if (m_readable)
        m_readable->setEnabled(false);
    const std::optional<Prepared> prepared = std::exchange(m_prepared, std::nullopt);
    if (path.isEmpty()) {
        ++m_serial;
        picture = QImage();
        return true;
    }
    // An equal serial shows that no other request has gone out since prepare().
    if (prepared && prepared->serial == m_serial && prepared->path == path &&
        prepared->visibleSize == visibleSize) {
        if (!prepared->sent)
            return fail(errorString, prepared->error);
    } else if (!send(path, visibleSize, errorString)) {
        return false;
    }
    // Counted from here, not from prepare(), and anew after a retry, so load() can wait for two
    // such spans.
    qint64 deadline = monotonicMs() + longestWaitMs();
    for (;;) {
        QString error;
        switch (readAvailable(&error)) {
        case Answered::Yes:
            return takeAnswer(picture, errorString);
        case Answered::Broken:
            if (!retry(errorString, error))
                return false;
            deadline = monotonicMs() + longestWaitMs();
            continue;
        case Answered::NotYet:
            break;
        }
        qint64 left = deadline - monotonicMs();
        if (left <= 0) {
            if (!retry(errorString, notAnswered()))
                return false;
            left = longestWaitMs();
            deadline = monotonicMs() + left;
        }
        // left lies between 1 and longestWaitMs(), so it is never negative, which would make
        // poll() wait forever. Waking early, for a signal or part of an answer, only leads to
        // another turn with less time left.
        pollfd readable{m_process.socket(), POLLIN, 0};
        ::poll(&readable, 1, int(left));
    }
}

void PictureLoader::request(const QString &path, const QSize &visibleSize, QObject *context, Done done)
{
    m_prepared.reset();
    m_context = context;
    // Set before send(), as attach() turns the new socket's notifier on by it if the process is
    // replaced.
    m_done = std::move(done);
    QString error;
    if (path.isEmpty() || !send(path, visibleSize, &error)) {
        // What fails before decoding is told from the event loop too, as the caller expects.
        if (path.isEmpty())
            ++m_serial;
        const quint32 serial = m_serial;
        // A request() or load() made before the event loop gets here raises m_serial, and this
        // one's done is then dropped.
        QTimer::singleShot(0, this, [this, serial, loaded = path.isEmpty(), error] {
            if (serial == m_serial)
                finish(loaded, QImage(), error);
        });
        return;
    }
    if (m_readable)
        m_readable->setEnabled(true);
    m_deadline->start();
}

void PictureLoader::onReadable()
{
    QString error;
    QImage picture;
    switch (readAvailable(&error)) {
    case Answered::NotYet:
        return;
    case Answered::Broken:
        if (retry(&error, error)) {
            m_deadline->start();
            return;
        }
        finish(false, QImage(), error);
        return;
    case Answered::Yes:
        break;
    }
    m_readable->setEnabled(false);
    // A refusal is final: it goes to done as the reason and is not tried again.
    const bool loaded = takeAnswer(picture, &error);
    finish(loaded, picture, error);
}

// A decoder process that ended is waited for at once, not at the next picture, so that it is no zombie of
// the clock's; the next picture starts another, and a picture on its way is sent to that one.
void PictureLoader::onDecoderEnded()
{
    {
        const DecoderProcess ended(std::move(m_process));
    }
    attach();
    if (!m_done)
        return;
    QString error;
    if (retry(&error, u"The picture decoder has ended."_s)) {
        m_deadline->start();
        return;
    }
    finish(false, QImage(), error);
}

// Runs for request() alone, since load() and prepare() stop the timer. A process that is late is
// replaced once; the next expiry for the same request gives up.
void PictureLoader::onDeadline()
{
    QString error;
    if (retry(&error, notAnswered())) {
        m_deadline->start();
        return;
    }
    finish(false, QImage(), error);
}

QString PictureLoader::notAnswered()
{
    return u"The picture decoder did not answer within %1 s."_s.arg(longestWaitMs() / 1000);
}

void PictureLoader::finish(bool loaded, const QImage &picture, const QString &reason)
{
    m_deadline->stop();
    if (m_readable)
        m_readable->setEnabled(false);
    // Emptied before the call, so that done may itself make a new request() without its m_done
    // being cleared afterwards.
    const Done done = std::exchange(m_done, nullptr);
    if (done && m_context)
        done(loaded, picture, reason);
}
