/*
 * Checks that LocalZone tells the time of day, the date and the zone file that TZ calls for, and
 * that it signals when that file changes. TZ and the C library's idea of the zone belong to the
 * whole process, so init() and cleanup() save and restore them around each test row. A test sets
 * TZ first and makes its LocalZone afterwards, then attaches a spy before it touches the file. The
 * expected times are worked out from the zones in the system's zoneinfo folder, which has to be
 * installed.
 */
#include "time/localzone.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Each test gives the program a zone file of its own through TZ, as a user may, and changes it as the
// system does: a new file renamed over it, a rewrite in place, a link replaced by one to another zone.
class LocalZoneTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after every row of every test.
    void init();
    void cleanup();
    void shouldShowANewZoneAsSoonAsItsFileChanges_data();
    void shouldShowANewZoneAsSoonAsItsFileChanges();
    void shouldIgnoreOtherFilesOfTheFolder();
    void shouldTellTheTimeOfDay_data();
    void shouldTellTheTimeOfDay();
    void shouldTellTheDate_data();
    void shouldTellTheDate();
    void shouldTellTheZoneFile_data();
    void shouldTellTheZoneFile();

private:
    QByteArray m_tz;
    // Kept apart from the value because an empty TZ means UTC, while an unset one means the
    // system's own zone.
    bool m_hadTz = false;
};

namespace {

const QString zoneinfo = u"/usr/share/zoneinfo/"_s;
// 2026-12-29 12:00:00 UTC.
constexpr qint64 noon = 1'798'545'600'000;

// Leaves a new file at the target, not the old one with other contents.
bool copy(const QString &zone, const QString &to)
{
    // QFile::copy() does not overwrite, so an earlier file has to go first. Its result does not
    // matter, as there may be none.
    QFile::remove(to);
    return QFile::copy(zoneinfo + zone, to);
}

// Changing the environment is not enough: tzset() makes the C library take up the new value, which
// not every time function does by itself.
void useTz(const QByteArray &tz)
{
    qputenv("TZ", tz);
    tzset();
}

} // namespace

void LocalZoneTest::init()
{
    m_hadTz = qEnvironmentVariableIsSet("TZ");
    m_tz = qgetenv("TZ");
}

// Runs after a failed test too, so the next one does not inherit a TZ that points into a deleted
// folder.
void LocalZoneTest::cleanup()
{
    if (m_hadTz)
        qputenv("TZ", m_tz);
    else
        qunsetenv("TZ");
    // Brings the C library back in step with the restored environment.
    tzset();
}

void LocalZoneTest::shouldShowANewZoneAsSoonAsItsFileChanges_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a new file renamed over it") << u"rename"_s;
    // Within one second, a modification time in whole seconds cannot tell the new contents from
    // the old.
    QTest::newRow("rewritten in place, in the same second") << u"rewrite"_s;
    QTest::newRow("a link replaced by one to another zone") << u"relink"_s;
}

