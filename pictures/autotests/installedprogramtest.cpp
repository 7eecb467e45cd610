// The decoder program starts only where no one but root or the user the clock runs as could have put it:
// a program planted in a folder that others may write, or that another user owns, is refused with the
// reason and never runs; the layouts that the build and the installs make start it, from the file that
// was checked.

#include "pictures/decoderprocess.h"
#include "pictures/pictureloader.h"
#include "privileges.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString decoderName = u"quorvane-picture-decoder"_s;

// An install's layout in a folder of its own, as a user's install into their home makes it: the clock's
// folder and the decoder program's under one prefix, each written by its owner only.
class Layout
{
public:
    // Lays it out with program in the decoder program's place; false where that fails.
    bool make(const QString &program)
    {
        if (!m_dir.isValid() || !QDir().mkpath(clockFolder()) || !QDir().mkpath(path(decoderFolder)))
            return false;
        for (QString folder = path(decoderFolder); folder.size() >= prefix().size();
             folder = QFileInfo(folder).path()) {
            if (!setMode(folder, 0755))
                return false;
        }
        return QFile::copy(program, decoder()) && setMode(decoder(), 0755);
    }

    QString prefix() const { return m_dir.filePath(u"prefix"_s); }
    // The file or folder at relative under the prefix; the prefix itself for the empty path.
    QString path(const QString &relative) const
    {
        return relative.isEmpty() ? prefix() : prefix() + u'/' + relative;
    }
    QString clockFolder() const { return path(QStringLiteral(QUORVANE_PROGRAM_DIR)); }
    QString decoder() const { return path(decoderFolder) + u'/' + decoderName; }
    // The file that the planted program would leave, were it started.
    QString marker() const { return path(decoderFolder) + u"/ran"_s; }
    QString elsewhere() const { return m_dir.filePath(u"elsewhere"_s); }

    static bool setMode(const QString &path, mode_t mode)
    {
        return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    }

    static inline const QString decoderFolder = QStringLiteral(QUORVANE_DECODER_DIR);

private:
    QTemporaryDir m_dir;
};

QByteArray nameOf(pid_t process)
{
    QFile name(u"/proc/%1/comm"_s.arg(process));
    return name.open(QIODevice::ReadOnly) ? name.readAll() : QByteArray();
}

DecoderProcess startBeside(const Layout &layout)
{
    return DecoderProcess::startInstalledBeside(QFile::encodeName(layout.clockFolder()));
}

// How a row spoils the layout.
enum class Spoil
{
    Mode,
    // Given to another user.
    Owner,
    // Replaced by a symbolic link to a copy elsewhere that is good in itself.
    Link
};

} // namespace

Q_DECLARE_METATYPE(Spoil)

class InstalledProgramTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldNotStartAProgramThatOthersCouldHavePlanted_data();
    void shouldNotStartAProgramThatOthersCouldHavePlanted();
    void shouldStartTheDecoderOfAGoodLayout_data();
    void shouldStartTheDecoderOfAGoodLayout();
    void shouldNameAMissingDecoderProgram();
};

void InstalledProgramTest::shouldNotStartAProgramThatOthersCouldHavePlanted_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason");

    const QString decoderFolder = Layout::decoderFolder;
    const QString helpers = QFileInfo(decoderFolder).path();
    const QString decoder = decoderFolder + u'/' + decoderName;
    const QString byOthers = u"may be written by others than its owner (mode %1)"_s;
    QTest::newRow("the prefix written by all, as /tmp is")
        << QString() << Spoil::Mode << 01777 << byOthers.arg(u"1777"_s);
    QTest::newRow("the helpers' folder written by its group")
        << helpers << Spoil::Mode << 0775 << byOthers.arg(u"0775"_s);
    QTest::newRow("the decoder's folder written by all")
        << decoderFolder << Spoil::Mode << 0777 << byOthers.arg(u"0777"_s);
    QTest::newRow("the decoder program written by others")
        << decoder << Spoil::Mode << 0757 << byOthers.arg(u"0757"_s);
    const QString link = u"is a symbolic link"_s;
    QTest::newRow("the decoder program a link") << decoder << Spoil::Link << 0 << link;
    QTest::newRow("the decoder's folder a link") << decoderFolder << Spoil::Link << 0 << link;
    const QString owner = u"belongs to user %1, not to root or to the clock's user (%2)"_s;
    const std::optional<Privileges::Account> nobody = Privileges::nobody();
    const uid_t other = nobody ? nobody->uid : 65534;
    for (const QString &at : {QString(), decoderFolder, decoder})
        QTest::addRow("%s owned by nobody", at.isEmpty() ? "the prefix" : qPrintable(at))
            << at << Spoil::Owner << 0 << owner.arg(other).arg(::geteuid());
}

