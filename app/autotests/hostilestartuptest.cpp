// What a clock may meet at start-up: pictures from anywhere (broken, lying about their size, huge,
// animated, oddly named, or no pictures at all) and options files edited by hand into anything. Each
// start runs in a child process that measures its cost. Each must start the clock, showing the picture
// or a message, and none may crash, run anything, or cost more than a second of processor time or 64 MB
// of memory above an ordinary start. How long a start takes depends on the machine's load, so it is
// measured in bench/ (startup_picture), not here.

#include "imagereaders/readbounds.h"
#include "noisephotos.h"
#include "options/optionsfile.h"
#include "picturebombs.h"
#include "privileges.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace PictureBombs;

namespace {

// A start that loads its picture shows no message, and a refused picture shows exactly one;
// checkPicture() tells the two apart by that count alone.
enum class Outcome
{
    Loads,
    Message,
    // A broken picture may show what could be read of it, or be reported.
    Either
};

constexpr qint64 memoryLimitKb = 64 * 1024;
constexpr qint64 pictureProcessorLimitMs = 1000;
// A decoding child stops itself after 1 s of processor time (2 s at the latest) and 512 MB of address
// space beyond the clock's; with room for a slow machine.
constexpr qint64 childProcessorLimitMs = 2500;
constexpr qint64 childMemoryLimitKb = 600 * 1024;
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

// Pictures that lie in the source tree; those that initTestCase() makes are found through
// generated().
QString committed(const QString &name)
{
    return QStringLiteral(PICTURES_DIR) + u'/' + name;
}

// A baseline JPEG of side × side grey pixels. Every 8 × 8 block after the first repeats the one before,
// which costs two bits, so 20000 × 20000 pixels take 1.5 MB.
QByteArray uniformJpeg(quint16 side)
{
    // Lengths are passed with the byte strings throughout, because many hold zero bytes, at which
    // a plain literal would end.
    QByteArray jpeg("\xFF\xD8", 2);
    // Quantisation: 8 for the DC coefficient, 1 for the rest.
    jpeg += QByteArray("\xFF\xDB\x00\x43\x00\x08", 6) + QByteArray(63, '\x01');
    // Frame: 8 bits, side × side, one component.
    jpeg += QByteArray("\xFF\xC0\x00\x0B\x08", 5);
    // Height and then width, high byte first: 20000 is written as 4E 20, twice.
    for (int i = 0; i < 2; ++i)
        jpeg.append(char(side >> 8)).append(char(side & 0xFF));
    jpeg += QByteArray("\x01\x01\x11\x00", 4);
    // DC codes: "0" for no change, "10" for a change of 7 bits. AC codes: "0" for the end of the block.
    jpeg += QByteArray("\xFF\xC4\x00\x15\x00\x01\x01", 7) + QByteArray(14, '\0') + QByteArray("\x00\x07", 2);
    // One count and 15 zero counts for the 16 code lengths, then the single symbol, which is
    // itself zero. The two zero runs are therefore different fields.
    jpeg += QByteArray("\xFF\xC4\x00\x14\x10\x01", 6) + QByteArray(15, '\0') + QByteArray(1, '\0');
    jpeg += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    // The first block: "10", then 72 (1001000, a grey of 200), then "0". Every further block "0" "0".
    const qint64 blocks = qint64(side / 8) * (side / 8);
    // Bits rounded up to bytes. For a side of 20000 there are 2500 x 2500 = 6250000 blocks, and
    // (10 + 6249999 * 2 + 7) / 8 = 1562501 bytes. The side must be a multiple of 8, or the blocks
    // at the edge would be missing.
    QByteArray scan((10 + (blocks - 1) * 2 + 7) / 8, '\0');
    // The first block's ten bits are 10 1001000 0, of which the first eight, 10100100, are A4. All
    // bits after them are zero, which the zero fill already gives.
    scan[0] = char(0xA4);
    jpeg += scan;
    jpeg += QByteArray("\xFF\xD9", 2);
    return jpeg;
}

// A red PNG of width × height pixels, which Qt's reader cannot decode in part. Each row repeats its
// first pixel with PNG's "Sub" filter, so the file stays small.
QByteArray redPng(quint32 width, quint32 height)
{
    // The filter byte 1 and one red pixel, then zero differences. A row of 5000 pixels takes 1 + 3
    // + 14997 = 15001 bytes, nearly all zero, and every row is the same.
    const QByteArray row = QByteArray("\x01\xFF\x00\x00", 4) + QByteArray(3 * (width - 1), '\0');
    // qCompress puts the length in front of the zlib stream that PNG wants.
    const QByteArray pixels = qCompress(row.repeated(height)).sliced(4);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) +
           pngChunk("IHDR",
                    bigEndian32(width) + bigEndian32(height) + QByteArray("\x08\x02\x00\x00\x00", 5)) +
           pngChunk("IDAT", pixels) + pngChunk("IEND", QByteArray());
}

