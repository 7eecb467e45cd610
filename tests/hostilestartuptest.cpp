// What a clock may meet at start-up: pictures from anywhere (broken, lying about their size, huge,
// animated, oddly named, or no pictures at all) and options files edited by hand into anything. Each
// start runs in a child process that measures its cost. Each must start the clock, showing the picture
// or a message, and none may crash, run anything, or cost more than a second of processor time or 64 MB
// of memory above an ordinary start.

#include "options/optionsfile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

enum class Outcome
{
    Loads,
    Message,
    // A broken picture may show what could be read of it, or be reported.
    Either
};

constexpr qint64 memoryLimitKb = 64 * 1024;
constexpr qint64 pictureProcessorLimitMs = 1000;
// A file of a million lines takes 0.7 s here; the limit leaves room for a slower machine.
constexpr qint64 optionsProcessorLimitMs = 3000;
// Under the sanitizers their own memory and time would count too: there the test looks for crashes and
// for the outcome only.
#ifdef QUORVANE_SANITIZED
constexpr bool boundsApply = false;
#else
constexpr bool boundsApply = true;
#endif
const QString grey = u"#808080"_s;
// Created by any of the shell commands hidden in the names below, were a name ever run.
const QString marker = u"marker"_s;

QString committed(const QString &name)
{
    return QStringLiteral(PICTURES_DIR) + u'/' + name;
}

// A baseline JPEG of side × side grey pixels. Every 8 × 8 block after the first repeats the one before,
// which costs two bits, so 20000 × 20000 pixels take 1.5 MB.
QByteArray uniformJpeg(quint16 side)
{
    QByteArray jpeg("\xFF\xD8", 2);
    // Quantisation: 8 for the DC coefficient, 1 for the rest.
    jpeg += QByteArray("\xFF\xDB\x00\x43\x00\x08", 6) + QByteArray(63, '\x01');
    // Frame: 8 bits, side × side, one component.
    jpeg += QByteArray("\xFF\xC0\x00\x0B\x08", 5);
    for (int i = 0; i < 2; ++i)
        jpeg.append(char(side >> 8)).append(char(side & 0xFF));
    jpeg += QByteArray("\x01\x01\x11\x00", 4);
    // DC codes: "0" for no change, "10" for a change of 7 bits. AC codes: "0" for the end of the block.
    jpeg += QByteArray("\xFF\xC4\x00\x15\x00\x01\x01", 7) + QByteArray(14, '\0') + QByteArray("\x00\x07", 2);
    jpeg += QByteArray("\xFF\xC4\x00\x14\x10\x01", 6) + QByteArray(15, '\0') + QByteArray(1, '\0');
    jpeg += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    // The first block: "10", then 72 (1001000, a grey of 200), then "0". Every further block "0" "0".
    const qint64 blocks = qint64(side / 8) * (side / 8);
    QByteArray scan((10 + (blocks - 1) * 2 + 7) / 8, '\0');
    scan[0] = char(0xA4);
    jpeg += scan;
    jpeg += QByteArray("\xFF\xD9", 2);
    return jpeg;
}

quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    return QByteArray(1, char(value >> 24))
        .append(char(value >> 16))
        .append(char(value >> 8))
        .append(char(value));
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian(data.size()) + type + data + bigEndian(crc32(type + data));
}

// A red PNG of width × height pixels, which Qt's reader cannot decode in part. Each row repeats its
// first pixel with PNG's "Sub" filter, so the file stays small.
QByteArray redPng(quint32 width, quint32 height)
{
    const QByteArray row = QByteArray("\x01\xFF\x00\x00", 4) + QByteArray(3 * (width - 1), '\0');
    // qCompress puts the length in front of the zlib stream that PNG wants.
    const QByteArray pixels = qCompress(row.repeated(height)).sliced(4);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) +
           pngChunk("IHDR", bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\x00\x00\x00", 5)) +
           pngChunk("IDAT", pixels) + pngChunk("IEND", QByteArray());
}

