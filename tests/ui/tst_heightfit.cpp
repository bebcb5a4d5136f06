// "Резиновая высота": the view keeps the entry's width and takes the page's height; results that
// come back after the user has moved on must not undo what the user did.

#include "testwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The window with the steps these cases take: the box, and a page that finished loading.
struct Window : TestWindow<>
{
    void setBox(bool checked)
    {
        form.HeightBox->setChecked(checked);
        form.HeightBoxClick();
    }
    // A finished page, without the load signals (those would already refit).
    void pageLoaded(const std::optional<rv::PageMetrics> &metrics)
    {
        browser->metrics = metrics;
        browser->documentLoaded = true;
        ++browser->loadGeneration;
    }
};

rv::PageMetrics withMargins(int body, const QString &top, const QString &bottom, int root)
{
    rv::PageMetrics m = FakeBrowser::page(body, root);
    m.bodyMarginTop = top;
    m.bodyMarginBottom = bottom;
    return m;
}

// A page that reflows: the narrower the view, the taller the page.
std::optional<rv::PageMetrics> reflowing(int width)
{
    return FakeBrowser::page(width > 0 ? 1'000'000 / width : 0, 100);
}

enum class Interference { None, Uncheck, OtherSize, NewLoad };

} // namespace

Q_DECLARE_METATYPE(std::optional<rv::PageMetrics>)
Q_DECLARE_METATYPE(Interference)

class TestHeightFit : public QObject
{
    Q_OBJECT
private slots:
    void checkingFitsHeight_data();
    void checkingFitsHeight();
    void uncheckingRestoresEntrySize();
    void uncheckingWithCustomEntrySelected();
    void documentCompleteRefits();
    void choosingSizeTakesPageHeight();
    void choosingSizeSetsScreenHeight_data();
    void choosingSizeSetsScreenHeight();
    void lateResult_data();
    void lateResult();
};

void TestHeightFit::checkingFitsHeight_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<std::optional<rv::PageMetrics>>("metrics");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("measures");

    // The view is 480x320 before the box is checked.
    QTest::newRow("root taller than body")
        << true << std::optional(FakeBrowser::page(1500, 1520)) << 1540 << 1;
    QTest::newRow("body taller than root")
        << true << std::optional(FakeBrowser::page(2000, 900)) << 2020 << 1;
    QTest::newRow("inline body margins count")
        << true << std::optional(withMargins(1000, "10px", "10px", 1016)) << 1040 << 1;
    QTest::newRow("negative inline margin adds its digits")
        << true << std::optional(withMargins(1000, "-10px", "", 900)) << 1030 << 1;
    QTest::newRow("no document: nothing is read")
        << false << std::optional(FakeBrowser::page(1500, 1520)) << 320 << 0;
    QTest::newRow("no body: height stays") << true << std::optional<rv::PageMetrics>() << 320 << 1;
    rv::PageMetrics nullHeight = FakeBrowser::page(1500, 1520);
    nullHeight.bodyScrollHeight = QVariant();
    QTest::newRow("null scroll height: height stays") << true << std::optional(nullHeight) << 320 << 1;
}

void TestHeightFit::checkingFitsHeight()
{
    QFETCH(bool, loaded);
    QFETCH(std::optional<rv::PageMetrics>, metrics);
    QFETCH(int, height);
    QFETCH(int, measures);

    Window w;
    w.pick(4); // 480x320
    w.browser->metrics = metrics;
    w.browser->documentLoaded = loaded;
    const int before = w.browser->measures;
    w.setBox(true);
    QCOMPARE(w.browser->measures - before, measures);
    QCOMPARE(w.wb(), QSize(480, height));
    QVERIFY(w.dialogs.errors.isEmpty());
}

void TestHeightFit::uncheckingRestoresEntrySize()
{
    Window w;
    w.pick(4);
    w.pageLoaded(FakeBrowser::page(1500, 1520));
    w.setBox(true);
    QCOMPARE(w.wb(), QSize(480, 1540));
    const int measures = w.browser->measures;
    w.setBox(false);
    QCOMPARE(w.wb(), QSize(480, 320));
    QCOMPARE(w.browser->measures, measures);
    QVERIFY(w.dialogs.errors.isEmpty());

    // Unchecked, a finished page leaves the height alone.
    w.browser->metrics = FakeBrowser::page(3000, 3000);
    w.browser->finishLoad();
    QCOMPARE(w.wb(), QSize(480, 320));
    QCOMPARE(w.browser->measures, measures);
}

void TestHeightFit::uncheckingWithCustomEntrySelected()
{
    Window w;
    w.pick(4);
    w.pageLoaded(FakeBrowser::page(1500, 1520));
    w.setBox(true);
    QCOMPARE(w.wb(), QSize(480, 1540));
    // A cancelled custom input leaves "Другой..." selected.
    w.pick(w.form.SizeCombo->count() - 1);
    QCOMPARE(w.form.SizeCombo->currentText(), QStringLiteral("Другой..."));
    QCOMPARE(w.wb(), QSize(480, 1540));

    w.setBox(false);
    QCOMPARE(w.dialogs.errors, QStringList{QStringLiteral("Неправильно указана ширина!")});
    QCOMPARE(w.wb(), QSize(480, 1540));
}

