#include "decoderprocess.h"

#include "base/logging.h"
#include "base/picturerefusal.h"
#include "confinement/confinement.h"
#include "imagereaders/shownpartreader.h"
#include "picturedecoder/boundedchild.h"
#include "picturedecoder/escapedtext.h"
#include "pictures/decoderwire.h"
#include "pictures/pictureanswer.h"
#include "pictures/socketmessage.h"
#include "storage/regularfile.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A decoder's warning goes straight to the standard error: Qt's own output may look for the journal,
// which is a socket that the sandbox closes. In a decoding child that is a pipe to the decoder process,
// which passes it on (passOnErrorOutput()).
void writeWarning(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const QByteArray line = message.toUtf8() + '\n';
    [[maybe_unused]] const bool written = writeAll(STDERR_FILENO, line.constData(), line.size());
}

// What a decoding child wrote to its standard error, on the decoder process's, each line marked as the
// child's, escaped, so that a picture's words (libpng quotes a profile's name, say) are no terminal's
// commands.
void passOnErrorOutput(const QByteArray &output)
{
    if (output.isEmpty())
        return;
    QByteArray lines;
    for (const QString &line : escapedText(output).split(u'\n', Qt::SkipEmptyParts))
        lines += "quorvane-image: " + line.toUtf8() + '\n';
    if (output.size() >= BoundedChild::largestErrorOutput)
        lines += "quorvane-image: (cut off after " + QByteArray::number(BoundedChild::largestErrorOutput) +
                 " bytes)\n";
    [[maybe_unused]] const bool written = writeAll(STDERR_FILENO, lines.constData(), lines.size());
}

void noWarning(QtMsgType, const QMessageLogContext &, const QString &)
{}

// Every image plugin, loaded now: a confined child can open no file, and so no plugin. Asked about
// nothing, some of them complain.
void loadImagePlugins()
{
    const QtMessageHandler previous = qInstallMessageHandler(noWarning);
    QBuffer nothing;
    nothing.open(QIODevice::ReadOnly);
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray &format : formats) {
        QImageReader reader(&nothing, format);
        [[maybe_unused]] const bool readable = reader.canRead();
    }
    qInstallMessageHandler(previous);
}

// The next request and its path; false when the clock has closed its end.
bool receive(int socket, DecoderWire::Request &request, QByteArray &path)
{
    if (!receiveMessage(socket, &request, sizeof request) || request.magic != DecoderWire::requestMagic ||
        request.pathSize > DecoderWire::longestPath)
        return false;
    path = QByteArray(qsizetype(request.pathSize), '\0');
    return receiveMessage(socket, path.data(), size_t(path.size()));
}

bool send(int socket, quint32 serial, const QByteArray &answer)
{
    DecoderWire::Envelope envelope;
    envelope.serial = serial;
    envelope.size = answer.size();
    const QByteArray bytes = QByteArray(reinterpret_cast<const char *>(&envelope), sizeof envelope) + answer;
    qint64 sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written =
            ::send(socket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        sent += written;
    }
    return true;
}

// The readers' bounds as the decoding child's.
ChildBounds childBounds(const ReadBounds &bounds)
{
    return {bounds.addressSpaceBytes, bounds.processorSeconds, bounds.wallMilliseconds};
}

// In the child: the plain file at the path opened, confined, then the picture's shown part (its reader
// widening the bounds to its header's needs), as an answer. argument holds the size shown, then the path.
void decodeConfined(const Confinement &confinement, const QByteArray &argument, int answerFd,
                    const BoundedChild::Widen &widen)
{
    QSize shown;
    std::memcpy(&shown, argument.constData(), std::min(sizeof shown, size_t(argument.size())));
    QString reason;
    QFile file;
    QImage image;
    bool decoded = false;
    PictureAnswer::Refused why = PictureAnswer::Refused::NotOpened;
    if (openRegularFile(QFile::decodeName(argument.mid(sizeof shown)), file, &reason) ==
        RegularFileOpen::Opened) {
        why = PictureAnswer::Refused::NotConfined;
        // Confined before it reads a byte: the header too.
        if (confinement.apply(answerFd, &reason)) {
            // Told before a byte is read, so that the decoder process knows what a refusal after it can be.
            widen(ChildBounds());
            why = PictureAnswer::Refused::NotAPicture;
            decoded = readShownPart(
                          file, shown, [&widen](const ReadBounds &bounds) { widen(childBounds(bounds)); },
                          image, &reason) &&
                      !image.isNull();
            if (!decoded && reason.isEmpty())
                reason = u"The picture is empty."_s;
        }
    }
    const QByteArray answer =
        decoded ? PictureAnswer::picture(image) : PictureAnswer::childRefusal(why, reason);
    [[maybe_unused]] const bool written = writeAll(answerFd, answer.constData(), answer.size());
}