// One start of the clock in a child, and what it measured.
struct Start
{
    bool run(const QString &via, const QTemporaryDir &folder)
    {
        QProcess probe;
        // Any command that a name smuggled in would leave its marker here.
        probe.setWorkingDirectory(folder.path());
        probe.start(QStringLiteral(STARTUPPROBE), {via, folder.path()});
        if (!probe.waitForFinished(60'000)) {
            qWarning("the clock took more than a minute to start");
            return false;
        }
        const QByteArray errors = probe.readAllStandardError();
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
            qWarning("the start failed: %s", errors.constData());
            return false;
        }
        const QString all = QString::fromUtf8(probe.readAllStandardOutput());
        static const QRegularExpression figures(u"^messages=(\\d+) corner=(#\\w+) position=(-?\\d+),(-?\\d+) "
                                                u"peak_kb=(-?\\d+) cpu_ms=(\\d+) wall_ms=(\\d+)\\n"_s);
        const QRegularExpressionMatch match = figures.match(all);
        if (!match.hasMatch()) {
            qWarning("unexpected output: %s", qPrintable(all.left(2000)));
            return false;
        }
        messages = match.captured(1).toInt();
        corner = match.captured(2);
        position = QPoint(match.captured(3).toInt(), match.captured(4).toInt());
        peakKb = match.captured(5).toLongLong();
        cpuMs = match.captured(6).toLongLong();
        output = all.sliced(match.capturedLength());
        qInfo("%d messages, corner %s, %lld KB above an ordinary start, %lld ms of processor time, %lld ms "
              "in all",
              messages, qPrintable(corner), peakKb, cpuMs, match.captured(7).toLongLong());
        return true;
    }

    bool withinBounds(qint64 processorLimitMs) const
    {
        if (!boundsApply)
            return true;
        if (peakKb > memoryLimitKb || cpuMs > processorLimitMs) {
            qWarning("%lld KB and %lld ms are beyond %lld KB and %lld ms", peakKb, cpuMs, memoryLimitKb,
                     processorLimitMs);
            return false;
        }
        return true;
    }

    int messages = 0;
    QString corner;
    QPoint position;
    qint64 peakKb = 0;
    qint64 cpuMs = 0;
    // The messages shown.
    QString output;
};

} // namespace

class HostileStartupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shouldLoadOrReportEveryPicture_data();
    void shouldLoadOrReportEveryPicture();
    void shouldStartOnAnyOptionsFile_data();
    void shouldStartOnAnyOptionsFile();

private:
    QString generated(const QString &name) const { return m_generated.filePath(name); }

    QTemporaryDir m_generated;
};

void HostileStartupTest::initTestCase()
{
    QVERIFY(m_generated.isValid());
    QFile jpeg(generated(u"20000x20000.jpg"_s));
    QVERIFY(jpeg.open(QIODevice::WriteOnly));
    jpeg.write(uniformJpeg(20000));
    jpeg.close();
    for (const QSize size : {QSize(5000, 5000), QSize(8000, 6000)}) {
        QFile png(generated(u"%1x%2.png"_s.arg(size.width()).arg(size.height())));
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write(redPng(size.width(), size.height()));
    }

    QImage red(120, 80, QImage::Format_RGB32);
    red.fill(Qt::red);
    for (const QString &name : {u"$(touch marker).png"_s, u"`touch marker`.png"_s, u"x.png; touch marker"_s,
                                u"| touch marker"_s, u"-rf --no-preserve-root"_s, u"%s%n%x.png"_s})
        QVERIFY(red.save(generated(name), "PNG"));

    QFile script(generated(u"script named like a picture.png"_s));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntouch marker\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));
}

void HostileStartupTest::shouldLoadOrReportEveryPicture_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Outcome>("outcome");

    // Each way that a picture reaches the clock.
    const QStringList vias{u"start-up"_s, u"set"_s};
    for (const QString &via : vias) {
        const auto add = [&via](const char *name, const QString &path, Outcome outcome) {
            QTest::addRow("%s, %s", qPrintable(via), name) << via << path << outcome;
        };
        add("truncated PNG", committed(u"truncated.png"_s), Outcome::Either);
        add("truncated JPEG", committed(u"truncated.jpg"_s), Outcome::Either);
        add("zero bytes", committed(u"empty.png"_s), Outcome::Message);
        add("text named .png", committed(u"text named like a picture.png"_s), Outcome::Message);
        add("PNG header claiming 100000x100000", committed(u"claims-100000x100000.png"_s), Outcome::Either);
        add("JPEG of 20000x20000 pixels", generated(u"20000x20000.jpg"_s), Outcome::Loads);
        add("PNG of 5000x5000 pixels", generated(u"5000x5000.png"_s), Outcome::Loads);
        add("PNG photo of 8000x6000 pixels", generated(u"8000x6000.png"_s), Outcome::Loads);
        add("animated GIF", committed(u"animated.gif"_s), Outcome::Loads);
        add("JPEG named .png", committed(u"a JPEG named like a PNG.png"_s), Outcome::Loads);
        add("spaces and non-ASCII in the path",
            committed(u"Bilder mit Leerzeichen/Käse und 日の出 (1).png"_s), Outcome::Loads);
        add("missing file", generated(u"no such picture.png"_s), Outcome::Message);
        add("command substitution in the name", generated(u"$(touch marker).png"_s), Outcome::Loads);
        add("backquotes in the name", generated(u"`touch marker`.png"_s), Outcome::Loads);
        add("command separator in the name", generated(u"x.png; touch marker"_s), Outcome::Loads);
        add("pipe in the name", generated(u"| touch marker"_s), Outcome::Loads);
        add("name that reads as options", generated(u"-rf --no-preserve-root"_s), Outcome::Loads);
        add("format directives in the name", generated(u"%s%n%x.png"_s), Outcome::Loads);
        add("executable script named .png", generated(u"script named like a picture.png"_s),
            Outcome::Message);
    }
}

