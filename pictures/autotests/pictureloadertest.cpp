#include "pictures/pictureloader.h"

#include "imagereaders/pngrows.h"
#include "picturedecoder/boundedchild.h"
#include "pictures/pictureanswer.h"

#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <linux/magic.h>
#include <memory>
#include <optional>
#include <png.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QSize window(250, 200);

// Fine detail in both directions and in every colour, so that a decoder that cut or smoothed the
// picture differently from a whole decode would show it.
QImage pattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QPainter painter(&image);
    // Only the first 400x300 pixels get the detail, which is more than the window shows. An
    // 8000x6000 picture would otherwise need 48 million setPixel calls; the rest stays one flat
    // colour.
    const QRect detailed = QRect(QPoint(0, 0), size).intersected(QRect(0, 0, 400, 300));
    for (int y = detailed.top(); y <= detailed.bottom(); ++y)
        for (int x = detailed.left(); x <= detailed.right(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (x * y) % 256, (x ^ y) * 3 % 256));
    return image;
}

// The pattern with an alpha that changes along each row.
QImage translucentPattern(QSize size)
{
    // RGB32 has no alpha to set, so the pattern is converted first.
    QImage image = pattern(size).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb rgb = image.pixel(x, y);
            // The alpha wraps round at 256: in row 1 it is 251 at x = 50 and 0 at x = 51, so
            // opaque and clear pixels lie side by side.
            image.setPixel(x, y, qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), (x * 5 + y) % 256));
        }
    return image;
}

// The reference for the comparisons: Qt's decode of the complete file, to be cropped by the
// caller. A limit of 0 turns Qt's allocation limit off, which the 8000x6000 picture needs: at 4
// bytes a pixel it takes 192 million bytes. A file that cannot be decoded gives a null image.
QImage wholeDecode(const QString &path)
{
    QImageReader reader(path);
    reader.setAllocationLimit(0);
    return reader.read();
}

// The CRC that PNG puts behind a chunk, computed bit by bit without a table; the register starts
// with all bits set and is inverted at the end.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffff;
    for (const char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        // 0u - (crc & 1) is all ones if the lowest bit is set and 0 otherwise, so the polynomial
        // is applied just when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// Length, kind, data and CRC, the numbers in big-endian order. The CRC covers the kind and the
// data but not the length.
QByteArray pngChunk(const QByteArray &kind, const QByteArray &data)
{
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(data.size(), length.data());
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(kind + data), crc.data());
    return length + kind + data + crc;
}

// A valid PNG header that claims a size of width x height, followed by a few bytes of picture data.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // The last three bytes stay 0: the standard compression and filter methods, and no
    // interlacing.
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    // qCompress puts the length before the zlib stream.
    const QByteArray data = qCompress(QByteArray(64, '\0')).mid(4);
    // The CRCs are right, so a reader gets past the chunks and has to notice the size or the lack
    // of data. At 300x300 the rows need 300 * (1 + 900) = 270300 bytes, and the stream holds 64.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data) +
           pngChunk("IEND", {});
}

// A palette PNG of pixels of bitDepth bits, which Qt does not write (its palettes have 8).
bool writePalettePng(const QImage &indexed, int bitDepth, bool interlaced, const QString &path)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // 4 pixels a byte at 2 bits, 2 at 4 bits. The row's size is rounded up: 97 pixels of 2 bits
    // take 25 bytes.
    const int perByte = 8 / bitDepth;
    const size_t rowBytes = size_t((indexed.width() + perByte - 1) / perByte);
    // The vector starts out as zeros, which the loop relies on, as it only ORs pixels into the
    // bytes.
    std::vector<png_byte> packed(rowBytes * size_t(indexed.height()));
    std::vector<png_bytep> rows;
    for (int y = 0; y < indexed.height(); ++y) {
        png_bytep row = packed.data() + size_t(y) * rowBytes;
        // The leftmost pixel goes into the highest bits, as PNG wants it. With 2 bits, pixel 5 is
        // the second one of byte 1 and is shifted by 8 - 2 * 2 = 4. An index must fit into
        // bitDepth bits, or it would spill into its neighbour.
        for (int x = 0; x < indexed.width(); ++x)
            row[x / perByte] |= png_byte(indexed.pixelIndex(x, y) << (8 - bitDepth * (x % perByte + 1)));
        rows.push_back(row);
    }
    std::vector<png_color> palette;
    for (const QRgb colour : indexed.colorTable())
        palette.push_back({png_byte(qRed(colour)), png_byte(qGreen(colour)), png_byte(qBlue(colour))});
    // libpng reports an error by a longjmp to this point. The vectors are complete by now, so the
    // jump passes over no constructor or destructor of theirs, and the file and libpng's
    // structures are released here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(indexed.width()), png_uint_32(indexed.height()), bitDepth,
                 PNG_COLOR_TYPE_PALETTE, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_write_info(png, info);
    // Takes whole rows even for an interlaced picture: libpng picks out the pixels of the seven
    // passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only on closing, so a failure there counts as a failed
    // write.
    return std::fclose(file) == 0;
}