// The kernel starts a new process on its parent's processor, where the two would take turns: the decoder
// process gets ready (its libraries, the image plugins, its first decoding child) on the other processors,
// and the clock goes on making its window undisturbed. Where the process may run on one processor only,
// it stays there.
class AffinityBesideTheClock
{
public:
    explicit AffinityBesideTheClock(int clockProcessor)
    {
        CPU_ZERO(&m_everywhere);
        if (clockProcessor < 0 || ::sched_getaffinity(0, sizeof m_everywhere, &m_everywhere) != 0)
            return;
        cpu_set_t others = m_everywhere;
        CPU_CLR(clockProcessor, &others);
        m_moved = CPU_COUNT(&others) > 0 && ::sched_setaffinity(0, sizeof others, &others) == 0;
    }

    // Back to every processor that the process was given, before the first picture comes; in the first
    // decoding child as well, which is forked while the decoder process gets ready.
    void end()
    {
        if (std::exchange(m_moved, false))
            ::sched_setaffinity(0, sizeof m_everywhere, &m_everywhere);
    }

private:
    cpu_set_t m_everywhere;
    bool m_moved = false;
};

// The next decoding child, forked while the decoder process waits: by the time a picture comes, it has
// its seccomp program ready and only needs to put it on.
std::unique_ptr<BoundedChild> nextDecoder(const Confinement &probed, AffinityBesideTheClock &gettingReady)
{
    return std::make_unique<BoundedChild>([&probed, &gettingReady] {
        ::prctl(PR_SET_NAME, "quorvane-image");
        gettingReady.end();
        Confinement confinement = probed;
        confinement.prepare();
        return BoundedChild::Work(
            [confinement](int answerFd, const QByteArray &argument, const BoundedChild::Widen &widen) {
                decodeConfined(confinement, argument, answerFd, widen);
            });
    });
}

// What a child said, on one line and escaped, marked as its words after reason.
QString withChildsWords(const QString &reason, const QString &words)
{
    return PictureRefusal::told(reason, escapedText(words.toUtf8()).replace(u'\n', u' '));
}

// A child's refusal as the decoder process tells it: why in its own words, then the child's, marked as
// what the child said, on one line and escaped.
QString refusalReason(PictureAnswer::Refused why, const QString &words)
{
    const QString reason = why == PictureAnswer::Refused::NotOpened ? u"The file could not be opened."_s
                           : why == PictureAnswer::Refused::NotConfined
                               ? u"The picture's decoder could not be confined."_s
                               : u"The file is not a picture that can be read."_s;
    return withChildsWords(reason, words);
}

// What the clock gets of a child's outcome: a picture or a refusal that it can read, nothing else.
QByteArray answerOf(const ChildOutcome &outcome, const QSize &shown)
{
    // Only the kernel's SIGSYS says that the child made a forbidden call; which call, only the child.
    if (outcome.ended == ChildOutcome::Ended::Stopped && outcome.signal == SIGSYS) {
        QString reason =
            u"The picture's decoder tried a system call that it may not make, and was stopped."_s;
        QImage none;
        if (PictureAnswer::read(outcome.answer, shown, none, nullptr) == PictureAnswer::Read::ForbiddenCall)
            reason = withChildsWords(reason,
                                     u"the call was "_s +
                                         Confinement::callName(PictureAnswer::forbiddenCall(outcome.answer)));
        return PictureAnswer::refusal(reason);
    }
    if (outcome.ended != ChildOutcome::Ended::Answered)
        return PictureAnswer::refusal(outcome.reason);
    QImage picture;
    QString words;
    PictureAnswer::Refused why = PictureAnswer::Refused::NotAPicture;
    switch (PictureAnswer::read(outcome.answer, shown, picture, &words, &why)) {
    case PictureAnswer::Read::Picture:
        return outcome.answer;
    // A child that has read some of the picture may say anything: its refusal can then only be that the
    // file is not a picture that it can read.
    case PictureAnswer::Read::ChildRefusal:
        return PictureAnswer::refusal(
            refusalReason(outcome.widened ? PictureAnswer::Refused::NotAPicture : why, words));
    case PictureAnswer::Read::TooLarge:
        return PictureAnswer::refusal(
            u"The picture's decoder gave an answer larger than the picture shown."_s);
    // A child may not speak as the decoder process.
    case PictureAnswer::Read::Refusal:
    case PictureAnswer::Read::ForbiddenCall:
    case PictureAnswer::Read::Malformed:
        break;
    }
    return PictureAnswer::refusal(u"The picture's decoder gave no answer."_s);
}