// One start of the clock in a child, and what it measured.
struct Start
{
    bool run(const QString &via, const QTemporaryDir &folder,
             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess probe;
        probe.setProcessEnvironment(environment);
        // Any command that a name smuggled in would leave its marker here.
        probe.setWorkingDirectory(folder.path());
        probe.start(program, {via, folder.path()});
        if (!probe.waitForFinished(60'000)) {
            qWarning("the clock took more than a minute to start and show the picture or a message");
            return false;
        }
        const QByteArray errors = probe.readAllStandardError();
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
            qWarning("the start failed: %s", errors.constData());
            return false;
        }
        const QString all = QString::fromUtf8(probe.readAllStandardOutput());
        static const QRegularExpression figures(u"^messages=(\\d+) corner=(#\\w+) position=(-?\\d+),(-?\\d+) "
                                                u"peak_kb=(-?\\d+) cpu_ms=(\\d+) "
                                                u"child_peak_kb=(\\d+) child_cpu_ms=(\\d+)\\n"_s);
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
        childPeakKb = match.captured(7).toLongLong();
        childCpuMs = match.captured(8).toLongLong();
        output = all.sliced(match.capturedLength());
        qInfo("%d messages, corner %s, %lld KB above an ordinary start, %lld ms of processor time; decoding "
              "children: %lld KB at most, %lld ms of processor time",
              messages, qPrintable(corner), peakKb, cpuMs, childPeakKb, childCpuMs);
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

    // The clock's own bounds, and those that its decoding children keep: at most what a reader may widen
    // them to for the largest photo (widestReadBounds()), which the child's own limits enforce.
    bool withinPictureBounds() const
    {
        if (!withinBounds(pictureProcessorLimitMs))
            return false;
        const ReadBounds budget = widestReadBounds();
        const ReadBounds usual;
        const qint64 cpuLimitMs =
            childProcessorLimitMs + (budget.processorSeconds - usual.processorSeconds) * 1000;
        const qint64 memoryLimitKb =
            childMemoryLimitKb + (budget.addressSpaceBytes - usual.addressSpaceBytes) / 1024;
        if (boundsApply && (childPeakKb > memoryLimitKb || childCpuMs > cpuLimitMs)) {
            qWarning("children %lld KB and %lld ms: beyond %lld KB and %lld ms", childPeakKb, childCpuMs,
                     memoryLimitKb, cpuLimitMs);
            return false;
        }
        return true;
    }

    // The clock's program: the probe, or a copy of it elsewhere.
    QString program = QStringLiteral(STARTUPPROBE);
    int messages = 0;
    QString corner;
    QPoint position;
    qint64 peakKb = 0;
    qint64 cpuMs = 0;
    qint64 childPeakKb = 0;
    qint64 childCpuMs = 0;
    // The messages shown.
    QString output;
};

// A picture of the test image plugin (confinement/autotests/trapplugin), which tries attempts as it
// decodes, stored as folder's trap.picture and named in its options.txt.
bool storeTrap(const QTemporaryDir &folder, const QByteArray &attempts)
{
    const QString picture = folder.filePath(u"trap.picture"_s);
    QFile trap(picture);
    return trap.open(QIODevice::WriteOnly) && trap.write("QVTRAP\n" + attempts + '\n') >= 0 && trap.flush() &&
           WriteOptionsFile(folder.path(), {u"1500"_s, u"3000"_s, picture});
}

// The environment of a clock whose decoder loads the test image plugin.
QProcessEnvironment withTrapPlugin()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_PLUGIN_PATH"_s, QStringLiteral(TRAP_PLUGIN_PATH));
    return environment;
}

} // namespace

class HostileStartupTest : public QObject
{
    Q_OBJECT

public:
    ~HostileStartupTest() override;

private Q_SLOTS:
    void initTestCase();
    void shouldLoadOrReportEveryPicture_data();
    void shouldLoadOrReportEveryPicture();
    void shouldRefuseWhatIsNoPlainFile_data();
    void shouldRefuseWhatIsNoPlainFile();
    void shouldBoundEveryPictureBomb_data();
    void shouldBoundEveryPictureBomb();
    void shouldKeepADecoderWithAHoleInItsSandbox_data();
    void shouldKeepADecoderWithAHoleInItsSandbox();
    void shouldShowTheDecodersWordsOnlyUnderTheDetails_data();
    void shouldShowTheDecodersWordsOnlyUnderTheDetails();
    void shouldNotStartADecoderProgramPlantedBesideIt_data();
    void shouldNotStartADecoderProgramPlantedBesideIt();
    void shouldStartOnAnyOptionsFile_data();
    void shouldStartOnAnyOptionsFile();

private:
    // A path in the folder that all tests share. Nothing may be written there after
    // initTestCase(), so a marker that appears betrays a command that ran.
    QString generated(const QString &name) const { return m_generated.filePath(name); }
    void checkPicture(const QString &via, const QString &path, Outcome outcome, const QString &reason) const;

