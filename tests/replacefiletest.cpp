/*
 * Exercises replaceFile() on real files, each test in a temporary folder of its own. The tests
 * read back the contents, permissions, link or folder listing afterwards, since the call's return
 * value alone would not show a lost link or a file left behind.
 */
#include "platform/replacefile.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestFiles;

class ReplaceFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldCreateAndReplaceTheFile();
    void shouldKeepThePermissionsOfTheReplacedFile();
    void shouldReplaceTheTargetOfALink();
    void shouldRemoveOnlyItsOwnLeftovers();
    void shouldRefuseAFolderInTheWay();
};

void ReplaceFileTest::shouldCreateAndReplaceTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"options.txt"_s);
    QString error;
    QVERIFY2(replaceFile(path, "first", &error), qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray("first"));
    QVERIFY2(replaceFile(path, "second, longer", &error), qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray("second, longer"));
    // Empty contents are valid too: the file stays and is emptied.
    QVERIFY2(replaceFile(path, QByteArray(), &error), qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray());
    // Hidden files are listed as well, so that a leftover with a leading dot would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"options.txt"_s});
}

void ReplaceFileTest::shouldKeepThePermissionsOfTheReplacedFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"options.txt"_s);
    writeBytes(path, "old");
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QVERIFY(QFile::setPermissions(path, ownerOnly));
    QVERIFY(replaceFile(path, "new", nullptr));
    // On Unix, Qt also reports the current user's rights through the User flags, which were not
    // part of what was set, so they are masked out before comparing.
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly);
}

void ReplaceFileTest::shouldReplaceTheTargetOfALink()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"kept elsewhere.txt"_s);
    const QString link = dir.filePath(u"options.txt"_s);
    writeBytes(target, "old");
    QVERIFY(QFile::link(target, link));
    QVERIFY(replaceFile(link, "new", nullptr));
    // Writing a new file over the link's own path would leave a plain file here and the old text
    // in the target.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readBytes(target), QByteArray("new"));
}

void ReplaceFileTest::shouldRemoveOnlyItsOwnLeftovers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"options.txt"_s);
    // Near misses that must survive: a different suffix, the saving suffix without the dash and
    // digits, and a full leftover name that belongs to another file.
    const QStringList others{u"options.txt.backup"_s, u"options.txt.saving"_s,
                             u"other.txt.saving-0123abcd"_s};
    for (const QString &name : others + QStringList{u"options.txt.saving-0123abcd"_s})
        writeBytes(dir.filePath(name), "left by someone");
    QVERIFY(replaceFile(path, "new", nullptr));
    QStringList expected = others + QStringList{u"options.txt"_s};
    // The listing comes sorted by name, while options.txt was appended last.
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

void ReplaceFileTest::shouldRefuseAFolderInTheWay()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"options.txt"_s));
    QString error;
    QVERIFY(!replaceFile(dir.filePath(u"options.txt"_s), "new", &error));
    QCOMPARE(error, u"A folder of that name is in the way."_s);
    // The refusal must also leave the folder where it was.
    QVERIFY(QFileInfo(dir.filePath(u"options.txt"_s)).isDir());
}

QTEST_GUILESS_MAIN(ReplaceFileTest)
#include "replacefiletest.moc"
