/*
 * Checks the keyed cache file from both sides, on real files in a temporary folder for each test.
 * What was written must come back under the same key only, and a write must replace whatever name
 * is at the path without reaching through a link. Files of another form, and things that are no
 * plain file, must read as nothing, and a refused write must give its reason.
 */
#include "storage/keyedcachefile.h"

#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace TestFiles;

class KeyedCacheFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldReadBackWhatItKeptInAFolderItMakes()
    {
        QTemporaryDir dir;
        // Neither cache nor the folder in it exists yet, so the write has to make both.
        const QString path = dir.filePath(u"cache/Quorvane/kept"_s);
        QString error;
        QVERIFY2(writeKeyedCacheFile(path, u"ko_KR 81 96"_s, u"8.5\tAP h:mm:ss 오후"_s, &error),
                 qPrintable(error));
        QCOMPARE(readKeyedCacheFile(path, u"ko_KR 81 96"_s), u"8.5\tAP h:mm:ss 오후"_s);
        QCOMPARE(readKeyedCacheFile(path, u"ko_KR 81 120"_s), std::nullopt);

        // The file has room for one key: this write replaces the first text, so the key ending in
        // 96 must read as nothing afterwards.
        QVERIFY(writeKeyedCacheFile(path, u"ko_KR 81 120"_s, u"7"_s, &error));
        QCOMPARE(readKeyedCacheFile(path, u"ko_KR 81 120"_s), u"7"_s);
        QCOMPARE(readKeyedCacheFile(path, u"ko_KR 81 96"_s), std::nullopt);
    }

    void shouldReadNothingUnderAnotherKeyOfTheSameLength_data()
    {
        // Each of these keys has 11 characters, like the kept ko_KR 81 96, so a reader that
        // compared only lengths, or ignored case, would be caught.
        QTest::addColumn<QString>("other");
        QTest::newRow("another locale") << u"ta_IN 81 96"_s;
        QTest::newRow("another DPI") << u"ko_KR 81 72"_s;
        QTest::newRow("another case") << u"ko_kr 81 96"_s;
        QTest::newRow("the same words in another order") << u"ko_KR 96 81"_s;
    }

    void shouldReadNothingUnderAnotherKeyOfTheSameLength()
    {
        QFETCH(QString, other);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"kept"_s);
        QString error;
        QVERIFY2(writeKeyedCacheFile(path, u"ko_KR 81 96"_s, u"8.5"_s, &error), qPrintable(error));
        QCOMPARE(readKeyedCacheFile(path, other), std::nullopt);
    }

    void shouldReplaceALinkInsteadOfWritingWhereItLeads()
    {
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(u"notes.txt"_s);
        writeBytes(elsewhere, "the user's own");
        const QString path = dir.filePath(u"kept"_s);
        QVERIFY(QFile::link(elsewhere, path));
        // This link leads to nothing: a write that followed it would create nowhere, which is
        // checked below.
        QVERIFY(QFile::link(dir.filePath(u"nowhere"_s), dir.filePath(u"dangling"_s)));
        QString error;
        QVERIFY2(writeKeyedCacheFile(path, u"key"_s, u"text"_s, &error), qPrintable(error));
        QVERIFY2(writeKeyedCacheFile(dir.filePath(u"dangling"_s), u"key"_s, u"text"_s, &error),
                 qPrintable(error));

        QCOMPARE(readBytes(elsewhere), QByteArray("the user's own"));
        QVERIFY(!QFile::exists(dir.filePath(u"nowhere"_s)));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(readKeyedCacheFile(path, u"key"_s), u"text"_s);
        // The three are notes.txt, kept and dangling; a fourth would be a temporary file left
        // behind. System and Hidden bring broken links and dot files into the count.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 3);
    }

    void shouldReadNothingFromWhatItDidNotKeep_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        // A good file splits at its line breaks into 3 parts, the last one empty. This row and the
        // next give 2 parts, and the one with a third line gives 4.
        QTest::newRow("key only") << QByteArray("key\n");
        QTest::newRow("no last line break") << QByteArray("key\ntext");
        QTest::newRow("a third line") << QByteArray("key\ntext\nmore\n");
        // The first line is then the key with a carriage return at its end, which does not equal
        // the key.
        QTest::newRow("carriage returns") << QByteArray("key\r\ntext\r\n");
        QTest::newRow("not UTF-8") << QByteArray("key\n\xff\xfe\n");
        // 4 + 4096 + 1 = 4101 bytes, over the limit of 4096, though key and line breaks are as
        // they should be.
        QTest::newRow("too long") << "key\n" + QByteArray(maxKeyedCacheFileBytes, 'x') + '\n';
    }

    void shouldReadNothingFromWhatItDidNotKeep()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"kept"_s);
        writeBytes(path, bytes);
        QCOMPARE(readKeyedCacheFile(path, u"key"_s), std::nullopt);
    }

    void shouldNeitherWaitForNorReadWhatIsNoFile()
    {
        QTemporaryDir dir;
        QCOMPARE(readKeyedCacheFile(dir.filePath(u"missing"_s), u"key"_s), std::nullopt);
        QCOMPARE(readKeyedCacheFile(dir.path(), u"key"_s), std::nullopt);
        const QString fifo = dir.filePath(u"fifo"_s);
        // An ordinary blocking open for reading would hang on this FIFO, as nothing ever opens it
        // for writing.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(readKeyedCacheFile(fifo, u"key"_s), std::nullopt);
        QCOMPARE(readKeyedCacheFile(u"/dev/zero"_s, u"key"_s), std::nullopt);
    }

    void shouldRefuseLineBreaksAndAFolderThatCannotBeMade()
    {
        QTemporaryDir dir;
        QString error;
        // Refused before the folder or a temporary file is made, so nothing appears at the path.
        QVERIFY(!writeKeyedCacheFile(dir.filePath(u"kept"_s), u"key"_s, u"two\nlines"_s, &error));
        QCOMPARE(error, u"A kept text or its key holds a line break."_s);
        QVERIFY(!QFile::exists(dir.filePath(u"kept"_s)));

        writeBytes(dir.filePath(u"file"_s), "bytes");
        QVERIFY(!writeKeyedCacheFile(dir.filePath(u"file/kept"_s), u"key"_s, u"text"_s, &error));
        QVERIFY2(error.startsWith(u"The folder "_s), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(KeyedCacheFileTest)
#include "keyedcachefiletest.moc"