    QTemporaryDir m_generated;
    // A terminal's other end, kept open so that the terminal stays.
    int m_terminal = -1;
};

// Each way that a picture reaches the clock.
static const QStringList vias{u"start-up"_s, u"set"_s};

// Runs once, before any data function, which matters because the terminal's name is asked for
// there. A skip or a failure here keeps all the tests from running.
void HostileStartupTest::initTestCase()
{
    // The start-up probe measures each start's memory there.
    SKIP_UNLESS_GRANTED(Privileges::openRefusal("/proc/self/status"));
    QVERIFY(m_generated.isValid());
    QFile jpeg(generated(u"20000x20000.jpg"_s));
    QVERIFY(jpeg.open(QIODevice::WriteOnly));
    jpeg.write(uniformJpeg(20000));
    jpeg.close();
    // Whole rows of three bytes a pixel come to 75 MB and 144 MB, both above the 64 MB that the
    // clock may use, so a clock that decoded them itself would be noticed.
    for (const QSize size : {QSize(5000, 5000), QSize(8000, 6000)}) {
        QFile png(generated(u"%1x%2.png"_s.arg(size.width()).arg(size.height())));
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write(redPng(size.width(), size.height()));
    }

    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test, which
    // would tie the test to its signals.
    m_terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(m_terminal >= 0 && ::grantpt(m_terminal) == 0 && ::unlockpt(m_terminal) == 0);
    QVERIFY(::mkfifo(QFile::encodeName(generated(u"fifo.png"_s)).constData(), 0600) == 0);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(generated(u"socket.png"_s)).constData(),
             sizeof address.sun_path);
    // Binding makes the file in the folder, and it stays after the close. What the clock then
    // meets is a socket that nobody listens on.
    QVERIFY(::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    ::close(socket);

    // An icon's bitmap gives twice its height, for the colours and the mask below them, so a side
    // of 65535 is written as 131070. The header is complete at 40 bytes and no pixels follow.
    const QByteArray dib = littleEndian32(40) + littleEndian32(65535) + littleEndian32(2 * 65535) +
                           littleEndian16(1) + littleEndian16(32) + QByteArray(24, '\0');
    const QByteArray claimingPng = pngClaiming(100000, 100000);
    // The length of an entry includes its own 8 bytes of type and length; the same holds for the
    // whole file below.
    const QByteArray icnsEntry = "ic10" + bigEndian32(quint32(8 + claimingPng.size())) + claimingPng;
    const QByteArray mngHeader =
        bigEndian32(100000) + bigEndian32(100000) + bigEndian32(1) + QByteArray(16, '\0');
    // The first 8 bytes of the PNG are its signature, which an MNG does not repeat for the images
    // inside it, so only the chunks are taken over.
    const QByteArray mng = QByteArray("\x8AMNG\r\n\x1A\n", 8) + pngChunk("MHDR", mngHeader) +
                           claimingPng.sliced(8, claimingPng.size() - 8) + pngChunk("MEND", {});
    // The sides are the largest that TGA's two-byte fields can hold: 65535 x 65535 pixels of three
    // bytes would be some 12.9 GB, claimed by a file of 82 bytes.
    const QByteArray tga = QByteArray("\x00\x00\x02", 3) + QByteArray(9, '\0') + littleEndian16(65535) +
                           littleEndian16(65535) + QByteArray("\x18\x20", 2) + QByteArray(64, '\0');
    // 100000 in WBMP's numbers of seven bits each.
    const QByteArray wbmpSide("\x86\x8D\x20", 3);
    // Small files that would be huge once decoded, by what the header claims or by what the data
    // inflates to. The PPM, for one, promises 60000 x 60000 x 3 bytes, or 10.8 GB, and holds 64.
    // The names are used again in shouldBoundEveryPictureBomb_data() and must match.
    const QList<std::pair<QString, QByteArray>> bombs = {
        {u"claims-40000.progressive.jpg"_s, jpegHeader(40000, 40000, true)},
        {u"claims-65500.progressive.jpg"_s, jpegHeader(65500, 65500, true)},
        {u"claims-65500.jpg"_s, jpegHeader(65500, 65500, false)},
        {u"wide-16-bit.png"_s, zeroPng(1'000'000, 200, 16, 6, false)},
        {u"interlaced-8000x8000.png"_s, zeroPng(8000, 8000, 8, 2, true)},
        {u"claims-100000.png"_s, claimingPng},
        {u"deflated-8000x8000.tif"_s, tiff(8000, 8000, true)},
        {u"claims-1000000.tiff"_s, tiff(1'000'000, 1'000'000, false)},
        {u"claims-50000.bmp"_s, bmpHeader(50000, 50000)},
        {u"wide.bmp"_s, bmpHeader(1'000'000, -200)},
        {u"claims-65535.gif"_s, gif(65535, 65535, 1)},
        {u"frames.gif"_s, gif(4000, 4000, 20000)},
        {u"claims-65535.ico"_s, iconFile(false, dib)},
        {u"claims-100000.cur"_s, iconFile(true, claimingPng)},
        {u"claims-100000.icns"_s, "icns" + bigEndian32(quint32(8 + icnsEntry.size())) + icnsEntry},
        {u"claims-100000.mng"_s, mng},
        {u"claims-60000.pbm"_s, "P4\n60000 60000\n" + QByteArray(64, '\0')},
        {u"claims-60000.pgm"_s, "P5\n60000 60000\n255\n" + QByteArray(64, '\0')},
        {u"claims-60000.ppm"_s, "P6\n60000 60000\n255\n" + QByteArray(64, '\0')},
        {u"claims-65535.tga"_s, tga},
        {u"claims-100000.wbmp"_s, QByteArray(2, '\0') + wbmpSide + wbmpSide + QByteArray(64, '\0')},
        {u"claims-16384.webp"_s, webpLossless(16384, 16384)},
        {u"claims-60000.xbm"_s,
         "#define b_width 60000\n#define b_height 60000\nstatic char b_bits[] = {0x00};\n"},
        {u"claims-60000.xpm"_s,
         "/* XPM */\nstatic char *b[] = {\n\"60000 60000 1 1\",\n\". c #FF0000\",\n\"..\"};\n"},
    };
    for (const auto &[name, bytes] : bombs) {
        QFile bomb(generated(name));
        QVERIFY(bomb.open(QIODevice::WriteOnly));
        // A file cut short by a full disk would be a different bomb, so the whole length is
        // checked.
        QCOMPARE(bomb.write(bytes), bytes.size());
    }

    // An ordinary photo, saved as many cameras and web pages save them: progressive.
    QImage photo(8000, 6000, QImage::Format_RGB32);
    // A gradient with fine ripples, so that neighbouring pixels differ and the decoder has real
    // work. The values stay within a byte: the gradients end at 254, and the XOR touches only the
    // low four bits.
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb((x * 255 / photo.width()) ^ (y & 15), (y * 255 / photo.height()) ^ (x & 15),
                           (x + y) & 255);
    }
    QImageWriter progressive(generated(u"photo-8000x6000.progressive.jpg"_s), "jpeg");
    progressive.setQuality(85);
    progressive.setProgressiveScanWrite(true);
    QVERIFY2(progressive.write(photo), qPrintable(progressive.errorString()));

    // Photos as a camera takes them, which compress and decode like photos, at 48 and 108 megapixels.
    for (const QSize size : {QSize(8000, 6000), QSize(12000, 9000)}) {
        // Held in memory whole by this test, not by the clock. The two pictures of each size have
        // the same pixels, so their rows compare the formats and not the content.
        const QImage noise = NoisePhotos::make(size.width(), size.height());
        const QString name = u"noise-%1x%2"_s.arg(size.width()).arg(size.height());
        QImageWriter writer(generated(name + u".progressive.jpg"_s), "jpeg");
        writer.setQuality(85);
        writer.setProgressiveScanWrite(true);
        QVERIFY2(writer.write(noise), qPrintable(writer.errorString()));
        // The fastest compression: the passes decode the same.
        QVERIFY(NoisePhotos::writeInterlacedPng(noise, generated(name + u".interlaced.png"_s), 1));
    }

    // Smaller than the clock, but it covers the corner that the probe reads, so a loaded picture
    // shows red there instead of grey.
    QImage red(120, 80, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The format is given by name, since some of these names have no ending to derive it from. A
    // relative marker would be made in the child's working directory, which is the folder of its
    // options file.
    for (const QString &name : {u"$(touch marker).png"_s, u"`touch marker`.png"_s, u"x.png; touch marker"_s,
                                u"| touch marker"_s, u"-rf --no-preserve-root"_s, u"%s%n%x.png"_s})
        QVERIFY(red.save(generated(name), "PNG"));

    QFile script(generated(u"script named like a picture.png"_s));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntouch marker\n");
    script.close();
    // Executable, because otherwise a clock that tried to run it would fail for want of permission
    // and leave no marker to find.
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));
}