// What a child may widen its bounds to: the readers' widest, within the wall time that the clock waits for.
ChildBounds widestBounds()
{
    ChildBounds widest = childBounds(widestReadBounds());
    widest.wallMilliseconds = std::min(widest.wallMilliseconds, DecoderWire::longestDecodeMilliseconds);
    return widest;
}

// How long a child forked ahead may take to take a request: it is waiting for it, so a few milliseconds
// at most, even on a busy machine; beyond that it is stopped, or still getting ready.
constexpr int takingMilliseconds = 250;

// bounds with spentMs less wall time: a request tried once more keeps its deadline.
ChildBounds shortenedBy(ChildBounds bounds, qint64 spentMs)
{
    bounds.wallMilliseconds = int(std::max<qint64>(bounds.wallMilliseconds - spentMs, 1));
    return bounds;
}

[[noreturn]] void serve(int socket, AffinityBesideTheClock &gettingReady)
{
    qInstallMessageHandler(writeWarning);
    // The log's rules are read now, from files that a confined child could not open.
    [[maybe_unused]] const bool logging = lcPlatform().isInfoEnabled();
    loadImagePlugins();
    const Confinement confinement = Confinement::probe();
    // Before the first child, which keeps this confinement beneath its own; the children stay confined
    // where this process cannot be.
    if (QString why; !confinement.applyToDecoderProcess(&why))
        qCInfo(lcPlatform, "%s", qPrintable(why));
    std::unique_ptr<BoundedChild> decoder = nextDecoder(confinement, gettingReady);
    gettingReady.end();

    DecoderWire::Request request;
    QByteArray path;
    bool waiting = receive(socket, request, path);
    while (waiting) {
        // Only the latest request is decoded: those that came while this process could not read (while it
        // was stopped, say) are answered by it.
        pollfd more{socket, POLLIN, 0};
        while (waiting && ::poll(&more, 1, 0) == 1 && (more.revents & POLLIN))
            waiting = receive(socket, request, path);
        if (!waiting)
            break;
        // A child that ended while it waited is replaced: its end is not the picture's doing.
        if (!decoder->isWaiting())
            decoder = nextDecoder(confinement, gettingReady);
        const QSize shown(std::clamp(request.width, 1, DecoderWire::largestSide),
                          std::clamp(request.height, 1, DecoderWire::largestSide));
        const QByteArray argument = QByteArray(reinterpret_cast<const char *>(&shown), sizeof shown) + path;
        QElapsedTimer requested;
        requested.start();
        ChildOutcome outcome = decoder->run(argument, ChildBounds(), widestBounds(),
                                            PictureAnswer::largestSize(shown), socket, takingMilliseconds);
        // One that dies or is stopped as the request comes (before the kernel has told), or has not got
        // ready, is replaced: the request goes to a fresh child once, within what is left of its time.
        if (outcome.ended == ChildOutcome::Ended::NotTaken) {
            passOnErrorOutput(outcome.errorOutput);
            decoder = nextDecoder(confinement, gettingReady);
            const qint64 spentMs = requested.elapsed();
            outcome =
                decoder->run(argument, shortenedBy(ChildBounds(), spentMs),
                             shortenedBy(widestBounds(), spentMs), PictureAnswer::largestSize(shown), socket);
        }
        passOnErrorOutput(outcome.errorOutput);
        // A cancelled request gets no answer: the one that cancelled it comes next.
        waiting = outcome.ended == ChildOutcome::Ended::Cancelled ||
                  send(socket, request.serial, answerOf(outcome, shown));
        // The next child is forked once the answer has gone, before the next request is read: one child
        // at a time, and none forked while the clock waits.
        decoder.reset();
        decoder = nextDecoder(confinement, gettingReady);
        waiting = waiting && receive(socket, request, path);
    }
    ::_exit(0);
}

} // namespace

void serveTheClock(int socket, pid_t clock, int clockProcessor)
{
    // Ends with the clock, also when the clock is killed; one whose clock has gone already ends now.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != clock)
        ::_exit(0);
    // Of what the clock held when it started this program, only the standard streams and the socket.
    ::close_range(std::max(socket, STDERR_FILENO) + 1, ~0U, 0);
    ::prctl(PR_SET_NAME, "quorvane-decode");
    AffinityBesideTheClock gettingReady(clockProcessor);
    serve(socket, gettingReady);
}