void LocalZoneTest::shouldShowANewZoneAsSoonAsItsFileChanges()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString zone = dir.filePath(u"zone"_s);
    // In the same folder as the zone, so that the rename stays on one file system and replaces the
    // file in a single step.
    const QString staged = dir.filePath(u"zone.new"_s);
    if (how == u"relink")
        QVERIFY(QFile::link(zoneinfo + u"Asia/Tokyo"_s, zone));
    else
        QVERIFY(copy(u"Asia/Tokyo"_s, zone));
    // The colon marks what follows as the name of a file and not as a rule.
    useTz(":" + QFile::encodeName(zone));
    LocalZone local(nullptr);
    // Tokyo is nine hours ahead of UTC. This also shows that the first zone was really in use
    // before the change.
    QCOMPARE(LocalZone::timeOf(noon), QTime(21, 0));
    QSignalSpy changed(&local, &LocalZone::changed);

    if (how == u"rename") {
        QVERIFY(copy(u"America/New_York"_s, staged));
        // QFile::rename() refuses a target that exists; the system's rename() replaces it.
        QVERIFY(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(zone).constData()) == 0);
    } else if (how == u"rewrite") {
        // The file is closed at the end of this block, which writes out what is still buffered
        // before the wait begins.
        QFile file(zone);
        QFile newYork(zoneinfo + u"America/New_York"_s);
        // Truncating keeps the same file and empties it first, so for a moment the zone file holds
        // no zone.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && newYork.open(QIODevice::ReadOnly));
        QVERIFY(file.write(newYork.readAll()) > 0);
    } else {
        QVERIFY(QFile::link(zoneinfo + u"America/New_York"_s, staged));
        // Replaces the link itself; the Tokyo file that it points to is left alone.
        QVERIFY(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(zone).constData()) == 0);
    }
    QVERIFY(changed.wait(10'000));
    // New York is five hours behind UTC in December.
    QCOMPARE(LocalZone::timeOf(noon), QTime(7, 0));
}

// A folder such as /etc changes often; only the zone's own file counts.
void LocalZoneTest::shouldIgnoreOtherFilesOfTheFolder()
{
    QTemporaryDir dir;
    const QString zone = dir.filePath(u"zone"_s);
    QVERIFY(copy(u"Asia/Tokyo"_s, zone));
    useTz(":" + QFile::encodeName(zone));
    LocalZone local(nullptr);
    QSignalSpy changed(&local, &LocalZone::changed);
    // The name starts with that of the zone, so a comparison of beginnings would wrongly match it.
    QVERIFY(copy(u"America/New_York"_s, dir.filePath(u"zone2"_s)));
    QVERIFY(copy(u"America/New_York"_s, dir.filePath(u"zone.new"_s)));
    QVERIFY(QFile::rename(dir.filePath(u"zone.new"_s), dir.filePath(u"other"_s)));
    // Then the zone itself, whose events come after the others'.
    QVERIFY(copy(u"Europe/Berlin"_s, dir.filePath(u"zone.new"_s)));
    QVERIFY(::rename(QFile::encodeName(dir.filePath(u"zone.new"_s)).constData(),
                     QFile::encodeName(zone).constData()) == 0);
    QVERIFY(changed.wait(10'000));
    // All these changes of the folder may give one signal only, the zone's own.
    QCOMPARE(changed.size(), 1);
    // Berlin is one hour ahead in December. A third zone is used so that neither Tokyo's 21:00 nor
    // New York's 07:00 can pass for the new time.
    QCOMPARE(LocalZone::timeOf(noon), QTime(13, 0));
}

void LocalZoneTest::shouldTellTheTimeOfDay_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QTime>("time");
    constexpr qint64 summer = 1'774'746'000'000; // 2026-03-29 01:00 UTC
    constexpr qint64 winter = 1'792'890'000'000; // 2026-10-25 01:00 UTC
    QTest::newRow("the last moment before summer time")
        << QByteArray(":Europe/Berlin") << summer - 1 << QTime(1, 59, 59, 999);
    QTest::newRow("the first moment of summer time") << QByteArray(":Europe/Berlin") << summer << QTime(3, 0);
    QTest::newRow("the last moment of summer time")
        << QByteArray(":Europe/Berlin") << winter - 1 << QTime(2, 59, 59, 999);
    // The clock goes back from 03:00 to 02:00, so 02:00 comes twice; this is the second, one
    // millisecond after 02:59:59.999.
    QTest::newRow("the hour again in winter time") << QByteArray(":Europe/Berlin") << winter << QTime(2, 0);
    // The same change as Berlin's, but from the text alone: the last Sundays of March and October,
    // with no zone file to read.
    QTest::newRow("a rule spelt out") << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << summer << QTime(3, 0);
    // Needs rounding down: -1 ms is second -1 with 999 ms, whereas plain division gives second 0
    // and a remainder of -1.
    QTest::newRow("the last millisecond before 1970")
        << QByteArray(":UTC") << qint64(-1) << QTime(23, 59, 59, 999);
    // 2016-12-31 23:59:60 in a zone that counts leap seconds.
    QTest::newRow("a leap second") << QByteArray(":right/UTC") << qint64(1'483'228'826'500)
                                   << QTime(23, 59, 59, 500);
}

void LocalZoneTest::shouldTellTheTimeOfDay()
{
    QFETCH(QByteArray, tz);
    QFETCH(qint64, msecs);
    QFETCH(QTime, time);
    useTz(tz);
    // QTime has no second 60, so the leap second is expected as second 59, with its 500 ms kept.
    QCOMPARE(LocalZone::timeOf(msecs), time);
}

// Around midnight, where the date depends on the zone; Qt's own local time gives the same.
void LocalZoneTest::shouldTellTheDate_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QDate>("date");
    constexpr qint64 midnight = 1'797'897'600'000; // 2026-12-22 00:00 UTC
    QTest::newRow("the first moment of the day in UTC")
        << QByteArray(":UTC") << midnight << QDate(2026, 12, 22);
    QTest::newRow("the last moment of the day before in UTC")
        << QByteArray(":UTC") << midnight - 1 << QDate(2026, 12, 21);
    QTest::newRow("already the next day east")
        << QByteArray(":Asia/Tokyo") << midnight - 1 << QDate(2026, 12, 22);
    // 04:00 UTC is 23:00 in New York, still on the 21st.
    QTest::newRow("still the day before west")
        << QByteArray(":America/New_York") << midnight + 4 * 3600'000 << QDate(2026, 12, 21);
    // 10:30 UTC on 31 December is half past midnight there, 14 hours ahead.
    QTest::newRow("a new year east of the date line")
        << QByteArray(":Pacific/Kiritimati") << qint64(1'798'713'000'000) << QDate(2027, 1, 1);
    QTest::newRow("before 1970") << QByteArray(":UTC") << qint64(-1) << QDate(1969, 12, 31);
}

void LocalZoneTest::shouldTellTheDate()
{
    QFETCH(QByteArray, tz);
    QFETCH(qint64, msecs);
    QFETCH(QDate, date);
    useTz(tz);
    QCOMPARE(LocalZone::dateOf(msecs), date);
    QCOMPARE(LocalZone::dateOf(msecs), QDateTime::fromMSecsSinceEpoch(msecs).date());
}

void LocalZoneTest::shouldTellTheZoneFile_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QString>("file");
    // A null array means that TZ is unset; the empty one in the last row is not null and means
    // that TZ is set to nothing.
    QTest::newRow("unset") << QByteArray() << u"/etc/localtime"_s;
    // The test does not create this file: only its name is asked for.
    QTest::newRow("a path") << QByteArray(":/tmp/zone") << u"/tmp/zone"_s;
    QTest::newRow("a path without the colon") << QByteArray("/tmp/zone") << u"/tmp/zone"_s;
    QTest::newRow("a zone's name") << QByteArray("Europe/Berlin") << zoneinfo + u"Europe/Berlin"_s;
    QTest::newRow("a zone's name after a colon") << QByteArray(":Asia/Tokyo") << zoneinfo + u"Asia/Tokyo"_s;
    // A rule has no file behind it, so the answer is an empty string.
    QTest::newRow("a rule spelt out") << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << QString();
    QTest::newRow("empty, which is UTC") << QByteArray("") << QString();
}

void LocalZoneTest::shouldTellTheZoneFile()
{
    QFETCH(QByteArray, tz);
    QFETCH(QString, file);
    if (tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", tz);
    // The test sets the environment without calling tzset(), since only the name of the file is
    // compared and no time is converted.
    QCOMPARE(LocalZone::zoneFile(), file);
}

// The core application made here provides the event loop in which the spies wait.
QTEST_GUILESS_MAIN(LocalZoneTest)
#include "localzonetest.moc"
