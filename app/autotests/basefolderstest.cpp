/*
 * Checks ignoreRelativeBaseFolders and runtimeFolder against environment variables that the tests
 * set themselves. Each test builds an Environment before its first qputenv, so that the saved
 * values are the process's own and come back when the test returns, even through a failed check.
 * The variables are then overwritten, the function under test runs, and the folders are read
 * through QStandardPaths or from the return value.
 */
#include "app/basefolders.h"

#include <QDir>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Sets the variables for one test and gives the process's own back at its end.
class Environment
{
public:
    Environment()
    {
        for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            m_saved.append({variable, qgetenv(variable), qEnvironmentVariableIsSet(variable)});
    }
    ~Environment()
    {
        for (const Saved &saved : std::as_const(m_saved)) {
            // A variable that was unset is removed again, since one set to an empty value would
            // still count as set.
            if (saved.set)
                qputenv(saved.variable, saved.value);
            else
                qunsetenv(saved.variable);
        }
    }
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

private:
    struct Saved
    {
        const char *variable;
        QByteArray value;
        bool set;
    };
    QList<Saved> m_saved;
};

} // namespace

class BaseFoldersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldUseTheHomeFoldersWhereTheVariablesAreNoAbsolutePaths_data();
    void shouldUseTheHomeFoldersWhereTheVariablesAreNoAbsolutePaths();
    void shouldMakeNoRuntimeFolderInTheCurrentFolder();
    void shouldUseAnAbsoluteRuntimeFolder();
};

void BaseFoldersTest::shouldUseTheHomeFoldersWhereTheVariablesAreNoAbsolutePaths_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("kept");
    QTest::newRow("a relative path") << u"settings"_s << false;
    QTest::newRow("the current folder") << u"."_s << false;
    QTest::newRow("from the current folder") << u"./settings"_s << false;
    QTest::newRow("from the folder above") << u"../settings"_s << false;
    // The null string encodes to no bytes, so the variable is set but empty, which must count as
    // no path.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("an absolute path") << u"/srv/settings"_s << true;
}

void BaseFoldersTest::shouldUseTheHomeFoldersWhereTheVariablesAreNoAbsolutePaths()
{
    QFETCH(QString, value);
    QFETCH(bool, kept);
    const Environment environment;
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(value));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(value));

    ignoreRelativeBaseFolders();
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
             kept ? value : home.filePath(u".config"_s));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
             kept ? value : home.filePath(u".cache"_s));
}

void BaseFoldersTest::shouldMakeNoRuntimeFolderInTheCurrentFolder()
{
    const Environment environment;
    QTemporaryDir current;
    const QString before = QDir::currentPath();
    // Declared after the temporary folder and so run before its removal: the process has left the
    // folder by the time it is deleted.
    const auto restore = qScopeGuard([&before] { QDir::setCurrent(before); });
    QVERIFY(QDir::setCurrent(current.path()));
    qputenv("XDG_RUNTIME_DIR", "runtime");

    // The relative value comes back as it was given, and the listing below, hidden entries
    // included, shows that no folder was made for it.
    QCOMPARE(runtimeFolder(), u"runtime"_s);
    QCOMPARE(QDir(current.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void BaseFoldersTest::shouldUseAnAbsoluteRuntimeFolder()
{
    const Environment environment;
    QTemporaryDir runtime;
    // A runtime folder is meant for its user alone, so the mode is set here rather than left to
    // how the temporary folder was made.
    QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCOMPARE(runtimeFolder(), runtime.path());
}

QTEST_GUILESS_MAIN(BaseFoldersTest)
#include "basefolderstest.moc"