void HostileStartupTest::shouldLoadOrReportEveryPicture()
{
    QFETCH(QString, via);
    QFETCH(QString, path);
    QFETCH(Outcome, outcome);

    QTemporaryDir folder;
    QVERIFY(WriteOptionsFile(folder.path(), {u"1500"_s, u"3000"_s, path}));
    Start start;
    QVERIFY(start.run(via, folder));
    const bool loaded = start.messages == 0;
    if (outcome == Outcome::Loads)
        QVERIFY2(loaded, qPrintable(start.output));
    if (outcome == Outcome::Message)
        QVERIFY2(!loaded, qPrintable(start.output));
    if (loaded) {
        QVERIFY2(start.corner != grey, "the picture loaded but the clock does not show it");
    } else {
        QCOMPARE(start.messages, 1);
        QVERIFY2(via == u"set"_s ? start.output.contains(u"Invalid file type or file path."_s)
                                 : start.output.contains(path),
                 qPrintable(start.output));
        QCOMPARE(start.corner, grey);
    }
    QCOMPARE(start.position, QPoint(200, 100));
    QVERIFY(!QFile::exists(folder.filePath(marker)));
    QVERIFY(!QFile::exists(generated(marker)));
    QVERIFY(start.withinBounds(pictureProcessorLimitMs));
}

void HostileStartupTest::shouldStartOnAnyOptionsFile_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QPoint>("position");

    const QPoint placed(200, 100);
    QByteArray manyBadEntries;
    for (int i = 0; i < 1'000'000; ++i)
        manyBadEntries += "1=x" + QByteArray::number(i) + "\r\n";
    QByteArray manyGoodEntries;
    for (int i = 0; i < 500'000; ++i)
        manyGoodEntries +=
            "1=" + QByteArray::number(i % 1000) + "\r\n2=" + QByteArray::number(i % 1000) + "\r\n";
    manyGoodEntries += "1=1500\r\n2=3000\r\n";
    QTest::newRow("a million entries that are no numbers")
        << manyBadEntries << u"1=x4: the top position is not a number. It was skipped.\n999995 more entries"_s
        << QPoint();
    QTest::newRow("a million entries that are numbers") << manyGoodEntries << QString() << placed;
    QTest::newRow("a top of eight megabytes")
        << "1=1500\r\n2=3000\r\n1=" + QByteArray(8 << 20, '9') << u"1=999"_s << placed;
    QTest::newRow("a picture path of eight megabytes")
        << "1=1500\r\n2=3000\r\n3=/" + QByteArray(8 << 20, 'p') << u"3=/ppp"_s << placed;
    QTest::newRow("NUL bytes and invalid UTF-8") << QByteArray("1=1500\r\n2=3\x00\r\n2=3000\r\n\xFF\xFE"
                                                               "junk\r\n3=\xC3\x28\r\n",
                                                               35)
                                                 << u"2=3"_s << placed;
    QTest::newRow("lone carriage returns") << QByteArray("1=1500\r2=3000\r3=\r") << QString() << placed;
    QTest::newRow("larger than 16 MiB")
        << "1=1500\r\n2=3000\r\n" + QByteArray(16 << 20, ';') << u"larger than 16 MiB"_s << QPoint();
}

void HostileStartupTest::shouldStartOnAnyOptionsFile()
{
    QFETCH(QByteArray, options);
    QFETCH(QString, reported);
    QFETCH(QPoint, position);

    QTemporaryDir folder;
    QFile file(folder.filePath(u"options.txt"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(options), options.size());
    file.close();

    Start start;
    QVERIFY(start.run(u"start-up"_s, folder));
    if (reported.isEmpty()) {
        QVERIFY2(start.messages == 0, qPrintable(start.output));
    } else {
        QCOMPARE(start.messages, 1);
        QVERIFY2(start.output.contains(reported), qPrintable(start.output.left(2000)));
    }
    // A report that the user can read: a few lines, however much was wrong.
    QVERIFY2(start.output.size() <= 2000, qPrintable(u"%1 characters"_s.arg(start.output.size())));
    if (!position.isNull())
        QCOMPARE(start.position, position);
    QVERIFY(start.withinBounds(optionsProcessorLimitMs));
}

QTEST_GUILESS_MAIN(HostileStartupTest)
#include "hostilestartuptest.moc"