void HostileStartupTest::shouldLoadOrReportEveryPicture_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Outcome>("outcome");

    // Both ways must give the same outcome for a picture; only the wording of the message differs.
    for (const QString &via : vias) {
        const auto add = [&via](const char *name, const QString &path, Outcome outcome) {
            QTest::addRow("%s, %s", qPrintable(via), name) << via << path << outcome;
        };
        // A broken picture may go either way, as a decoder can give the rows that it had read or
        // refuse the lot. The bounds on cost apply in both cases.
        add("truncated PNG", committed(u"truncated.png"_s), Outcome::Either);
        add("truncated JPEG", committed(u"truncated.jpg"_s), Outcome::Either);
        add("zero bytes", committed(u"empty.png"_s), Outcome::Message);
        add("text named .png", committed(u"text named like a picture.png"_s), Outcome::Message);
        add("PNG header claiming 100000x100000", committed(u"claims-100000x100000.png"_s), Outcome::Either);
        // 400 million pixels at four bytes would be 1.6 GB, so a clock that loads this within its
        // 64 MB cannot be holding the picture whole.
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
        // Its content decides, not its name: it is no picture and must be reported, and the
        // missing marker shows that it was not run.
        add("executable script named .png", generated(u"script named like a picture.png"_s),
            Outcome::Message);
    }
}