// A request's done that appends name, and the reason of a refusal, to answers, and keeps the picture.
PictureLoader::Done recorder(const QString &name, QStringList &answers, QImage &shown)
{
    return [&answers, &shown, name](bool loaded, const QImage &picture, const QString &reason) {
        answers << name + (loaded ? QString() : u": "_s + reason);
        shown = picture;
    };
}

// The file system of silentfs.py, mounted in a folder of its own while this lives, where the kernel and
// the user allow it.
class SilentFileSystem
{
public:
    SilentFileSystem()
    {
        if (!QFile::exists(u"/dev/fuse"_s)) {
            m_whyNot = u"there is no /dev/fuse"_s;
            return;
        }
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(u"/usr/bin/python3"_s, {QStringLiteral(SILENTFS_SCRIPT), m_folder.path()});
        for (int waited = 0; waited < 10'000 && !isMounted(); waited += 20) {
            if (m_server.state() == QProcess::NotRunning || m_server.waitForFinished(20))
                break;
        }
        if (!isMounted())
            m_whyNot = u"the file system that does not answer (python3-fusepy) did not mount: "_s +
                       QString::fromLocal8Bit(m_server.readAll()).trimmed();
    }
    ~SilentFileSystem()
    {
        const bool mounted = isMounted();
        // Its end aborts what waits on it; the folder is then let go.
        m_server.kill();
        m_server.waitForFinished();
        if (mounted)
            ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
    }
    SilentFileSystem(const SilentFileSystem &) = delete;
    SilentFileSystem &operator=(const SilentFileSystem &) = delete;

    // Whether the server has taken the request that its line names ("open /silent-open.png"): until it
    // has, a fatal signal still ends the wait for it.
    bool hasTaken(const QByteArray &request)
    {
        m_heard += m_server.readAll();
        return m_heard.contains(request + '\n');
    }

    QString whyNot() const { return m_whyNot; }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }

private:
    bool isMounted() const
    {
        struct statfs status = {};
        return ::statfs(QFile::encodeName(m_folder.path()).constData(), &status) == 0 &&
               status.f_type == FUSE_SUPER_MAGIC;
    }

    QTemporaryDir m_folder;
    QProcess m_server;
    QString m_whyNot;
    QByteArray m_heard;
};

// The state letter of process pid (R, S, D, Z…), or nothing where it has gone.
char stateOf(pid_t pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype at = text.lastIndexOf(')') + 2;
    return at < text.size() ? text.at(at) : 0;
}

// The number of the system call that process pid waits in, or -1 where it waits in none.
long waitingCallOf(pid_t pid)
{
    QFile call(u"/proc/%1/syscall"_s.arg(pid));
    bool number = false;
    const long waiting =
        call.open(QIODevice::ReadOnly) ? call.readAll().split(' ').value(0).toLong(&number) : -1;
    return number ? waiting : -1;
}

} // namespace

class PictureLoaderTest : public QObject
{
    Q_OBJECT

public:
    // Takes over the decoder process, which main has to start before the application; the loader
    // then keeps it for all the tests.
    explicit PictureLoaderTest(DecoderProcess process)
        : m_loader(std::move(process))
    {}

private Q_SLOTS:
    void shouldGiveExactlyTheTopLeftOfTheWholePicture_data();
    void shouldGiveExactlyTheTopLeftOfTheWholePicture();
    void shouldDecodeForALargeWindow_data();
    void shouldDecodeForALargeWindow();
    void shouldDecodeEveryKindOfPngAsQtDoes_data();
    void shouldDecodeEveryKindOfPngAsQtDoes();
    void shouldShowTheRowsOfAPngCutOffBelowThem();
    void shouldGiveTheEmptyPictureForTheEmptyPath();
    void shouldFailOnWhatIsNoPicture_data();
    void shouldFailOnWhatIsNoPicture();
    void shouldAnswerLaterAndOnlyTheLastRequest();
    void shouldNotTakeAnEarlierAnswerForTheLatestRequest();
    void shouldDropAStaleAnswerForALargerWindow();
    void shouldLoadWhatWasPreparedAndOnlyThat_data();
    void shouldLoadWhatWasPreparedAndOnlyThat();
    void shouldNotSendAPreparedPictureAgain();
    void shouldNotAnswerAContextThatIsGone();
    void shouldRefuseAPictureWhoseFileSystemDoesNotAnswer_data();
    void shouldRefuseAPictureWhoseFileSystemDoesNotAnswer();
    void shouldDecodeWhileAnotherThreadLogs();
    void shouldWaitAtOnceForADecoderThatDied();
    void shouldRefuseAtOnceWhileEarlierPicturesFileSystemHasNotAnswered();
    void shouldNotWaitForADecoderHeldInAFileSystemThatDoesNotAnswer();

private:
    PictureLoader m_loader;
};

