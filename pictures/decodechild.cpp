#include "decodechild.h"

#include "base/descriptor.h"
#include "base/failure.h"
#include "base/logging.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Why a copy of the clock is safe to decode in, although Qt runs threads of its own (the X connection's
// reader, D-Bus): only the copy of the forking thread runs in the child, and what the decoders take is
// either reset for the child by glibc (malloc's arenas, the dynamic loader's lock, for the image plugins
// that the child loads) or used by this thread alone (the image plugin loader). The clock converts no
// image larger than its window, so Qt's image conversion threads, which a child would wait for in vain,
// are not running in it. Whatever else might stop a child, the clock's deadline turns into a refusal.

namespace {

constexpr quint32 answerMagic = 0x51565031;
// The colour profile that Qt keeps of a picture; a PNG may carry up to 16 MB, a screen's is a few KB.
constexpr qint64 largestProfile = 4 << 20;
constexpr qint64 largestReason = 1024;
// The widest pixel that Qt has: four 32-bit floats.
constexpr qint64 largestPixelBytes = 16;
// Where the clock's own address space cannot be read, it is taken to be this, several times what it is.
constexpr qint64 assumedAddressSpace = qint64(512) << 20;

// How a child that could not finish its decode ends.
constexpr int outOfMemory = 3;
constexpr int brokeOff = 4;

enum class Answer : qint32
{
    Picture,
    Refused
};

// The fixed part of the child's answer. The colour table, the colour profile, the pixels and the
// reason follow, in that order, each as long as the header says.
struct Header
{
    quint32 magic = answerMagic;
    Answer answer = Answer::Refused;
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = QImage::Format_Invalid;
    qint64 bytesPerLine = 0;
    qint32 colourCount = 0;
    // A colour space that Qt names is sent by its names, exactly; any other as its profile.
    qint32 primaries = 0;
    qint32 transferFunction = 0;
    float gamma = 0;
    qint32 profileSize = 0;
    qint32 reasonSize = 0;
};

qint64 addressSpaceInUse()
{
    // The first field of statm is the size of the address space, in pages.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[64] = {};
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return length > 0 ? qint64(std::strtoll(text, nullptr, 10)) * ::sysconf(_SC_PAGESIZE) : -1;
}

void closeAllBut(int first, int second)
{
    const auto [low, high] = std::minmax(first, second);
    const auto closeRange = [](int from, int to) {
        if (from <= to && ::close_range(unsigned(from), unsigned(to), 0) != 0) {
            for (int fd = from; fd <= std::min(to, 65535); ++fd)
                ::close(fd);
        }
    };
    closeRange(STDERR_FILENO + 1, low - 1);
    closeRange(low + 1, high - 1);
    closeRange(high + 1, ~0U >> 1);
}

QByteArray answerFor(bool decoded, const QImage &image, const QString &reason)
{
    Header header;
    QByteArray profile;
    QByteArray reasonText;
    if (decoded) {
        header.answer = Answer::Picture;
        header.width = image.width();
        header.height = image.height();
        header.format = image.format();
        header.bytesPerLine = image.bytesPerLine();
        header.colourCount = qint32(image.colorCount());
        const QColorSpace space = image.colorSpace();
        if (space.isValid() && space.primaries() != QColorSpace::Primaries::Custom &&
            space.transferFunction() != QColorSpace::TransferFunction::Custom) {
            header.primaries = qint32(space.primaries());
            header.transferFunction = qint32(space.transferFunction());
            header.gamma = space.gamma();
        } else if (space.isValid()) {
            profile = space.iccProfile();
        }
        header.profileSize = qint32(std::min<qint64>(profile.size(), largestProfile + 1));
    } else {
        reasonText = reason.toUtf8().left(largestReason);
        header.reasonSize = qint32(reasonText.size());
    }
    QByteArray answer(reinterpret_cast<const char *>(&header), sizeof header);
    if (decoded) {
        const QList<QRgb> colours = image.colorTable();
        answer.append(reinterpret_cast<const char *>(colours.constData()),
                      colours.size() * qsizetype(sizeof(QRgb)));
        answer.append(profile.left(header.profileSize));
        answer.append(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    }
    return answer + reasonText;
}

void writeWarning(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const QByteArray line = message.toLocal8Bit() + '\n';
    [[maybe_unused]] const bool written = writeAll(STDERR_FILENO, line.constData(), line.size());
}

[[noreturn]] void runChild(const std::function<bool(QImage &, QString *)> &decode, int answerFd,
                           int keptDescriptor, qint64 addressSpace, const DecodeBounds &bounds)
{
    // Should the clock end first, the child ends with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    closeAllBut(answerFd, keptDescriptor);
    const auto limit = [](int resource, rlim_t soft, rlim_t hard) {
        const rlimit value{soft, hard};
        ::setrlimit(resource, &value);
    };
    limit(RLIMIT_AS, rlim_t(addressSpace + bounds.addressSpaceBytes),
          rlim_t(addressSpace + bounds.addressSpaceBytes));
    // At the soft limit the kernel sends SIGXCPU, at the hard one SIGKILL.
    limit(RLIMIT_CPU, rlim_t(bounds.processorSeconds), rlim_t(bounds.processorSeconds + 1));
    // A crash leaves no core file behind. The file size stays unlimited: the decoders' warnings go to the
    // standard error, which may be a log file.
    limit(RLIMIT_CORE, 0, 0);
    // Its own deadline too, should the clock stop watching: SIGALRM ends it.
    const itimerval deadline{{0, 0}, {bounds.wallMilliseconds / 1000 + 1, 0}};
    ::setitimer(ITIMER_REAL, &deadline, nullptr);

    // Another thread of the clock may have held Qt's own logging lock when it forked, and in the child
    // nothing would ever release it: a decoder's warning goes straight to the standard error instead.
    qInstallMessageHandler(writeWarning);

    QImage image;
    QString reason;
    bool decoded = false;
    // Unwinding further would run on as a copy of the clock.
    try {
        decoded = decode(image, &reason) && !image.isNull();
    } catch (const std::bad_alloc &) {
        ::_exit(outOfMemory);
    } catch (...) {
        ::_exit(brokeOff);
    }
    if (!decoded && reason.isEmpty())
        reason = u"The picture is empty."_s;
    const QByteArray answer = answerFor(decoded, image, reason);
    // No destructor of the clock's and no handler registered with atexit may run in the copy.
    ::_exit(writeAll(answerFd, answer.constData(), answer.size()) ? 0 : 1);
}

qint64 monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Reads the answer until the child closes its end, the answer grows beyond largest or the deadline
// passes. Returns false on the deadline.
bool readAnswer(int fd, qint64 largest, qint64 deadlineMs, QByteArray &answer)
{
    char buffer[64 * 1024];
    for (;;) {
        const qint64 left = deadlineMs - monotonicMs();
        if (left <= 0)
            return false;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0 ? false : true;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return true;
        answer.append(buffer, got);
        if (answer.size() > largest)
            return true;
    }
}

int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

QString stopReason(int status, bool timedOut, const DecodeBounds &bounds)
{
    if (timedOut)
        return u"Reading the picture took longer than %1 ms."_s.arg(bounds.wallMilliseconds);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return u"Reading the picture took more than %1 s of processor time."_s.arg(bounds.processorSeconds);
    if (WIFSIGNALED(status))
        return u"The picture's decoder failed (%1); it may have run out of its %2 MB of memory."_s
            .arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(status))))
            .arg(bounds.addressSpaceBytes >> 20);
    if (WIFEXITED(status) && WEXITSTATUS(status) == outOfMemory)
        return u"The picture's decoder ran out of its %1 MB of memory."_s.arg(bounds.addressSpaceBytes >> 20);
    if (WIFEXITED(status) && WEXITSTATUS(status) == brokeOff)
        return u"The picture's decoder broke off."_s;
    return u"The picture's decoder gave no answer."_s;
}