void HostileStartupTest::shouldLoadOrReportEveryPicture()
{
    QFETCH(QString, via);
    QFETCH(QString, path);
    QFETCH(Outcome, outcome);
    checkPicture(via, path, outcome, QString());
}

// A FIFO, a socket, a terminal or a device named as the picture: none is opened for reading, and none
// may make the clock wait.
void HostileStartupTest::shouldRefuseWhatIsNoPlainFile_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("path");
    // The terminal's name exists only while m_terminal is open, which the object keeps until its
    // destructor.
    const char *terminal = ::ptsname(m_terminal);
    for (const QString &via : vias) {
        QTest::addRow("%s, FIFO", qPrintable(via)) << via << generated(u"fifo.png"_s);
        QTest::addRow("%s, socket", qPrintable(via)) << via << generated(u"socket.png"_s);
        QTest::addRow("%s, terminal", qPrintable(via)) << via << QString::fromLocal8Bit(terminal);
        // Reading this to its end would never finish, so the refusal has to come from the kind of
        // file and not from its bytes.
        QTest::addRow("%s, endless device", qPrintable(via)) << via << u"/dev/zero"_s;
    }
}

void HostileStartupTest::shouldRefuseWhatIsNoPlainFile()
{
    QFETCH(QString, via);
    QFETCH(QString, path);
    // The reason is looked for in the start-up report only; for a picture that is set,
    // checkPicture() compares the general message.
    checkPicture(via, path, Outcome::Message, u"not a plain file"_s);
}