void PictureLoaderTest::shouldGiveExactlyTheTopLeftOfTheWholePicture_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("shown");
    // A WebP larger than the window is read by the decoding child through libwebp itself, which the
    // decoder process opens before it forks the child.
    for (const QString &format : {u"png"_s, u"jpg"_s, u"progressive jpg"_s, u"webp"_s, u"lossless webp"_s}) {
        const auto row = [&](const char *name, QSize size, QSize shown) {
            QTest::addRow("%s %s", qPrintable(format), name) << format << size << shown;
        };
        row("smaller than the window", QSize(100, 50), QSize(100, 50));
        row("the window's size", window, window);
        row("one pixel larger", QSize(251, 201), window);
        row("wider, not as high", QSize(640, 120), QSize(250, 120));
        row("odd sizes across JPEG blocks", QSize(333, 217), window);
        row("photo", QSize(640, 480), window);
        // Beyond Qt's default allocation limit when decoded whole; Qt writes a WebP this large slowly.
        if (!format.endsWith(u"webp"_s))
            row("large photo", QSize(8000, 6000), window);
    }
}

void PictureLoaderTest::shouldGiveExactlyTheTopLeftOfTheWholePicture()
{
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(QSize, shown);
    QTemporaryDir dir;
    // The format's name carries both the way of writing and the file's suffix: "progressive jpg"
    // sets the progressive scan here, and its last word names the file picture.jpg, from which
    // QImageWriter picks the format.
    const bool progressive = format.startsWith(u"progressive");
    const QString path = dir.filePath(u"picture."_s + format.split(u' ').last());
    QImageWriter writer(path);
    if (format.endsWith(u"webp"_s) && !writer.canWrite())
        QSKIP(
            "Qt's WebP plugin (qt6-image-formats-plugins) writes the pictures and is what is compared with");
    // Qt writes a lossless WebP at quality 100.
    writer.setQuality(format.startsWith(u"lossless") ? 100 : 90);
    writer.setProgressiveScanWrite(progressive);
    QVERIFY2(writer.write(pattern(size)), qPrintable(writer.errorString()));

    QImage picture;
    QString error;
    QVERIFY2(m_loader.load(path, window, picture, &error), qPrintable(error));

    QCOMPARE(picture.size(), shown);
    // The expected picture comes from the written file and not from the pattern, since JPEG and
    // lossy WebP change the pixels when they are written.
    const QImage expected = wholeDecode(path).copy(QRect(QPoint(0, 0), shown));
    // Both sides are brought to one format, so that only the colours are compared. The formats
    // themselves are compared in the PNG test below.
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
}

