#include "widgets/cachedclocklabelfit.h"

#include "widgets/clocklabelfit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<QString>)

// The label's fit on either of the tests' two screens, which differ in their logical DPI
// (widgets/autotests/twoscreens.json): "usual" is the primary one, "larger text" the other.
class CachedClockLabelFitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldStartWithTheKeptFitAndKeepTheOneOnItsScreen_data();
    void shouldStartWithTheKeptFitAndKeepTheOneOnItsScreen();
};

void CachedClockLabelFitTest::shouldStartWithTheKeptFitAndKeepTheOneOnItsScreen_data()
{
    // The fit kept (measured on that screen, or a made-up text), the screen the clock shows on, the fit
    // started with and the one after the check (the screen it was measured on), and what is kept anew.
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("shownOn");
    QTest::addColumn<QString>("started");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("keptAnew");
    QTest::newRow("nothing kept") << QString() << u"usual"_s << u"usual"_s << u"usual"_s << u"usual"_s;
    QTest::newRow("kept as it measures") << u"usual"_s << u"usual"_s << u"usual"_s << u"usual"_s << QString();
    QTest::newRow("kept out of date")
        << u"larger text"_s << u"usual"_s << u"larger text"_s << u"usual"_s << u"usual"_s;
    QTest::newRow("made up") << u"made up"_s << u"usual"_s << u"usual"_s << u"usual"_s << u"usual"_s;
    QTest::newRow("nothing kept, shown on another screen")
        << QString() << u"larger text"_s << u"usual"_s << u"larger text"_s << u"larger text"_s;
    QTest::newRow("kept, shown on another screen")
        << u"usual"_s << u"larger text"_s << u"usual"_s << u"larger text"_s << u"larger text"_s;
}

void CachedClockLabelFitTest::shouldStartWithTheKeptFitAndKeepTheOneOnItsScreen()
{
    QFETCH(QString, kept);
    QFETCH(QString, shownOn);
    QFETCH(QString, started);
    QFETCH(QString, checked);
    QFETCH(QString, keptAnew);
    QScreen *const usual = QGuiApplication::primaryScreen();
    QList<QScreen *> others = QGuiApplication::screens();
    others.removeOne(usual);
    QCOMPARE(others.size(), 1);
    // A 12-hour time, which needs less than the design size in the clock's label.
    const QLocale english(u"en_US"_s);
    QFont font(u"DejaVu Sans"_s);
    font.setPointSizeF(9.75);
    QLabel label;
    label.setFixedSize(81, 17);
    const auto on = [&](const QString &screen) {
        label.setScreen(screen == u"usual"_s ? usual : others.first());
        return fitClockLabel(english, label, font);
    };
    const QMap<QString, ClockTimeFit> fits{{u"usual"_s, on(u"usual"_s)},
                                           {u"larger text"_s, on(u"larger text"_s)}};
    QVERIFY(fits[u"usual"_s] != fits[u"larger text"_s]);
    const auto text = [&fits](const QString &which) {
        return which.isEmpty()         ? std::optional<QString>()
               : which == u"made up"_s ? std::optional<QString>(u"9.75\tHH:mm:ss zzz"_s)
                                       : std::optional<QString>(clockTimeFitText(fits[which]));
    };

    label.setScreen(usual);
    CachedClockLabelFit fit(english, label, font);
    fit.start(text(kept));
    QCOMPARE(fit.fit(), fits[started]);
    QCOMPARE(fit.key(), clockLabelFitKey(english, label, font));

    label.setScreen(shownOn == u"usual"_s ? usual : others.first());
    const CachedClockLabelFit::Refit refit = fit.refitOnItsScreen();
    QCOMPARE(fit.fit(), fits[checked]);
    QCOMPARE(refit.fitChanged, started != checked);
    QCOMPARE(refit.textToCache, text(keptAnew));
}

QTEST_MAIN(CachedClockLabelFitTest)
#include "cachedclocklabelfittest.moc"
