#include "localzone.h"

#include "base/logging.h"
#include "time/tickschedule.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A replacement (a rename over it, a new link) or a rewrite of a file in the watched folder.
constexpr std::uint32_t changes = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;

// glibc reads the file that TZ names again only when TZ's text differs from the one it read last, and
// /etc/localtime only when its inode or its mtime (in whole seconds) differs: a TZ of another text that
// names no file (":" is UTC) in between makes both read afresh.
void readZoneAgain()
{
    const bool named = qEnvironmentVariableIsSet("TZ");
    const QByteArray tz = qgetenv("TZ");
    qputenv("TZ", ":");
    tzset();
    if (named)
        qputenv("TZ", tz);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace

LocalZone::LocalZone(QObject *parent)
    : QObject(parent)
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qCInfo(lcPlatform, "No inotify (%s): a new time zone shows after the program starts again.",
               strerror(errno));
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalZone::read);
    watch();
}

LocalZone::~LocalZone()
{
    if (m_fd >= 0)
        close(m_fd);
}

QTime LocalZone::timeOf(qint64 msecsSinceEpoch)
{
    const qint64 second = TickSchedule::secondOf(msecsSinceEpoch);
    const time_t t = second;
    tm local{};
    // localtime_r, unlike localtime and Qt's own conversions, does not call tzset, which looks at the
    // zone's file each time.
    if (!localtime_r(&t, &local))
        return {};
    // A leap second shows as the second before it.
    return QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                 int(msecsSinceEpoch - second * 1000));
}

QDate LocalZone::dateOf(qint64 msecsSinceEpoch)
{
    const time_t t = TickSchedule::secondOf(msecsSinceEpoch);
    tm local{};
    if (!localtime_r(&t, &local))
        return {};
    return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

QString LocalZone::zoneFile()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        return u"/etc/localtime"_s;
    QString tz = qEnvironmentVariable("TZ");
    if (tz.startsWith(u':'))
        tz.remove(0, 1);
    if (tz.isEmpty())
        return {};
    if (QDir::isAbsolutePath(tz))
        return tz;
    const QString folder = qEnvironmentVariable("TZDIR", u"/usr/share/zoneinfo"_s);
    const QString file = folder + u'/' + tz;
    return QFileInfo(file).isFile() ? file : QString();
}

// The folder of the zone's file, for its replacement, and where that is a link (as /etc/localtime is),
// the folder of the file it names, for a new version of the zone itself.
void LocalZone::watch()
{
    for (const Watch &watch : std::as_const(m_watches))
        inotify_rm_watch(m_fd, watch.descriptor);
    m_watches.clear();
    const QString file = zoneFile();
    if (file.isEmpty())
        return;
    QList<QFileInfo> files{QFileInfo(file)};
    if (files.first().isSymLink())
        files << QFileInfo(files.first().canonicalFilePath());
    for (const QFileInfo &info : std::as_const(files)) {
        const int descriptor =
            inotify_add_watch(m_fd, QFile::encodeName(info.absolutePath()).constData(), changes | IN_ONLYDIR);
        if (descriptor < 0)
            qCInfo(lcPlatform, "Cannot watch %s for a new time zone (%s).", qPrintable(info.absolutePath()),
                   strerror(errno));
        else
            m_watches << Watch{descriptor, QFile::encodeName(info.fileName())};
    }
}

void LocalZone::read()
{
    alignas(inotify_event) std::array<char, 4096> buffer;
    bool changedHere = false;
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer.data(), buffer.size());
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
            const QByteArray name(event->len ? event->name : "");
            changedHere =
                changedHere || std::any_of(m_watches.cbegin(), m_watches.cend(), [&](const Watch &watch) {
                    return watch.descriptor == event->wd && watch.name == name;
                });
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (!changedHere)
        return;
    readZoneAgain();
    // A new link may name another zone's file.
    watch();
    Q_EMIT changed();
}