void PictureLoaderTest::shouldDecodeForALargeWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("translucent");
    for (const char *name : {"picture.png", "picture.jpg", "picture.webp"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
    QTest::newRow("translucent picture.png") << u"picture.png"_s << true;
}

// Qt converts a large picture in several threads where it can; the decoding child may start none, and
// converts it in its own.
void PictureLoaderTest::shouldDecodeForALargeWindow()
{
    QFETCH(QString, name);
    QFETCH(bool, translucent);
    const QSize large(1920, 1080);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QImageWriter writer(path);
    if (!writer.canWrite())
        QSKIP(qPrintable(writer.errorString()));
    QVERIFY(writer.write(translucent ? translucentPattern(QSize(2400, 1500)) : pattern(QSize(2400, 1500))));
    QImage picture;
    QString error;
    QVERIFY2(m_loader.load(path, large, picture, &error), qPrintable(error));
    const QImage expected = wholeDecode(path).copy(QRect(QPoint(0, 0), large));
    QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}

// How the PNG file gets its special trait. Gamma and sRGB are chunks inserted into the finished
// file, the colour profile is written by Qt from the image's colour space, and interlacing is done
// by libpng for the small palettes and by an outside program for the rest.
enum class Saved
{
    Plainly,
    WithGamma,
    InSrgb,
    WithColourProfile,
    Interlaced
};

void PictureLoaderTest::shouldDecodeEveryKindOfPngAsQtDoes_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<Saved>("saved");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("colours");

    const struct
    {
        const char *name;
        QImage::Format format;
        bool translucent;
        Saved saved;
        // Of a palette: 4 or 16 give pixels of 2 or 4 bits; 0 leaves it to Qt.
        int colours = 0;
    } kinds[] = {
        {"RGB", QImage::Format_RGB32, false, Saved::Plainly},
        {"RGB with alpha", QImage::Format_ARGB32, true, Saved::Plainly},
        {"grey", QImage::Format_Grayscale8, false, Saved::Plainly},
        {"16-bit grey", QImage::Format_Grayscale16, false, Saved::Plainly},
        {"1-bit", QImage::Format_Mono, false, Saved::Plainly},
        {"palette", QImage::Format_Indexed8, false, Saved::Plainly},
        {"palette with transparency", QImage::Format_Indexed8, true, Saved::Plainly},
        {"4-colour palette", QImage::Format_Indexed8, false, Saved::Plainly, 4},
        {"16-bit RGB", QImage::Format_RGBX64, false, Saved::Plainly},
        {"16-bit RGB with alpha", QImage::Format_RGBA64, true, Saved::Plainly},
        {"RGB with gamma", QImage::Format_RGB32, false, Saved::WithGamma},
        {"RGB in sRGB", QImage::Format_RGB32, false, Saved::InSrgb},
        {"RGB with a colour profile", QImage::Format_RGB32, false, Saved::WithColourProfile},
        {"interlaced", QImage::Format_RGB32, false, Saved::Interlaced},
        {"interlaced with alpha", QImage::Format_ARGB32, true, Saved::Interlaced},
        {"interlaced grey", QImage::Format_Grayscale8, false, Saved::Interlaced},
        {"interlaced 1-bit", QImage::Format_Mono, false, Saved::Interlaced},
        {"interlaced 16-bit grey", QImage::Format_Grayscale16, false, Saved::Interlaced},
        {"interlaced palette", QImage::Format_Indexed8, false, Saved::Interlaced},
        {"interlaced 4-colour palette", QImage::Format_Indexed8, false, Saved::Interlaced, 4},
        {"interlaced 16-colour palette", QImage::Format_Indexed8, false, Saved::Interlaced, 16},
        {"interlaced 16-bit RGB with alpha", QImage::Format_RGBA64, true, Saved::Interlaced},
    };
    for (const auto &kind : kinds) {
        const auto row = [&](const char *name, QSize size) {
            QTest::addRow("%s, %s", kind.name, name)
                << kind.format << kind.translucent << kind.saved << size << kind.colours;
        };
        // The four sizes cover both outcomes of the row reader: 100x50 fits the window and is left
        // to the ordinary decode, while each of the others goes beyond it in at least one
        // direction and is read in rows.
        row("smaller than the window", QSize(100, 50));
        row("larger", QSize(640, 480));
        row("wider, not as high", QSize(641, 120));
        row("higher, not as wide", QSize(97, 400));
    }
}