void InstalledProgramTest::shouldNotStartAProgramThatOthersCouldHavePlanted()
{
    QFETCH(QString, at);
    QFETCH(Spoil, spoil);
    QFETCH(int, mode);
    QFETCH(QString, reason);

    Layout layout;
    QVERIFY(layout.make(QStringLiteral(PLANTED_PROGRAM)));
    const QString spoilt = layout.path(at);
    const QByteArray spoiltPath = QFile::encodeName(spoilt);
    // Unspoilt, the layout starts the planted program, which leaves its marker: the marker's absence below
    // means that it was not started.
    {
        const DecoderProcess planted = startBeside(layout);
        QVERIFY2(planted.isRunning(), qPrintable(planted.startError()));
        QTRY_VERIFY(QFile::exists(layout.marker()));
        QVERIFY(QFile::remove(layout.marker()));
    }

    if (spoil == Spoil::Owner) {
        const std::optional<Privileges::Account> nobody = Privileges::nobody();
        if (!nobody)
            QSKIP("there is no user nobody to give the file to");
        if (nobody->uid == ::geteuid())
            QSKIP("the test runs as nobody, the other user that it would give the file to");
        if (::chown(spoiltPath.constData(), nobody->uid, nobody->gid) != 0)
            QSKIP(qPrintable(
                u"chown to nobody is refused: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)))));
    }

    if (spoil == Spoil::Mode) {
        QVERIFY(Layout::setMode(spoilt, mode_t(mode)));
    } else if (spoil == Spoil::Link) {
        const QString target = layout.elsewhere() + u'/' + QFileInfo(spoilt).fileName();
        QVERIFY(QDir().mkpath(QFileInfo(target).path()) && QDir().rename(spoilt, target));
        QVERIFY(QFile::link(target, spoilt));
    }

    const DecoderProcess refused = startBeside(layout);
    QVERIFY(!refused.isRunning());
    QCOMPARE(refused.pid(), -1);
    QCOMPARE(refused.startError(),
             u"%1 was refused, as only root or the clock's user may have put it where it is: %2 %3"_s.arg(
                 layout.decoder(), spoilt, reason));
    QVERIFY(!QFile::exists(layout.marker()));
    QVERIFY(!QFile::exists(layout.elsewhere() + u"/ran"_s));
}

void InstalledProgramTest::shouldStartTheDecoderOfAGoodLayout_data()
{
    QTest::addColumn<bool>("ownLayout");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("programMode");
    // As the build, or the install of a package, lays it out: owned by root where root built it, and
    // used by any user (as nobody by installedprogramasusertest).
    QTest::newRow("the build's own") << false << 0 << 0;
    QTest::newRow("a user's own install") << true << 0755 << 0755;
    QTest::newRow("a user's own install, kept from others") << true << 0700 << 0500;
}

void InstalledProgramTest::shouldStartTheDecoderOfAGoodLayout()
{
    QFETCH(bool, ownLayout);
    QFETCH(int, folderMode);
    QFETCH(int, programMode);

    Layout layout;
    QString decoderFile = QFileInfo(QStringLiteral(DECODER_PROGRAM)).canonicalFilePath();
    std::optional<DecoderProcess> started;
    if (ownLayout) {
        QVERIFY(layout.make(QStringLiteral(DECODER_PROGRAM)));
        for (QString folder = QFileInfo(layout.decoder()).path(); folder.size() >= layout.prefix().size();
             folder = QFileInfo(folder).path())
            QVERIFY(Layout::setMode(folder, mode_t(folderMode)));
        QVERIFY(Layout::setMode(layout.decoder(), mode_t(programMode)));
        decoderFile = layout.decoder();
        started.emplace(startBeside(layout));
    } else {
        started.emplace(DecoderProcess::start());
    }
    QVERIFY2(started->isRunning(), qPrintable(started->startError()));
    const pid_t decoder = started->pid();
    QCOMPARE(QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(decoder)), decoderFile);
    // Started from a descriptor, it still goes by its name, which others look for it by.
    QTRY_COMPARE(nameOf(decoder), "quorvane-decode\n"_ba);

    // And it decodes.
    QTemporaryDir pictures;
    const QString path = pictures.filePath(u"red.png"_s);
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(path));
    PictureLoader loader(std::move(*started));
    QImage picture;
    QString error;
    QVERIFY2(loader.load(path, QSize(250, 200), picture, &error), qPrintable(error));
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), red);
    QCOMPARE(loader.process().pid(), decoder);
}

void InstalledProgramTest::shouldNameAMissingDecoderProgram()
{
    Layout layout;
    QVERIFY(layout.make(QStringLiteral(PLANTED_PROGRAM)));
    QVERIFY(QFile::remove(layout.decoder()));
    const DecoderProcess missing = startBeside(layout);
    QVERIFY(!missing.isRunning());
    QCOMPARE(missing.startError(),
             u"%1: %2"_s.arg(layout.decoder(), QString::fromLocal8Bit(std::strerror(ENOENT))));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    InstalledProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "installedprogramtest.moc"
