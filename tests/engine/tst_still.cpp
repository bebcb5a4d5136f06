// A live page against its own baseline, as CI runs it: motion stopped for the shot (animations,
// a transition, a caret), the clock fixed, masks over what changes every run, hidden elements and a
// style sheet of the user's, in every engine installed; a real change still found, motion allowed
// still moving, selectors and style files refused, and the page let go on after the shot.
#include "core/captureargs.h"
#include "core/engines.h"
#include "core/manifest.h"
#include "engine/chromium/webview.h"
#include "engine/hosts/browsers.h"
#include "enginetest.h"
#include "sitetest.h"
#include "toolrun.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QStringList kSizes{QStringLiteral("400x400"), QStringLiteral("320x400@2")};

// The fixture's clock and random box.
const QStringList kMasks{QStringLiteral("--mask"), QStringLiteral("#clock"), QStringLiteral("--mask"),
                         QStringLiteral("#random")};

// "size status" of every shot of a run against a baseline.
QStringList outcomes(const rv::Manifest &manifest)
{
    QStringList lines;
    for (const rv::ManifestPage &page : manifest.pages) {
        for (const rv::ManifestShot &shot : page.shots)
            lines << shot.size + u' ' + (shot.diff ? shot.diff->status : shot.status);
    }
    return lines;
}

QStringList allSame(const QStringList &sizes = kSizes)
{
    QStringList lines;
    for (const QString &size : sizes)
        lines << size + QStringLiteral(" same");
    return lines;
}

QString shotFile(const QString &out, const QString &size, const QString &engine)
{
    return QDir(out).filePath(engine == rv::kChromium ? size + QStringLiteral(".jpg")
                                                      : QStringLiteral("%1.%2.jpg").arg(size, engine));
}

} // namespace

class TstStill : public QObject
{
    Q_OBJECT

    QTemporaryDir m_site;
    QTemporaryDir m_work;
    std::unique_ptr<HttpFolder> m_server;
    int m_runs = 0;