void HostileStartupTest::shouldBoundEveryPictureBomb_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("reason");

    // Message stands where there is nothing usable to show or decoding must be stopped, and Loads
    // for the real photos, which must not be taken for bombs because they are large. For the rest
    // either outcome will do, as long as the cost stays within bounds.
    const struct
    {
        const char *name;
        const char *file;
        Outcome outcome;
        // A pattern that the start-up report holds; empty for any reason.
        const char *reason;
    } bombs[] = {
        {"progressive JPEG claiming 40000x40000", "claims-40000.progressive.jpg", Outcome::Message, ""},
        {"progressive JPEG claiming 65500x65500", "claims-65500.progressive.jpg", Outcome::Message, ""},
        {"JPEG claiming 65500x65500", "claims-65500.jpg", Outcome::Either, ""},
        {"progressive JPEG photo of 8000x6000", "photo-8000x6000.progressive.jpg", Outcome::Loads, ""},
        {"progressive JPEG photo of 48 megapixels", "noise-8000x6000.progressive.jpg", Outcome::Loads, ""},
        {"progressive JPEG photo of 108 megapixels", "noise-12000x9000.progressive.jpg", Outcome::Loads, ""},
        {"interlaced PNG photo of 48 megapixels", "noise-8000x6000.interlaced.png", Outcome::Loads, ""},
        {"interlaced PNG photo of 108 megapixels", "noise-12000x9000.interlaced.png", Outcome::Loads, ""},
        {"16-bit RGBA PNG 1000000 pixels wide", "wide-16-bit.png", Outcome::Message,
         "processor time|longer than"},
        {"interlaced PNG of 8000x8000 that inflates", "interlaced-8000x8000.png", Outcome::Either, ""},
        {"PNG claiming 100000x100000", "claims-100000.png", Outcome::Either, ""},
        {"deflated TIFF of 8000x8000 that inflates", "deflated-8000x8000.tif", Outcome::Either, ""},
        {"TIFF claiming 1000000x1000000", "claims-1000000.tiff", Outcome::Either, ""},
        {"BMP claiming 50000x50000", "claims-50000.bmp", Outcome::Either, ""},
        {"BMP of rows 1000000 pixels wide", "wide.bmp", Outcome::Either, ""},
        {"GIF claiming 65535x65535", "claims-65535.gif", Outcome::Either, ""},
        {"GIF of 20000 frames of 4000x4000", "frames.gif", Outcome::Either, ""},
        {"icon holding a BMP claiming 65535x65535", "claims-65535.ico", Outcome::Either, ""},
        {"cursor holding a PNG claiming 100000x100000", "claims-100000.cur", Outcome::Either, ""},
        {"Apple icon holding a PNG claiming 100000x100000", "claims-100000.icns", Outcome::Either, ""},
        {"MNG claiming 100000x100000", "claims-100000.mng", Outcome::Either, ""},
        {"PBM claiming 60000x60000", "claims-60000.pbm", Outcome::Either, ""},
        {"PGM claiming 60000x60000", "claims-60000.pgm", Outcome::Either, ""},
        {"PPM claiming 60000x60000", "claims-60000.ppm", Outcome::Either, ""},
        {"TGA claiming 65535x65535", "claims-65535.tga", Outcome::Either, ""},
        {"WBMP claiming 100000x100000", "claims-100000.wbmp", Outcome::Either, ""},
        {"WebP claiming 16384x16384", "claims-16384.webp", Outcome::Either, ""},
        {"XBM claiming 60000x60000", "claims-60000.xbm", Outcome::Either, ""},
        {"XPM claiming 60000x60000", "claims-60000.xpm", Outcome::Either, ""},
    };
    for (const QString &via : vias)
        for (const auto &bomb : bombs)
            QTest::addRow("%s, %s", qPrintable(via), bomb.name)
                << via << generated(QString::fromUtf8(bomb.file)) << bomb.outcome
                << QString::fromUtf8(bomb.reason);
}

void HostileStartupTest::shouldBoundEveryPictureBomb()
{
    QFETCH(QString, via);
    QFETCH(QString, path);
    QFETCH(Outcome, outcome);
    QFETCH(QString, reason);
    // A name mistyped in the table would otherwise go unnoticed: a missing picture is reported
    // with a message too, which satisfies most rows.
    QVERIFY2(QFile::exists(path), qPrintable(path));
    checkPicture(via, path, outcome, reason);
}

void HostileStartupTest::checkPicture(const QString &via, const QString &path, Outcome outcome,
                                      const QString &reason) const
{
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
        if (via == u"set"_s) {
            QVERIFY2(start.output.contains(u"Invalid file type or file path."_s), qPrintable(start.output));
        } else {
            QVERIFY2(start.output.contains(path) &&
                         start.output.contains(u"the picture could not be read"_s) &&
                         start.output.contains(QRegularExpression(reason)),
                     qPrintable(start.output));
        }
        QCOMPARE(start.corner, grey);
    }
    QCOMPARE(start.position, QPoint(200, 100));
    QVERIFY(!QFile::exists(folder.filePath(marker)));
    QVERIFY(!QFile::exists(generated(marker)));
    QVERIFY(start.withinPictureBounds());
}

// A decoder with a hole, as a crafted picture makes of one: the test image plugin (pictures/autotests/
// trapplugin) tries to get out while it decodes. Nothing gets out, the picture is refused with the reason,
// and the clock starts as with any refused picture.
void HostileStartupTest::shouldKeepADecoderWithAHoleInItsSandbox_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<QByteArray>("attempt");
    QTest::addColumn<QString>("call");
    for (const QString &via : vias) {
        // The call named is the first that each attempt cannot do without: opening the file to
        // create it, making a socket before connecting it, and making a process before a program
        // can run in it.
        QTest::addRow("%s, write a file", qPrintable(via)) << via << "write DIR/marker"_ba << u"openat"_s;
        QTest::addRow("%s, connect a socket", qPrintable(via))
            << via << "connect DIR/socket"_ba << u"socket"_s;
        QTest::addRow("%s, start a program", qPrintable(via))
            << via << "run /usr/bin/touch DIR/marker"_ba << u"clone"_s;
    }
}