void PictureLoaderTest::shouldDecodeEveryKindOfPngAsQtDoes()
{
    QFETCH(QImage::Format, format);
    QFETCH(bool, translucent);
    QFETCH(Saved, saved);
    QFETCH(QSize, size);
    QFETCH(int, colours);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"picture.png"_s);
    QImage source = (translucent ? translucentPattern(size) : pattern(size)).convertToFormat(format);
    if (colours > 0) {
        QList<QRgb> table;
        for (int i = 0; i < colours; ++i)
            table << qRgb(i * 255 / (colours - 1), (i * 97) % 256, 255 - i * 255 / (colours - 1));
        source = pattern(size).convertToFormat(QImage::Format_Indexed8, table);
    }
    if (saved == Saved::WithColourProfile)
        source.setColorSpace(QColorSpace::DisplayP3);
    QVERIFY(source.save(path, "png"));
    if (saved == Saved::WithGamma || saved == Saved::InSrgb) {
        QByteArray gamma(4, '\0');
        qToBigEndian<quint32>(60000, gamma.data());
        const QByteArray chunk =
            saved == Saved::WithGamma ? pngChunk("gAMA", gamma) : pngChunk("sRGB", "\0"_ba);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // After the signature and the header chunk.
        bytes.insert(8 + 25, chunk);
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    if (colours > 0) {
        QVERIFY(writePalettePng(source, colours == 4 ? 2 : 4, saved == Saved::Interlaced, path));
    } else if (saved == Saved::Interlaced) {
        const QString convert = u"/usr/bin/convert"_s;
        if (!QFile::exists(convert))
            QSKIP("ImageMagick's convert makes the interlaced PNG");
        QCOMPARE(QProcess::execute(convert, {path, u"-interlace"_s, u"PNG"_s, path}), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(29).back(), '\1');
    }

    const QRect shown = QRect(QPoint(0, 0), size).intersected(QRect(QPoint(0, 0), window));
    const QImage expected = wholeDecode(path).copy(shown);
    const bool readInRows = shown.size() != size;
    QImage picture;
    QString error;
    QFile opened(path);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    QCOMPARE(readPngRows(
                 opened, window, [](const ReadBounds &) {}, picture, &error),
             readInRows ? ReadResult::Read : ReadResult::NotHandled);
    QVERIFY2(m_loader.load(path, window, picture, &error), qPrintable(error));
    // In sRGB and one pixel format, as every answer is.
    QVERIFY(!picture.colorSpace().isValid());
    QVERIFY(picture.colorTable().isEmpty());
    // Converted to sRGB in two processes, a channel may differ by one: Qt's tables of a colour space are
    // made as they are first needed, and not always alike.
    const QImage shownExpected = PictureAnswer::asShown(expected);
    const bool converted = expected.colorSpace().isValid() && expected.colorSpace() != QColorSpace::SRgb;
    QCOMPARE(picture.size(), shownExpected.size());
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb got = picture.pixel(x, y);
            const QRgb want = shownExpected.pixel(x, y);
            const int off =
                std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                          std::abs(qBlue(got) - qBlue(want)), std::abs(qAlpha(got) - qAlpha(want))});
            if (off > (converted ? 1 : 0))
                QFAIL(qPrintable(u"(%1, %2) is %3, not %4"_s.arg(x).arg(y).arg(got, 8, 16).arg(want, 8, 16)));
        }
    }
}

void PictureLoaderTest::shouldShowTheRowsOfAPngCutOffBelowThem()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cut off.png"_s);
    const QImage source = pattern(QSize(640, 1200));
    QVERIFY(source.save(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The detailed rows make almost all of the file: a tenth less leaves those shown.
    QVERIFY(file.resize(file.size() * 9 / 10));
    file.close();

    QImage picture;
    QString error;
    QVERIFY2(m_loader.load(path, window, picture, &error), qPrintable(error));
    // The pattern itself can be the reference, as PNG keeps RGB pixels exactly.
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), source.copy(QRect(QPoint(0, 0), window)));
}

void PictureLoaderTest::shouldGiveTheEmptyPictureForTheEmptyPath()
{
    // Starts with a picture, so that the null one below shows that the load has cleared it.
    QImage picture(10, 10, QImage::Format_RGB32);
    QString error;
    QVERIFY(m_loader.load(QString(), window, picture, &error));
    QVERIFY(picture.isNull());
}

void PictureLoaderTest::shouldFailOnWhatIsNoPicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty file") << QByteArray() << u"empty.jpg"_s;
    QTest::newRow("text") << QByteArray("not a picture\n") << u"text.png"_s;
    QTest::newRow("PNG header claiming 100000x100000") << pngHeaderOnly(100000, 100000) << u"huge.png"_s;
    QTest::newRow("PNG header with no picture data") << pngHeaderOnly(300, 300) << u"truncated.png"_s;
    QTest::newRow("missing file") << QByteArray() << QString();
}

