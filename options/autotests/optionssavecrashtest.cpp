#include "savedrecords.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList folderEntries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString describe(const OptionsRecord &record)
{
    return u"%1 | %2 | %3"_s.arg(record.top.value_or(u"(none)"_s), record.left.value_or(u"(none)"_s),
                                 record.picturePath.value_or(u"(none)"_s));
}

} // namespace

class OptionsSaveCrashTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldKeepOneWholeRecordWhenKilledWhileSaving();
};

// A child saving one record after another is killed with SIGKILL at a random moment, again and again.
// After each kill options.txt must hold exactly one record that the child had saved or was saving, and
// no temporary file may pile up.
void OptionsSaveCrashTest::shouldKeepOneWholeRecordWhenKilledWhileSaving()
{
    constexpr int kills = 200;
    constexpr int savesPerRun = 20000;
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("random seed %u", seed);
    QRandomGenerator random(seed);

    QTemporaryDir dir;
    const QString optionsPath = dir.filePath(u"options.txt"_s);
    OptionsRecord stored = savedRecord(0, 0);
    QVERIFY(WriteOptionsFile(dir.path(), stored));

    int savesSeen = 0;
    int killedBeforeReport = 0;
    int leftStaged = 0;
    for (int run = 1; run <= kills; ++run) {
        QProcess saver;
        saver.start(QStringLiteral(OPTIONSSAVER),
                    {dir.path(), QString::number(run), QString::number(savesPerRun)});
        QVERIFY2(saver.waitForStarted(), qPrintable(saver.errorString()));
        // The kill comes while the child is saving, however slowly a loaded machine starts it.
        QVERIFY2(saver.waitForReadyRead(30'000), "the child reported no save");
        QThread::usleep(random.bounded(60'000));
        saver.kill();
        QVERIFY(saver.waitForFinished());
        const QByteArray errors = saver.readAllStandardError();
        QVERIFY2(errors.isEmpty(), errors.constData());
        QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

        const QList<QByteArray> reported = saver.readAllStandardOutput().split('\n');
        // The last piece is what follows the last line end: empty.
        const int lastReported = reported.size() > 1 ? reported[reported.size() - 2].toInt() : -1;
        savesSeen += lastReported + 1;

        // The save after the last reported one may have been complete when the kill came, or not begun.
        const OptionsRecord reportedRecord = lastReported >= 0 ? savedRecord(run, lastReported) : stored;
        const OptionsRecord nextRecord = savedRecord(run, lastReported + 1);
        OptionsRecord read;
        QString error;
        QVERIFY2(ReadOptionsFile(dir.path(), read, &error), qPrintable(error));
        QVERIFY2(read == reportedRecord || read == nextRecord,
                 qPrintable(u"run %1, after save %2: %3"_s.arg(run).arg(lastReported).arg(describe(read))));
        QCOMPARE(fileBytes(optionsPath), savedBytes(read));
        killedBeforeReport += read == nextRecord ? 1 : 0;

        // A kill between naming the new file and renaming it leaves that name; the next save removes it.
        QStringList left = folderEntries(dir);
        QVERIFY(left.removeOne(u"options.txt"_s));
        for (const QString &name : std::as_const(left))
            QVERIFY2(name.startsWith(u"options.txt.saving-"_s), qPrintable(name));
        if (lastReported >= 0)
            QVERIFY2(left.size() <= 1, qPrintable(left.join(u", "_s)));
        leftStaged += left.size();
        stored = read;
    }
    qInfo("%d kills, %d saves reported complete, %d kills after a save was complete but not yet reported, "
          "%d staged files seen after a kill",
          kills, savesSeen, killedBeforeReport, leftStaged);
    // Every kill came after at least one reported save.
    QVERIFY(savesSeen >= kills);

    QVERIFY(WriteOptionsFile(dir.path(), savedRecord(kills + 1, 0)));
    QCOMPARE(folderEntries(dir), QStringList{u"options.txt"_s});
}

QTEST_GUILESS_MAIN(OptionsSaveCrashTest)
#include "optionssavecrashtest.moc"