void TestHeightFit::documentCompleteRefits()
{
    Window w;
    w.pick(1); // 1280x720
    w.browser->documentLoaded = true;
    w.browser->metrics = FakeBrowser::page(300, 300);
    w.setBox(true);
    QCOMPARE(w.wb(), QSize(1280, 320));

    QSignalSpy fitted(&w.form, &TMainForm::HeightFitted);
    w.browser->metrics = FakeBrowser::page(1500, 1520);
    w.browser->finishLoad();
    QCOMPARE(w.wb(), QSize(1280, 1540));
    w.browser->metrics = FakeBrowser::page(900, 700);
    w.browser->finishLoad();
    QCOMPARE(w.wb(), QSize(1280, 920));
    QCOMPARE(fitted.count(), 2);

    // A page without a body keeps the last height.
    w.browser->metrics.reset();
    w.browser->finishLoad();
    QCOMPARE(w.wb(), QSize(1280, 920));
}

void TestHeightFit::choosingSizeTakesPageHeight()
{
    Window w;
    w.browser->documentLoaded = true;
    w.browser->metricsForWidth = reflowing;
    w.setBox(true);
    QCOMPARE(w.wb(), QSize(1024, 1'000'000 / 1024 + 20));

    w.pick(4); // 480x320
    QCOMPARE(w.wb(), QSize(480, 1'000'000 / 480 + 20));
    w.pick(3); // 1920x1080
    QCOMPARE(w.wb(), QSize(1920, 1'000'000 / 1920 + 20));

    // A typed size: the width is taken, the typed height is not.
    w.dialogs.inputAnswers << QStringLiteral("800x5000");
    w.pick(w.form.SizeCombo->count() - 1);
    QCOMPARE(w.form.SizeCombo->currentText(), QStringLiteral("800x5000"));
    QCOMPARE(w.wb(), QSize(800, 1'000'000 / 800 + 20));
    QVERIFY(w.dialogs.errors.isEmpty());
}

void TestHeightFit::choosingSizeSetsScreenHeight_data()
{
    QTest::addColumn<int>("index");     // the entry picked; -1: typed into "Другой..."
    QTest::addColumn<QString>("typed"); // the typed size
    QTest::addColumn<QSize>("screen");  // the screen the page is laid out for

    QTest::newRow("list entry") << 1 << "" << QSize(1280, 720);
    QTest::newRow("typed size taller than the page") << -1 << "800x5000" << QSize(800, 5000);
}

void TestHeightFit::choosingSizeSetsScreenHeight()
{
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QSize, screen);

    Window w;
    w.pageLoaded(FakeBrowser::page(1500, 1520));
    w.setBox(true);
    QCOMPARE(w.wb(), QSize(1024, 1540));

    // The page's answer is held, so that what the pick itself does to the control shows.
    w.browser->answerAtOnce = false;
    if (index < 0)
        w.pickCustom(typed);
    else
        w.pick(index);
    QCOMPARE(w.browser->ScreenHeight(), screen.height());
    QCOMPARE(w.wb(), QSize(screen.width(), 1540)); // the entry's height is not the control's
    QVERIFY(w.browser->WholePage());

    w.browser->metrics = FakeBrowser::page(900, 880);
    w.browser->releaseMeasures();
    QCOMPARE(w.wb(), QSize(screen.width(), 920));
    QCOMPARE(w.browser->ScreenHeight(), screen.height());
    QVERIFY(w.browser->WholePage());

    // Unchecked, the entry is the screen and the control again.
    w.setBox(false);
    QCOMPARE(w.wb(), screen);
    QCOMPARE(w.browser->ScreenHeight(), screen.height());
    QVERIFY(!w.browser->WholePage());
    QVERIFY(w.dialogs.errors.isEmpty());
}

void TestHeightFit::lateResult_data()
{
    QTest::addColumn<Interference>("interference");
    QTest::addColumn<QSize>("expected");

    // The pending measure says 1540; the view is 480x320 when it is asked for.
    QTest::newRow("answered in time") << Interference::None << QSize(480, 1540);
    QTest::newRow("box unchecked meanwhile") << Interference::Uncheck << QSize(480, 320);
    QTest::newRow("another size chosen meanwhile") << Interference::OtherSize << QSize(1920, 720);
    QTest::newRow("a new page began loading") << Interference::NewLoad << QSize(480, 320);
}

void TestHeightFit::lateResult()
{
    QFETCH(Interference, interference);
    QFETCH(QSize, expected);

    Window w;
    w.pick(4);
    w.pageLoaded(FakeBrowser::page(1500, 1520));
    w.browser->answerAtOnce = false;
    w.setBox(true);
    QCOMPARE(w.browser->measures, 1);
    QCOMPARE(w.wb(), QSize(480, 320));

    switch (interference) {
    case Interference::None:
        break;
    case Interference::Uncheck:
        w.setBox(false);
        QCOMPARE(w.wb(), QSize(480, 320));
        break;
    case Interference::OtherSize:
        // The new sizing is answered at once; the old answer comes after it.
        w.browser->answerAtOnce = true;
        w.browser->metricsForWidth = [](int width) {
            return width == 1920 ? FakeBrowser::page(700, 700) : FakeBrowser::page(1500, 1520);
        };
        w.pick(3);
        QCOMPARE(w.wb(), QSize(1920, 720));
        break;
    case Interference::NewLoad:
        ++w.browser->loadGeneration;
        break;
    }
    w.browser->releaseMeasures();
    QCOMPARE(w.wb(), expected);
}

QTEST_MAIN(TestHeightFit)
#include "tst_heightfit.moc"