// The picture in a complete answer; false on anything that is not one.
bool readPictureAnswer(const QByteArray &answer, const QSize &largest, QImage &picture, QString *reason)
{
    Header header;
    if (answer.size() < qsizetype(sizeof header))
        return false;
    std::memcpy(&header, answer.constData(), sizeof header);
    qint64 offset = sizeof header;
    if (header.magic != answerMagic)
        return false;
    if (header.answer == Answer::Refused) {
        if (header.reasonSize < 0 || header.reasonSize > largestReason ||
            answer.size() != offset + header.reasonSize)
            return false;
        if (reason)
            *reason = QString::fromUtf8(answer.sliced(offset));
        return true;
    }
    if (header.answer != Answer::Picture || header.width <= 0 || header.height <= 0 ||
        header.width > largest.width() || header.height > largest.height() ||
        header.format <= QImage::Format_Invalid || header.format >= QImage::NImageFormats ||
        header.colourCount < 0 || header.colourCount > 256 || header.profileSize < 0 ||
        header.profileSize > largestProfile)
        return false;
    QImage image(header.width, header.height, QImage::Format(header.format));
    if (image.isNull() || image.bytesPerLine() != header.bytesPerLine)
        return false;
    const qint64 colourBytes = qint64(header.colourCount) * qint64(sizeof(QRgb));
    if (answer.size() != offset + colourBytes + header.profileSize + image.sizeInBytes())
        return false;
    if (header.colourCount > 0) {
        QList<QRgb> colours(header.colourCount);
        std::memcpy(colours.data(), answer.constData() + offset, size_t(colourBytes));
        image.setColorTable(colours);
    }
    offset += colourBytes;
    if (header.profileSize > 0)
        image.setColorSpace(QColorSpace::fromIccProfile(answer.sliced(offset, header.profileSize)));
    else if (header.primaries != 0)
        image.setColorSpace(QColorSpace(QColorSpace::Primaries(header.primaries),
                                        QColorSpace::TransferFunction(header.transferFunction),
                                        header.gamma));
    offset += header.profileSize;
    std::memcpy(image.bits(), answer.constData() + offset, size_t(image.sizeInBytes()));
    picture = std::move(image);
    return true;
}

} // namespace