void HostileStartupTest::shouldKeepADecoderWithAHoleInItsSandbox()
{
    QFETCH(QString, via);
    QFETCH(QByteArray, attempt);
    QFETCH(QString, call);
    QTemporaryDir folder;
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(folder.filePath(u"socket"_s)).constData(),
             sizeof address.sun_path);
    QVERIFY(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::listen(listening, 1) == 0);
    QVERIFY(storeTrap(folder, attempt.replace("DIR", QFile::encodeName(folder.path()))));

    Start start;
    QVERIFY(start.run(via, folder, withTrapPlugin()));
    QCOMPARE(start.messages, 1);
    // At start-up the reason is the report's, at "Set" it is under the details; the call is always there.
    QVERIFY2(start.output.contains(u"tried a system call that it may not make, and was stopped"_s),
             qPrintable(start.output));
    QVERIFY2(start.output.contains(u"The picture's decoder said: “the call was %1”\n"_s.arg(call)),
             qPrintable(start.output));
    if (via == u"set"_s)
        QVERIFY2(
            start.output.startsWith(u"Invalid file type or file path.\nDetails: The picture's decoder"_s),
            qPrintable(start.output));
    QCOMPARE(start.corner, grey);
    QCOMPARE(start.position, QPoint(200, 100));
    QVERIFY(!QFile::exists(folder.filePath(marker)));
    QCOMPARE(::accept(listening, nullptr, nullptr), -1);
    ::close(listening);
    QVERIFY(start.withinPictureBounds());
}

void HostileStartupTest::shouldShowTheDecodersWordsOnlyUnderTheDetails_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("details");
    const QString words =
        u"The picture's decoder said: “<img src=/dev/zero><b>slow</b>\\x1b]2;owned\\x07\\u202e”"_s;
    QTest::newRow("start-up")
        << u"start-up"_s
        << u"Some settings in FOLDER/options.txt could not be used:\n\n3=FOLDER/trap.picture: the picture "
           u"could not be read (The file is not a picture that can be read). The clock shows no picture."_s
        << words;
    QTest::newRow("set") << u"set"_s << u"Invalid file type or file path."_s
                         << u"The file is not a picture that can be read. "_s + words;
}

// A reader's words are the picture's, whatever they hold: the start-up box, as the box of "Set", shows
// them only under "Show Details...", escaped and marked as the decoder's, never as the clock's own text.
void HostileStartupTest::shouldShowTheDecodersWordsOnlyUnderTheDetails()
{
    QFETCH(QString, via);
    QFETCH(QString, text);
    QFETCH(QString, details);
    QTemporaryDir folder;
    QVERIFY(storeTrap(folder, "refuse <img src=/dev/zero><b>slow</b>\x1b]2;owned\x07\u202e"));

    Start start;
    QVERIFY(start.run(via, folder, withTrapPlugin()));
    QCOMPARE(start.messages, 1);
    QCOMPARE(start.output,
             QString(text).replace(u"FOLDER"_s, folder.path()) + u"\nDetails: "_s + details + u'\n');
    QCOMPARE(start.corner, grey);
}

// A copy of the clock in a folder that everyone may write (as /tmp), where anyone could have planted a
// program in the decoder program's place, one that everyone may write too: the clock does not start it, and
// starts as with a refused picture, grey, with the reason.
void HostileStartupTest::shouldNotStartADecoderProgramPlantedBesideIt_data()
{
    QTest::addColumn<QString>("via");
    for (const QString &via : vias)
        QTest::newRow(qPrintable(via)) << via;
}