    // The fixture as served, its heading's top margin given (the fixture's own: 10px).
    void writeLive(const QString &margin = QString())
    {
        QFile fixture(fixturePage(QStringLiteral("live.html")));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QByteArray html = fixture.readAll();
        html.replace("/*MARGIN*/", margin.toUtf8());
        QVERIFY(writePage(m_site.filePath(QStringLiteral("live.html")), html));
    }
    QString live() const { return m_server->url(QStringLiteral("live.html")); }
    QString newOut() { return m_work.filePath(QStringLiteral("run-%1").arg(++m_runs)); }
    ToolRun capture(const QString &engine, const QString &out, const QStringList &options,
                    const QStringList &sizes = kSizes)
    {
        return runTool(QStringList{QStringLiteral("--engine"), engine, QStringLiteral("--out"), out} +
                           options + QStringList{live()} + sizes,
                       m_work.path());
    }
    static void engineOrSkip(const QString &engine)
    {
        if (!rv::engineInstalled(engine))
            QSKIP(qPrintable(engine + QStringLiteral(" is not installed here")));
    }
    static void everyEngine()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &engine : rv::knownEngines())
            QTest::newRow(qPrintable(engine)) << engine;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.isValid() && m_work.isValid());
        writeLive();
        m_server = std::make_unique<HttpFolder>(m_site.path());
    }
    void init() { writeLive(); }

    // The live page against its own baseline with the defaults and masks on the clock and the
    // random box: every shot the same, run after run, the masks' boxes in the manifest at the
    // file's pixels; a heading 3 px lower is found.
    void ownBaseline_data() { everyEngine(); }
    void ownBaseline()
    {
        QFETCH(QString, engine);
        engineOrSkip(engine);
        const QString baseline = newOut();
        ToolRun run = capture(engine, baseline, kMasks);
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const rv::Manifest taken = readManifest(baseline);
        QCOMPARE(taken.pages.size(), 1);
        QCOMPARE(taken.pages.front().shots.size(), kSizes.size());
        const rv::ManifestShot &one = taken.pages.front().shots.at(0);
        QCOMPARE(one.masks, (QList<QRect>{QRect(20, 50, 260, 30), QRect(20, 100, 100, 60)}));
        const rv::ManifestShot &two = taken.pages.front().shots.at(1);
        QCOMPARE(two.masks, (QList<QRect>{QRect(40, 100, 520, 60), QRect(40, 200, 200, 120)}));
        const QImage picture = decodeJpeg(shotFile(baseline, kSizes.front(), engine));
        QVERIFY(nearColour(picture.pixel(150, 65), QColor(255, 0, 255), 24));

        for (int i = 0; i < 3; ++i) {
            const QString out = newOut();
            run = capture(engine, out, kMasks + QStringList{QStringLiteral("--baseline"), baseline});
            QVERIFY(run.finished);
            QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
            QCOMPARE(outcomes(readManifest(out)), allSame());
        }

        writeLive(QStringLiteral("margin-top: 13px;"));
        const QString moved = newOut();
        run = capture(engine, moved, kMasks + QStringList{QStringLiteral("--baseline"), baseline});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == rv::kExitDiffers, qPrintable(errorLines(run)));
        QCOMPARE(outcomes(readManifest(moved)), (QStringList{kSizes.at(0) + QStringLiteral(" changed"),
                                                             kSizes.at(1) + QStringLiteral(" changed")}));
    }

    // --clock: Date at the time given from the document's start (the page's colour of the day it
    // was born on), the clock's text and Math.random the same every run: no mask needed.
    void clock_data() { everyEngine(); }
    void clock()
    {
        QFETCH(QString, engine);
        engineOrSkip(engine);
        const QStringList fixed{QStringLiteral("--clock"), QStringLiteral("2026-03-05T00:00:00Z")};
        const QString first = newOut();
        ToolRun run = capture(engine, first, fixed, {kSizes.front()});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        // (2026 - 1900, March * 20, 5 * 8)
        const QImage picture = decodeJpeg(shotFile(first, kSizes.front(), engine));
        QVERIFY(nearColour(picture.pixel(330, 65), QColor(126, 40, 40)));
        const QString second = newOut();
        run = capture(engine, second, fixed + QStringList{QStringLiteral("--baseline"), first},
                      {kSizes.front()});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QCOMPARE(outcomes(readManifest(second)), allSame({kSizes.front()}));
    }

    // --animations allow: the page as it moves, a finite animation and a transition of 30 s mid-way
    // and the spinner turned, which the still baseline does not show.
    void motionAllowed()
    {
        const QString baseline = newOut();
        ToolRun run = capture(rv::kChromium, baseline, kMasks, {kSizes.front()});
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const QString moving = newOut();
        run = capture(rv::kChromium, moving,
                      // Taken at the load event: waited for, the page's motion would have ended.
                      kMasks + QStringList{QStringLiteral("--animations"), QStringLiteral("allow"),
                                           QStringLiteral("--wait-until"), QStringLiteral("load"),
                                           QStringLiteral("--baseline"), baseline},
                      {kSizes.front()});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == rv::kExitDiffers, qPrintable(errorLines(run)));
        // Still: the transition at its end (green, 100 px wide), the finite box at its end.
        const QImage still = decodeJpeg(shotFile(baseline, kSizes.front(), rv::kChromium));
        QVERIFY(nearColour(still.pixel(170, 210), QColor(64, 192, 64)));
        QVERIFY(nearColour(still.pixel(250, 210), QColor(244, 244, 244)));
        QVERIFY(nearColour(still.pixel(370, 130), QColor(32, 96, 192)));
        const QImage moved = decodeJpeg(shotFile(moving, kSizes.front(), rv::kChromium));
        QVERIFY(!nearColour(moved.pixel(250, 210), QColor(244, 244, 244)));
        QVERIFY(!nearColour(moved.pixel(370, 130), QColor(32, 96, 192)));
    }

    // --hide, --style and --mask-color in every engine: the element's place shows the page
    // behind it, the style sheet holds for the shot, the mask is in its colour.
    void hideStyleColour_data() { everyEngine(); }
    void hideStyleColour()
    {
        QFETCH(QString, engine);
        engineOrSkip(engine);
        const QString style = m_work.filePath(QStringLiteral("shot.css"));
        QVERIFY(writePage(style, "#spinner { background: rgb(0, 0, 200) !important; }"));
        const QString out = newOut();
        const ToolRun run =
            capture(engine, out,
                    {QStringLiteral("--hide"), QStringLiteral("#secret"), QStringLiteral("--style"), style,
                     QStringLiteral("--mask"), QStringLiteral("#random"), QStringLiteral("--mask"),
                     QStringLiteral("#clock"), QStringLiteral("--mask-color"), QStringLiteral("#00FF00")},
                    {kSizes.front()});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const QImage picture = decodeJpeg(shotFile(out, kSizes.front(), engine));
        QVERIFY(nearColour(picture.pixel(80, 325), QColor(244, 244, 244)));
        QVERIFY(nearColour(picture.pixel(50, 210), QColor(0, 0, 200)));
        QVERIFY(nearColour(picture.pixel(70, 130), QColor(0, 255, 0), 16));
    }

    // The masks of either side count as the same: a baseline masked in one colour against a run
    // in another, and against a run without masks; the comparison program's folders alike.
    void masksOfEitherSide()
    {
        const QString baseline = newOut();
        ToolRun run = capture(rv::kChromium, baseline, kMasks);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const QString green = newOut();
        run = capture(rv::kChromium, green,
                      kMasks + QStringList{QStringLiteral("--mask-color"), QStringLiteral("#00FF00"),
                                           QStringLiteral("--baseline"), baseline});
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QCOMPARE(outcomes(readManifest(green)), allSame());
        const QString bare = newOut();
        // Its clock unmasked, the page never settles: taken at the load event, not at its time-out.
        run = capture(
            rv::kChromium, bare,
            {QStringLiteral("--wait-until"), QStringLiteral("load"), QStringLiteral("--baseline"), baseline});
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QCOMPARE(outcomes(readManifest(bare)), allSame());

        const ToolRun diff = runTool({baseline, bare}, m_work.path(), QStringLiteral(DIFF_TOOL));
        QVERIFY(diff.finished);
        QVERIFY2(diff.exitCode == 0, qPrintable(errorLines(diff) + QString::fromUtf8(diff.out)));
        // Without the masks in the manifests the same folders differ: the clock and the colours.
        QVERIFY(QFile::remove(QDir(baseline).filePath(QStringLiteral("manifest.json"))));
        QVERIFY(QFile::remove(QDir(bare).filePath(QStringLiteral("manifest.json"))));
        const ToolRun plain = runTool({baseline, bare}, m_work.path(), QStringLiteral(DIFF_TOOL));
        QVERIFY2(plain.exitCode != 0, qPrintable(errorLines(plain)));
    }

    // A selector the engine does not take fails the shot saying which; a style file that cannot be
    // read is refused before any browser starts.
    void refused()
    {
        const QString out = newOut();
        ToolRun run =
            capture(rv::kChromium, out, {QStringLiteral("--mask"), QStringLiteral("div[")}, {kSizes.front()});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == rv::kExitNoFile, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(QStringLiteral("\"div[\"")), qPrintable(run.errText()));
        QVERIFY(!QFile::exists(shotFile(out, kSizes.front(), rv::kChromium)));

        const QString hidden = newOut();
        run = capture(rv::kChromium, hidden, {QStringLiteral("--hide"), QStringLiteral("p::nonsense(")},
                      {kSizes.front()});
        QVERIFY2(run.exitCode == rv::kExitNoFile, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(QStringLiteral("p::nonsense(")), qPrintable(run.errText()));

        // More boxes than a shot's masks may cover (a manifest with more is refused).
        QVERIFY(
            writePage(m_site.filePath(QStringLiteral("many.html")),
                      "<!doctype html><body><script>for (let i = 0; i < 5000; ++i) "
                      "document.body.appendChild(document.createElement('b')).textContent = i;</script>"));
        const QString many = newOut();
        run = runTool({QStringLiteral("--out"), many, QStringLiteral("--mask"), QStringLiteral("b"),
                       m_server->url(QStringLiteral("many.html")), kSizes.front()},
                      m_work.path());
        QVERIFY2(run.exitCode == rv::kExitNoFile, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(QStringLiteral("5000")), qPrintable(run.errText()));

        const QString none = newOut();
        const QString missing = m_work.filePath(QStringLiteral("missing.css"));
        run = capture(rv::kChromium, none, {QStringLiteral("--style"), missing});
        QCOMPARE(run.exitCode, rv::kExitUsage);
        QVERIFY2(run.errText().contains(missing), qPrintable(run.errText()));
        QVERIFY(!QFileInfo::exists(none));
    }

    // After the shot the page goes on, in every engine: the pictures that follow show the hidden
    // element again and no cover, the spinner turns between them; in Chromium nothing of ours is
    // left in the page and its caret is its own again.
    void letGoAfterTheShot_data() { everyEngine(); }
    void letGoAfterTheShot()
    {
        QFETCH(QString, engine);
        engineOrSkip(engine);
        std::unique_ptr<rv::BrowserHost> other;
        rv::BrowserHost *browser = testBrowser();
        if (engine != rv::kChromium) {
            other = rv::makeBrowser(engine, QString(), nullptr);
            browser = other.get();
        }
        const std::unique_ptr<BrowserView> view = browser->createView(QString());
        QVERIFY(view);
        view->SetWidth(400);
        view->SetHeight(400);
        QVERIFY(loadAndWait(view.get(), live()));
        auto take = [&view](const rv::CaptureOptions &options) {
            const PagePicture picture =
                answerNow<PagePicture>([&view, options](auto done) { view->Capture(options, done); }, 30000);
            rv::JpegImage jpeg;
            QImage image = picture.image;
            if (image.isNull() && jpeg.loadFromData(picture.jpeg))
                image = jpeg.image();
            return std::pair{image, picture.masks};
        };
        rv::CaptureOptions held;
        held.stillMotion = true;
        held.masks = QStringList{QStringLiteral("#clock")};
        held.hides = QStringList{QStringLiteral("#secret")};
        const auto [still, masks] = take(held);
        QVERIFY(!still.isNull());
        QCOMPARE(masks, (QList<QRect>{QRect(20, 50, 260, 30)}));
        QVERIFY(nearColour(still.pixel(150, 65), QColor(255, 0, 255), 24));
        QVERIFY(nearColour(still.pixel(80, 325), QColor(244, 244, 244)));

        QList<QImage> spinners;
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(120);
            const QImage moving = take(rv::CaptureOptions()).first;
            QVERIFY(!moving.isNull());
            QVERIFY(!nearColour(moving.pixel(150, 65), QColor(255, 0, 255), 24));
            QVERIFY(nearColour(moving.pixel(80, 325), QColor(224, 128, 0)));
            spinners << moving.copy(10, 170, 80, 80);
        }
        QVERIFY2(spinners[0] != spinners[1] || spinners[1] != spinners[2], "the spinner stood still");
        if (engine != rv::kChromium)
            return;
        QCOMPARE(evaluateNow(view.get(),
                             QStringLiteral("document.querySelectorAll('[data-resolvista-still]').length"))
                     .toInt(),
                 0);
        QCOMPARE(evaluateNow(view.get(),
                             QStringLiteral("getComputedStyle(document.getElementById('field')).caretColor"))
                     .toString(),
                 QStringLiteral("rgb(0, 0, 0)"));
    }
};

ENGINE_TEST_MAIN(TstStill)
#include "tst_still.moc"