bool decodeInChild(const std::function<bool(QImage &, QString *)> &decode, int keptDescriptor,
                   const QSize &largest, const DecodeBounds &bounds, QImage &picture, QString *errorString)
{
    int answerPipe[2] = {-1, -1};
    if (::pipe2(answerPipe, O_CLOEXEC) != 0)
        return fail(errorString, QString::fromLocal8Bit(std::strerror(errno)));
    qint64 addressSpace = addressSpaceInUse();
    if (addressSpace < 0) {
        addressSpace = assumedAddressSpace;
        qCInfo(lcPlatform,
               "The address space in use is unknown (no /proc/self/statm): a decoding child may take %lld MB "
               "in all.",
               (addressSpace + bounds.addressSpaceBytes) >> 20);
    }
    const qint64 deadlineMs = monotonicMs() + bounds.wallMilliseconds;

    const pid_t child = ::fork();
    if (child == 0)
        runChild(decode, answerPipe[1], keptDescriptor, addressSpace, bounds);
    const int forkError = errno;
    ::close(answerPipe[1]);
    if (child < 0) {
        ::close(answerPipe[0]);
        return fail(errorString, QString::fromLocal8Bit(std::strerror(forkError)));
    }

    const qint64 largestAnswer = qint64(sizeof(Header)) + 256 * qint64(sizeof(QRgb)) + largestProfile +
                                 largestReason +
                                 (qint64(largest.width()) * largestPixelBytes + 64) * largest.height();
    QByteArray answer;
    const bool answered = readAnswer(answerPipe[0], largestAnswer, deadlineMs, answer);
    ::close(answerPipe[0]);
    // A child that has answered is ending already; one that has not is stopped.
    ::kill(child, SIGKILL);
    const int status = waitFor(child);

    if (answer.size() > largestAnswer)
        return fail(errorString, u"The picture's decoder gave an answer larger than the picture shown."_s);
    QString reason;
    QImage image;
    if (!answered || !readPictureAnswer(answer, largest, image, &reason))
        return fail(errorString, stopReason(status, !answered, bounds));
    if (image.isNull())
        return fail(errorString, reason);
    picture = std::move(image);
    return true;
}
