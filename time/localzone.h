#pragma once

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>

class QSocketNotifier;

// The local time zone: the time of day in it, from the rules that the C library holds in memory, and a
// watch on the file those rules come from (/etc/localtime, or the file that TZ names), so that a new
// zone is read again as soon as that file is replaced or rewritten, and never otherwise. timedated sets
// the zone by replacing /etc/localtime, so the watch sees that too. Without inotify the zone of the
// start stays.
class LocalZone : public QObject
{
    Q_OBJECT

public:
    explicit LocalZone(QObject *parent);
    ~LocalZone() override;

    // The time of day in the local zone at this moment; it looks at no file.
    static QTime timeOf(qint64 msecsSinceEpoch);
    // The date in the local zone at this moment; it looks at no file either.
    static QDate dateOf(qint64 msecsSinceEpoch);

    // The file that the zone's rules come from, where TZ names one or is unset: in TZ's form, or
    // /etc/localtime. Empty for a rule that TZ spells out (UTC0, CET-1CEST) or for UTC.
    static QString zoneFile();

Q_SIGNALS:
    // The zone's file changed, and its rules have been read again.
    void changed();

private:
    void watch();
    void read();

    struct Watch
    {
        int descriptor;
        QByteArray name;
    };
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QList<Watch> m_watches;
};