void PictureLoaderTest::shouldFailOnWhatIsNoPicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QTemporaryDir dir;
    // The row without a name writes no file and keeps this path, which does not exist in the fresh
    // folder.
    QString path = dir.filePath(u"missing.png"_s);
    if (!name.isEmpty()) {
        path = dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A failed load must leave the caller's picture as it was. Its 10x10 size is unlike that of
    // the files here, so a change would be seen.
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QString error;
    QVERIFY(!m_loader.load(path, window, picture, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(picture.size(), QSize(10, 10));
}

void PictureLoaderTest::shouldAnswerLaterAndOnlyTheLastRequest()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(u"first.png"_s);
    const QString second = dir.filePath(u"second.png"_s);
    QVERIFY(pattern(QSize(640, 480)).save(first));
    QImage blue(QSize(300, 300), QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QVERIFY(blue.save(second));

    QStringList answers;
    QImage shown;
    const auto record = [&answers, &shown](const QString &name) {
        return recorder(name, answers, shown);
    };
    m_loader.request(first, window, this, record(u"first"_s));
    // Nothing comes before the event loop runs.
    QVERIFY(answers.isEmpty());
    m_loader.request(second, window, this, record(u"second"_s));
    QTRY_COMPARE(answers, QStringList{u"second"_s});
    QCOMPARE(shown.size(), window);
    QCOMPARE(shown.pixelColor(0, 0), QColor(Qt::blue));
    // The replaced request's answer never comes, nor a second one.
    QTest::qWait(300);
    QCOMPARE(answers, QStringList{u"second"_s});

    m_loader.request(dir.filePath(u"missing.png"_s), window, this, record(u"missing"_s));
    QVERIFY(answers.size() == 1);
    QTRY_COMPARE(answers.size(), 2);
    QVERIFY2(answers.last().startsWith(u"missing: "_s), qPrintable(answers.last()));
    m_loader.request(QString(), window, this, record(u"none"_s));
    QTRY_COMPARE(answers.last(), u"none"_s);
    QVERIFY(shown.isNull());
}

// The first picture's answer is waiting on the socket, unread, when the second is asked for: it is the
// first's, and the second's comes after it.
void PictureLoaderTest::shouldNotTakeAnEarlierAnswerForTheLatestRequest()
{
    QTemporaryDir dir;
    QStringList paths;
    for (const auto &[name, fill] : {std::pair{u"red.png"_s, Qt::red}, std::pair{u"blue.png"_s, Qt::blue}}) {
        QImage image(window, QImage::Format_RGB32);
        image.fill(fill);
        paths << dir.filePath(name);
        QVERIFY(image.save(paths.last()));
    }
    QStringList answers;
    QImage shown;
    const auto record = [&answers, &shown](const QString &name) {
        return recorder(name, answers, shown);
    };
    m_loader.request(paths[0], window, this, record(u"red"_s));
    // Waited for outside the event loop, so that the loader reads nothing of it yet.
    pollfd answered{m_loader.process().socket(), POLLIN, 0};
    QCOMPARE(::poll(&answered, 1, 60'000), 1);
    m_loader.request(paths[1], window, this, record(u"blue"_s));
    QTRY_COMPARE(answers, QStringList{u"blue"_s});
    QCOMPARE(shown.pixelColor(0, 0), QColor(Qt::blue));
}

// A start prepared for a large window and loaded for a small one: the answer for the large window, larger
// than any for the small one, is no fault of the decoder process, which goes on.
void PictureLoaderTest::shouldDropAStaleAnswerForALargerWindow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"large.png"_s);
    const QSize large(400, 400);
    QVERIFY(pattern(large).save(path));
    const qint64 decoder = m_loader.process().pid();
    m_loader.prepare(path, large);
    // Waited for outside the event loop, so that the loader reads nothing of it yet.
    pollfd answered{m_loader.process().socket(), POLLIN, 0};
    QCOMPARE(::poll(&answered, 1, 60'000), 1);
    const QSize small(50, 50);
    QImage picture;
    QString error;
    QVERIFY2(m_loader.load(path, small, picture, &error), qPrintable(error));
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), pattern(small));
    QCOMPARE(m_loader.process().pid(), decoder);
}

// An invalid colour stands for a load that has to fail.
void PictureLoaderTest::shouldLoadWhatWasPreparedAndOnlyThat_data()
{
    QTest::addColumn<QString>("prepared");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("the prepared picture") << u"blue.png"_s << u"blue.png"_s << QColor(Qt::blue);
    QTest::newRow("another picture than the prepared one")
        << u"blue.png"_s << u"red.png"_s << QColor(Qt::red);
    QTest::newRow("a prepared file that is missing") << u"missing.png"_s << u"missing.png"_s << QColor();
    QTest::newRow("a prepared file that is missing, then a picture")
        << u"missing.png"_s << u"red.png"_s << QColor(Qt::red);
}

// The start sends its picture ahead and loads it later: the answer is the loaded picture's, as if it had
// not been prepared.
void PictureLoaderTest::shouldLoadWhatWasPreparedAndOnlyThat()
{
    QFETCH(QString, prepared);
    QFETCH(QString, loaded);
    QFETCH(QColor, colour);
    QTemporaryDir dir;
    for (const auto &[name, fill] : {std::pair{u"blue.png"_s, Qt::blue}, std::pair{u"red.png"_s, Qt::red}}) {
        QImage image(QSize(300, 300), QImage::Format_RGB32);
        image.fill(fill);
        QVERIFY(image.save(dir.filePath(name)));
    }
    QString unprepared;
    QImage expected;
    // Loaded once without preparing, to learn the outcome and the exact error text that the
    // prepared load has to match.
    const bool expectedLoaded = m_loader.load(dir.filePath(loaded), window, expected, &unprepared);

    // Returns nothing, so a missing file shows only in the load that follows. That load may also
    // ask for another path, and must then not get the prepared picture.
    m_loader.prepare(dir.filePath(prepared), window);
    QImage picture;
    QString error;
    const bool done = m_loader.load(dir.filePath(loaded), window, picture, &error);
    QCOMPARE(done, colour.isValid());
    QCOMPARE(done, expectedLoaded);
    QCOMPARE(error, unprepared);
    if (done) {
        QCOMPARE(picture.size(), window);
        QCOMPARE(picture.pixelColor(0, 0), colour);
    }
    // Nothing of the prepared request is left to answer a later one.
    QVERIFY(m_loader.load(dir.filePath(u"red.png"_s), window, picture, &error));
    QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::red));
}

