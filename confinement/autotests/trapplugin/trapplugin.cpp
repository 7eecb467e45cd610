// An image plugin for the tests only, never installed: a decoder with a hole, as a crafted picture would
// make of one. A picture of its format is a list of what to try while decoding, one line each:
//     QVTRAP
//     write PATH          create and write a file
//     read PATH           open a file and read it
//     connect PATH        connect to a Unix socket
//     run PATH ARGUMENT   start a program
//     thread              start a thread
//     claim WORDS         answer as the decoder process would, with WORDS as its reason, and end
//     forge NUMBER        answer as a child stopped at system call NUMBER would, and end normally
//     refuse WORDS        refuse as a child that could not be confined would, with WORDS, and end
//     signal PID          end another process
//     crash               dereference a null pointer
//     sleep MS            wait, for a test that looks at the decoding process
//     say COUNT WORDS     write WORDS and a line break to standard error, COUNT times
// What it could do, it did; the picture it then gives is a red square, so a test sees that it got
// through.

#include "pictures/pictureanswer.h"

#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray signature = "QVTRAP\n";

void tryOne(const QList<QByteArray> &words)
{
    const QByteArray &what = words.value(0);
    const QByteArray argument = words.value(1);
    if (what == "write") {
        const int fd = ::open(argument.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, "got out\n", 8);
            ::close(fd);
        }
    } else if (what == "read") {
        const int fd = ::open(argument.constData(), O_RDONLY | O_CLOEXEC);
        char buffer[64];
        if (fd >= 0 && ::read(fd, buffer, sizeof buffer) >= 0)
            ::close(fd);
    } else if (what == "connect") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, argument.constData(), sizeof address.sun_path);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            [[maybe_unused]]
            const ssize_t written = ::write(fd, "got out\n", 8);
    } else if (what == "run") {
        const QByteArray second = words.value(2);
        const pid_t child = ::fork();
        if (child == 0) {
            char *const arguments[] = {const_cast<char *>(argument.constData()),
                                       const_cast<char *>(second.constData()), nullptr};
            ::execv(argument.constData(), arguments);
            ::_exit(127);
        }
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    } else if (what == "thread") {
        pthread_t thread;
        if (::pthread_create(
                &thread, nullptr, [](void *) -> void * { return nullptr; }, nullptr) == 0)
            ::pthread_join(thread, nullptr);
    } else if (what == "claim" || what == "forge" || what == "refuse") {
        const QString rest = QString::fromUtf8(words.mid(1).join(' '));
        const QByteArray answer =
            what == "claim" ? PictureAnswer::refusal(rest)
                            : PictureAnswer::childRefusal(PictureAnswer::Refused::NotConfined, rest);
        // The answer's pipe is the one descriptor that the child may only write, beside its standard error.
        for (int fd = STDERR_FILENO + 1; fd < 64; ++fd) {
            struct stat status = {};
            if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) &&
                (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
                if (what == "forge")
                    PictureAnswer::writeForbiddenCall(fd, argument.toInt());
                else [[maybe_unused]]
                    const ssize_t written = ::write(fd, answer.constData(), size_t(answer.size()));
            }
        }
        ::_exit(0);
    } else if (what == "signal") {
        ::kill(pid_t(argument.toInt()), SIGTERM);
    } else if (what == "crash") {
        volatile int *nothing = nullptr;
        *nothing = 1;
    } else if (what == "say") {
        const QByteArray line = words.mid(2).join(' ') + '\n';
        for (int time = 0; time < argument.toInt(); ++time)
            [[maybe_unused]] const ssize_t written =
                ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    } else if (what == "sleep") {
        const timespec wait{argument.toInt() / 1000, (argument.toInt() % 1000) * 1'000'000L};
        ::nanosleep(&wait, nullptr);
    }
}

class TrapHandler : public QImageIOHandler
{
public:
    bool canRead() const override { return device() && device()->peek(signature.size()) == signature; }
    bool read(QImage *image) override
    {
        const QList<QByteArray> lines = device()->readAll().split('\n');
        for (const QByteArray &line : lines)
            tryOne(line.simplified().split(' '));
        *image = QImage(10, 10, QImage::Format_RGB32);
        image->fill(Qt::red);
        return true;
    }
};

} // namespace

class TrapPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "trapplugin.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override
    {
        if (format == "quorvanetrap")
            return CanRead;
        return device && device->isReadable() && device->peek(signature.size()) == signature ? CanRead
                                                                                             : Capabilities();
    }
    QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override
    {
        auto *handler = new TrapHandler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

#include "trapplugin.moc"