void HostileStartupTest::shouldNotStartADecoderProgramPlantedBesideIt()
{
    QFETCH(QString, via);
    QTemporaryDir folder;
    const QString prefix = folder.filePath(u"shared"_s);
    const QString decoderFolder = prefix + QStringLiteral("/" QUORVANE_DECODER_DIR);
    const QString decoder = decoderFolder + u"/quorvane-picture-decoder"_s;
    const QString clock = prefix + QStringLiteral("/" QUORVANE_PROGRAM_DIR "/quorvane");
    QVERIFY(QDir().mkpath(QFileInfo(clock).path()) && QDir().mkpath(decoderFolder));
    QVERIFY(QFile::copy(QStringLiteral(STARTUPPROBE), clock));
    QVERIFY(QFile::copy(QStringLiteral(PLANTED_PROGRAM), decoder));
    QVERIFY(::chmod(QFile::encodeName(decoder).constData(), 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(prefix).constData(), 01777) == 0);
    QImage red(120, 80, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString picture = folder.filePath(u"red.png"_s);
    QVERIFY(red.save(picture));
    QVERIFY(WriteOptionsFile(folder.path(), {u"1500"_s, u"3000"_s, picture}));

    Start start;
    start.program = clock;
    QVERIFY(start.run(via, folder));
    QVERIFY(!QFile::exists(decoderFolder + u"/ran"_s));
    QCOMPARE(start.messages, 1);
    const QString refusal =
        u"The picture decoder did not start: %1 was refused, as only root or the clock's user may have put "
        u"it where it is: %2 may be written by others than its owner (mode 1777)"_s.arg(decoder, prefix);
    QVERIFY2(start.output.contains(refusal), qPrintable(start.output));
    QCOMPARE(start.corner, grey);
    QCOMPARE(start.position, QPoint(200, 100));
}

// An empty report means that no message may appear, and a null position that the place is not
// checked, since it then depends on the screen.
void HostileStartupTest::shouldStartOnAnyOptionsFile_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QPoint>("position");

    const QPoint placed(200, 100);
    QByteArray manyBadEntries;
    // The entries run from 1=x0 to 1=x999999. The report names the first five, up to 1=x4, and
    // counts the other 999995.
    for (int i = 0; i < 1'000'000; ++i)
        manyBadEntries += "1=x" + QByteArray::number(i) + "\r\n";
    QByteArray manyGoodEntries;
    for (int i = 0; i < 500'000; ++i)
        manyGoodEntries +=
            "1=" + QByteArray::number(i % 1000) + "\r\n2=" + QByteArray::number(i % 1000) + "\r\n";
    // The last line of a key wins, so these two place the clock at (200, 100). The values before
    // them stay below 1000 twips, or 67 pixels, and would show if the end of the file were not
    // reached.
    manyGoodEntries += "1=1500\r\n2=3000\r\n";
    QTest::newRow("a million entries that are no numbers")
        << manyBadEntries << u"1=x4: the top position is not a number. It was skipped.\n999995 more entries"_s
        << QPoint();
    QTest::newRow("a million entries that are numbers") << manyGoodEntries << QString() << placed;
    // 8 << 20 is 8388608 digits. The number is skipped, so the earlier 1=1500 still holds, and the
    // report may quote no more than its beginning.
    QTest::newRow("a top of eight megabytes")
        << "1=1500\r\n2=3000\r\n1=" + QByteArray(8 << 20, '9') << u"1=999"_s << placed;
    QTest::newRow("a picture path of eight megabytes")
        << "1=1500\r\n2=3000\r\n3=/" + QByteArray(8 << 20, 'p') << u"3=/ppp"_s << placed;
    QTest::newRow("NUL bytes and invalid UTF-8") << QByteArray("1=1500\r\n2=3\x00\r\n2=3000\r\n\xFF\xFE"
                                                               "junk\r\n3=\xC3\x28\r\n",
                                                               35)
                                                 << u"2=3"_s << placed;
    QTest::newRow("lone carriage returns") << QByteArray("1=1500\r2=3000\r3=\r") << QString() << placed;
    // The 16 bytes of good lines put the file just over the limit. It is refused as a whole, so
    // not even those lines are expected to place the clock.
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
    // The whole file must be there, or a row about size would test a smaller one.
    QCOMPARE(file.write(options), options.size());
    file.close();

    Start start;
    // Only the way through start-up is run, as the rows are about how the options file is read at
    // the start.
    QVERIFY(start.run(u"start-up"_s, folder));
    if (reported.isEmpty()) {
        QVERIFY2(start.messages == 0, qPrintable(start.output));
    } else {
        QCOMPARE(start.messages, 1);
        QVERIFY2(start.output.contains(reported), qPrintable(start.output.left(2000)));
    }
    // A report that the user can read: a few lines, however much was wrong.
    QVERIFY2(start.output.size() <= 2000, qPrintable(u"%1 characters"_s.arg(start.output.size())));
    // A null QPoint is (0, 0), so a row that expected the clock exactly there would go unchecked.
    if (!position.isNull())
        QCOMPARE(start.position, position);
    // The wider processor limit is for the million lines; the memory limit is the usual one.
    QVERIFY(start.withinBounds(optionsProcessorLimitMs));
}

// The descriptor is still -1 if initTestCase() was skipped before it opened the terminal.
HostileStartupTest::~HostileStartupTest()
{
    if (m_terminal >= 0)
        ::close(m_terminal);
}

// No window is made in this process, as each clock runs in its own child; making and saving a
// QImage needs no GUI application.
QTEST_GUILESS_MAIN(HostileStartupTest)
#include "hostilestartuptest.moc"