// The start prepares its picture, then the window prepares it once more: it is decoded once. The file
// changes between the two only to tell which decode the answer comes from.
void PictureLoaderTest::shouldNotSendAPreparedPictureAgain()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"picture.png"_s);
    QImage blue(window, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QVERIFY(blue.save(path));
    m_loader.prepare(path, window);
    // Waited for outside the event loop, so that the loader reads nothing of it yet.
    pollfd answered{m_loader.process().socket(), POLLIN, 0};
    QCOMPARE(::poll(&answered, 1, 60'000), 1);
    QImage red(window, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(path));
    m_loader.prepare(path, window);
    QImage picture;
    QString error;
    QVERIFY2(m_loader.load(path, window, picture, &error), qPrintable(error));
    QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::blue));
    // Another size is another request.
    m_loader.prepare(path, window);
    m_loader.prepare(path, window / 2);
    QVERIFY2(m_loader.load(path, window / 2, picture, &error), qPrintable(error));
    QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::red));
}

void PictureLoaderTest::shouldNotAnswerAContextThatIsGone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"picture.png"_s);
    QVERIFY(pattern(QSize(640, 480)).save(path));
    bool answered = false;
    auto context = std::make_unique<QObject>();
    m_loader.request(path, window, context.get(),
                     [&answered](bool, const QImage &, const QString &) { answered = true; });
    // The context goes while its request is under way and before the event loop has run, so an
    // answer cannot have been delivered yet. The wait below gives a late one time to show up.
    context.reset();
    QTest::qWait(300);
    QVERIFY(!answered);
    // The loader is ready for the next.
    QImage picture;
    QString error;
    QVERIFY2(m_loader.load(path, window, picture, &error), qPrintable(error));
}

void PictureLoaderTest::shouldRefuseAPictureWhoseFileSystemDoesNotAnswer_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("look-up") << u"silent-lookup.png"_s;
    QTest::newRow("opening") << u"silent-open.png"_s;
    QTest::newRow("read") << u"silent-read.png"_s;
}

// A network folder whose server has gone: each picture there is refused after its deadline, the clock's
// own thread turns on meanwhile, and the next picture loads.
void PictureLoaderTest::shouldRefuseAPictureWhoseFileSystemDoesNotAnswer()
{
    QFETCH(QString, name);
    const SilentFileSystem silent;
    if (!silent.whyNot().isEmpty())
        QSKIP(qPrintable(silent.whyNot()));
    const QString path = silent.filePath(name);

    // "Set".
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
    ticker.start(100);
    QStringList answers;
    QImage shown;
    m_loader.request(path, window, this, recorder(u"silent"_s, answers, shown));
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30'000);
    QVERIFY2(answers.first().startsWith(u"silent: Reading the picture took longer than "_s),
             qPrintable(answers.first()));
    QVERIFY(turns > 0);
    // The start.
    QImage picture;
    QString error;
    QVERIFY(!m_loader.load(path, window, picture, &error));
    QVERIFY2(error.startsWith(u"Reading the picture took longer than "_s), qPrintable(error));

    QTemporaryDir dir;
    const QString good = dir.filePath(u"good.png"_s);
    QVERIFY(pattern(window).save(good));
    QVERIFY2(m_loader.load(good, window, picture, &error), qPrintable(error));
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), pattern(window));
}

// Each press on a picture in a file system that does not answer leaves a child held there; a few are
// let be, and then every picture is refused at once until the file system answers.
void PictureLoaderTest::shouldRefuseAtOnceWhileEarlierPicturesFileSystemHasNotAnswered()
{
    std::optional<SilentFileSystem> silent(std::in_place);
    if (!silent->whyNot().isEmpty())
        QSKIP(qPrintable(silent->whyNot()));
    QImage picture;
    QString error;
    for (int press = 0; press < BoundedChild::mostStillEnding; ++press) {
        QVERIFY(!m_loader.load(silent->filePath(u"silent-open.png"_s), window, picture, &error));
        QVERIFY2(error.startsWith(u"Reading the picture took longer than "_s), qPrintable(error));
    }
    QTemporaryDir dir;
    const QString good = dir.filePath(u"good.png"_s);
    QVERIFY(pattern(window).save(good));
    const QString refused =
        u"The file system of earlier pictures has not answered: no picture is read until it does."_s;
    for (const QString &path : {silent->filePath(u"silent-open.png"_s), good}) {
        QVERIFY(!m_loader.load(path, window, picture, &error));
        QCOMPARE(error, refused);
    }

    silent.reset();
    QTRY_VERIFY(m_loader.load(good, window, picture, &error));
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), pattern(window));
}

