#include "fontfamilies/fontfamilies.h"

#include <QTest>
#include <fontconfig/fontconfig.h>

using namespace Qt::StringLiterals;

class FontFamiliesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldFindOnlyTheFamiliesOfInstalledFonts_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("installed");
        // The clock's own font, which the build installs.
        QTest::newRow("installed") << u"DejaVu Sans"_s << true;
        QTest::newRow("in other case") << u"dejavu sans"_s << true;
        QTest::newRow("not installed") << u"Quorvane No Such Family"_s << false;
        // fontconfig puts fonts in the place of these; no font is named so.
        QTest::newRow("a generic family") << u"sans-serif"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void shouldFindOnlyTheFamiliesOfInstalledFonts()
    {
        QFETCH(QString, family);
        QFETCH(bool, installed);
        QCOMPARE(fontconfigHasFamily(family), installed);
    }

    // fontconfig keeps what it loaded until FcFini(), which the leak checker of the sanitizers' build
    // would count; the program never ends it, as its fonts are used until it ends.
    void cleanupTestCase() { FcFini(); }
};

QTEST_GUILESS_MAIN(FontFamiliesTest)
#include "fontfamiliestest.moc"
