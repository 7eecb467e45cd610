/*
 * Runs the start cache against a temporary folder that XDG_CACHE_HOME points to, in one test: a
 * miss, a text kept and read back, the bytes on disk, and last a cache folder that cannot be made.
 */
#include "storage/cachefolderstartcache.h"

#include "testfiles.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestFiles;

class CacheFolderStartCacheTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldKeepTextsInTheUsersCacheFolder();
};

void CacheFolderStartCacheTest::shouldKeepTextsInTheUsersCacheFolder()
{
    QTemporaryDir folder;
    const QByteArray before = qgetenv("XDG_CACHE_HOME");
    // Runs on every return, also the early one of a failed QCOMPARE, so the changed environment
    // and logging rules do not outlast the test.
    const auto restore = qScopeGuard([&before] {
        qputenv("XDG_CACHE_HOME", before);
        QLoggingCategory::setFilterRules(QString());
    });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder.path()));
    CacheFolderStartCache cache;
    QCOMPARE(cache.cachedText(u"key"_s), std::nullopt);
    cache.cacheText(u"key"_s, u"9.25\th:mm:ss AP"_s);
    QCOMPARE(cache.cachedText(u"key"_s), u"9.25\th:mm:ss AP"_s);
    QCOMPARE(cache.cachedText(u"another key"_s), std::nullopt);
    const QString file = folder.filePath(QCoreApplication::applicationName() + u"/kept-for-start"_s);
    QCOMPARE(readBytes(file), QByteArray("key\n9.25\th:mm:ss AP\n"));

    // A cache folder that cannot be made keeps nothing, and costs nothing but the logged reason.
    writeBytes(folder.filePath(u"file"_s), "bytes");
    // The cache folder would now lie below a plain file, so making it fails. The same cache object
    // sees the change, as it asks for the location on each call.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder.filePath(u"file"_s)));
    QLoggingCategory::setFilterRules(u"quorvane.platform.info=true"_s);
    // Announced before the call that logs: QTest fails the test if the message does not come.
    QTest::ignoreMessage(
        QtInfoMsg,
        QRegularExpression(u"^What the start keeps for the next is not kept: "
                           u"\"The folder .*/file/cachefolderstartcachetest cannot be made.\"$"_s));
    cache.cacheText(u"key"_s, u"5\th:mm:ss AP"_s);
    QCOMPARE(readBytes(folder.filePath(u"file"_s)), QByteArray("bytes"));
}

QTEST_GUILESS_MAIN(CacheFolderStartCacheTest)
#include "cachefolderstartcachetest.moc"