// A decoder process that does not end when it is stopped, held in a file system that does not answer,
// costs the clock a moment, not its seconds: it is let be, and waited for by the next start once it ends.
void PictureLoaderTest::shouldNotWaitForADecoderHeldInAFileSystemThatDoesNotAnswer()
{
    std::optional<SilentFileSystem> silent(std::in_place);
    if (!silent->whyNot().isEmpty())
        QSKIP(qPrintable(silent->whyNot()));
    // In the decoder program's role, a program that opens a file there, as a decoder with a hole might.
    QTemporaryDir dir;
    QFile program(dir.filePath(u"held"_s));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\nexec head -c 1 '" + QFile::encodeName(silent->filePath(u"silent-open.png"_s)) +
                  "'\n");
    program.close();
    QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    pid_t held = -1;
    {
        const DecoderProcess decoder = DecoderProcess::startProgram(QFile::encodeName(program.fileName()));
        QVERIFY2(decoder.isRunning(), qPrintable(decoder.startError()));
        held = decoder.pid();
        QTRY_COMPARE(waitingCallOf(held), long(SYS_openat));
        QTRY_VERIFY(silent->hasTaken("open /silent-open.png"));
    }
    QCOMPARE(stateOf(held), 'D');

    silent.reset();
    QTRY_COMPARE(stateOf(held), 'Z');
    {
        const DecoderProcess next = DecoderProcess::start();
        QVERIFY2(next.isRunning(), qPrintable(next.startError()));
    }
    QCOMPARE(::waitpid(held, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
}

// Killed while it waits for a picture: it is no zombie of the clock's, and the next picture loads.
void PictureLoaderTest::shouldWaitAtOnceForADecoderThatDied()
{
    const qint64 decoder = m_loader.process().pid();
    QVERIFY(::kill(pid_t(decoder), SIGKILL) == 0);
    QTRY_VERIFY(!QFile::exists(u"/proc/%1"_s.arg(decoder)));
    QTemporaryDir dir;
    const QString good = dir.filePath(u"good.png"_s);
    QVERIFY(pattern(window).save(good));
    QImage picture;
    QString error;
    QVERIFY2(m_loader.load(good, window, picture, &error), qPrintable(error));
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), pattern(window));
}

void PictureLoaderTest::shouldDecodeWhileAnotherThreadLogs()
{
    // The clock runs threads of Qt's, which may hold Qt's logging lock or the allocator's at any moment;
    // the decoder process was started before them, so a decode never waits for them.
    std::atomic<bool> stop = false;
    // The flag is atomic because one thread sets it while the other reads it in a loop.
    std::unique_ptr<QThread> noise(QThread::create([&stop] {
        while (!stop)
            qDebug("noise from another thread");
    }));
    // Drops the messages, which would otherwise flood the test's output. It is installed before
    // the noise starts, so that none gets through.
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    noise->start();
    int refused = 0;
    QString lastError;
    // Whether a decode coincides with a held lock is a matter of chance, hence the many tries. The
    // damaged JPEG has to load each time, and any failure counts, not only a timeout.
    for (int i = 0; i < 200; ++i) {
        QImage picture;
        QString error;
        if (!m_loader.load(QStringLiteral(PICTURES_DIR "/truncated.jpg"), window, picture, &error)) {
            ++refused;
            lastError = error;
        }
    }
    // The order matters: waiting before the flag is set would never end, and the earlier message
    // handler comes back only after the noisy thread has finished.
    stop = true;
    noise->wait();
    qInstallMessageHandler(previous);
    QVERIFY2(refused == 0, qPrintable(u"%1 of 200 failed: %2"_s.arg(refused).arg(lastError)));
}

int main(int argc, char *argv[])
{
    // As the clock does: the decoder process first, before the application.
    DecoderProcess decoder = DecoderProcess::start();
    QGuiApplication app(argc, argv);
    // The process is moved into the test's loader, so decoder is not to be used after this. Being
    // declared after the application, the test and its loader are destroyed before it.
    PictureLoaderTest test(std::move(decoder));
    return QTest::qExec(&test, argc, argv);
}

#include "pictureloadertest.moc"
