// The capture path every engine shares, on a stand-in engine that gives the hooks: which picture
// a capture answers with after the layout proof (the one sent with the proof, one taken after it,
// none), the whole page without scroll bars and with the canvas's colour below the document, and
// what measuring asks of the page. The engines' own steps are switched on and off as the real
// engines have them.

#include "engine/captureview.h"

#include <QtTest>
#include <functional>
#include <optional>
#include <vector>

namespace {

// What sets an engine apart on the capture path.
struct Traits
{
    bool scrollbarsItself = false; // hidden by the engine with the whole page (Chromium)
    bool belowDocument = false;    // its whole page is as tall as asked (Chromium)
    bool withProof = false;        // its picture of the screen goes out with the proof (Chromium)
};

const Traits kScripted{};
const Traits kChromiumLike{true, true, true};

// Records what the capture path asks and answers as the test says, at once or when released.
class StandInEngine : public rv::CaptureView
{
public:
    explicit StandInEngine(Traits traits) : m_traits(traits)
    {
        SetWidth(800);
        SetHeight(600);
    }

    // --- what was asked
    QStringList scripts;
    QList<QJsonObject> scriptArgs;
    QList<bool> pictures; // whole, for every picture asked for
    int begins = 0;
    int ends = 0;

    // --- what the page answers
    bool pageThere = true;
    QJsonObject proof{{QStringLiteral("laidOut"), true}, {QStringLiteral("waited"), false}};
    QColor canvas = Qt::blue;
    QList<QColor> pictureColours{Qt::red, Qt::green}; // of the first and the second picture
    QSize pictureSize;                                // empty: the view's own
    bool holdProof = false;
    bool holdPictures = false;
    bool holdStart = false;

    QJsonObject argsOf(const QString &script) const { return scriptArgs.value(scripts.indexOf(script)); }
    // Lets the held answers go: the proof's, the pictures', the capture's start; true if any was.
    bool releaseProofs() { return release(m_heldProofs); }
    bool releasePictures() { return release(m_heldPictures); }
    bool releaseStart() { return release(m_heldStarts); }

    bool Navigate(const QString &, QString *) override { return true; }
    void Stop() override {}
    bool DocumentLoaded() const override { return true; }
    quint64 LoadGeneration() const override { return 1; }
    void AnswerDialog(bool, const QString &) override {}
    void ChooseFiles(const QStringList &) override {}
    void SaveDownload(const QString &) override {}

protected:
    void runScript(const QString &name, const QJsonObject &args, ScriptDone done) override
    {
        scripts << name;
        scriptArgs << args;
        if (name == QLatin1String("pictureready")) {
            auto answer = [done, ready = proof] { done(ready, true); };
            if (holdProof)
                m_heldProofs.push_back(answer);
            else
                answer();
        } else if (name == QLatin1String("canvas")) {
            done({{QStringLiteral("r"), canvas.red()},
                  {QStringLiteral("g"), canvas.green()},
                  {QStringLiteral("b"), canvas.blue()}},
                 true);
        } else if (name == QLatin1String("metrics")) {
            done({{QStringLiteral("laidOut"), true},
                  {QStringLiteral("body"), QJsonObject{{QStringLiteral("scrollHeight"), 1234}}},
                  {QStringLiteral("root"), QJsonObject{{QStringLiteral("scrollHeight"), 1000}}}},
                 true);
        } else {
            done({}, true);
        }
    }
    void takePicture(bool whole, const rv::CaptureOptions &, std::function<void(PagePicture)> done) override
    {
        pictures << whole;
        QImage image(pictureSize.isEmpty() ? size() : pictureSize, QImage::Format_RGB32);
        image.fill(pictureColours.value(int(pictures.size()) - 1, Qt::gray));
        auto answer = [done, image] { done(PagePicture{QByteArray(), image, {}, {}}); };
        if (holdPictures)
            m_heldPictures.push_back(answer);
        else
            answer();
    }
    bool canCapture() const override { return pageThere; }
    bool hidesScrollbarsItself() const override { return m_traits.scrollbarsItself; }
    bool drawsBelowDocument() const override { return m_traits.belowDocument; }
    bool picturesWithProof() const override { return m_traits.withProof; }
    void beginCapture(std::function<void()> start) override
    {
        ++begins;
        if (holdStart)
            m_heldStarts.push_back(start);
        else
            start();
    }
    void endCapture() override { ++ends; }

private:
    static bool release(std::vector<std::function<void()>> &held)
    {
        auto waiting = std::exchange(held, {});
        for (auto &answer : waiting)
            answer();
        return !waiting.empty();
    }

    Traits m_traits;
    std::vector<std::function<void()>> m_heldProofs;
    std::vector<std::function<void()>> m_heldPictures;
    std::vector<std::function<void()>> m_heldStarts;
};

// A capture's answer; nothing until it came.
struct Answer
{
    int count = 0;
    PagePicture picture;
};

std::shared_ptr<Answer> capture(StandInEngine &engine, int quality = 90)
{
    auto answer = std::make_shared<Answer>();
    rv::CaptureOptions options;
    options.quality = quality;
    engine.Capture(options, [answer](PagePicture picture) {
        ++answer->count;
        answer->picture = std::move(picture);
    });
    return answer;
}

QColor colourAt(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

} // namespace

Q_DECLARE_METATYPE(Traits)

class TestCapturePath : public QObject
{
    Q_OBJECT
private slots:
    void pictureAfterProof_data();
    void pictureAfterProof();
    void sizeChangedMeanwhile_data();
    void sizeChangedMeanwhile();
    void wholePageWithoutScrollbars();
    void wholePageOfTheEngine();
    void measuring_data();
    void measuring();
    void startsWhenTheEngineLetsIt();
    void noPageNoCapture();
};

void TestCapturePath::pictureAfterProof_data()
{
    QTest::addColumn<Traits>("traits");
    QTest::addColumn<bool>("laidOut");
    QTest::addColumn<bool>("waited");     // pictures or fonts were still loading when laid out
    QTest::addColumn<bool>("proofFirst"); // the proof answers before the pictures
    QTest::addColumn<int>("pictures");    // asked of the engine
    QTest::addColumn<QColor>("colour");   // of the answer; invalid: no picture

    QTest::newRow("with the proof: that picture")
        << kChromiumLike << true << false << false << 1 << QColor(Qt::red);
    QTest::newRow("with the proof, which answers first")
        << kChromiumLike << true << false << true << 1 << QColor(Qt::red);
    QTest::newRow("with the proof, pictures were loading: taken again")
        << kChromiumLike << true << true << false << 2 << QColor(Qt::green);
    QTest::newRow("with the proof, not laid out")
        << kChromiumLike << false << false << false << 1 << QColor();
    QTest::newRow("not laid out, the proof first")
        << kChromiumLike << false << false << true << 1 << QColor();
    QTest::newRow("after the proof") << kScripted << true << false << true << 1 << QColor(Qt::red);
    QTest::newRow("after the proof, pictures were loading")
        << kScripted << true << true << true << 1 << QColor(Qt::red);
    QTest::newRow("after the proof, not laid out") << kScripted << false << false << true << 0 << QColor();
}

void TestCapturePath::pictureAfterProof()
{
    QFETCH(Traits, traits);
    QFETCH(bool, laidOut);
    QFETCH(bool, waited);
    QFETCH(bool, proofFirst);
    QFETCH(int, pictures);
    QFETCH(QColor, colour);

    StandInEngine engine(traits);
    engine.proof = {{QStringLiteral("laidOut"), laidOut}, {QStringLiteral("waited"), waited}};
    engine.holdProof = true;
    engine.holdPictures = true;
    const auto answer = capture(engine);
    QCOMPARE(answer->count, 0);
    if (proofFirst) {
        engine.releaseProofs();
        engine.releasePictures();
    } else {
        engine.releasePictures();
        engine.releaseProofs();
    }
    while (engine.releasePictures()) {
    }
    QCOMPARE(answer->count, 1);
    QCOMPARE(engine.pictures.size(), pictures);
    QCOMPARE(engine.scripts, QStringList{QStringLiteral("pictureready")});
    QCOMPARE(answer->picture.isNull(), !colour.isValid());
    if (colour.isValid()) {
        QCOMPARE(answer->picture.image.size(), engine.size());
        QCOMPARE(colourAt(answer->picture.image, 5, 5), colour);
    }
    // The proof waits for the screen the page is laid out for, and for the part to be taken.
    const QJsonObject args = engine.argsOf(QStringLiteral("pictureready"));
    QCOMPARE(args.value(QStringLiteral("width")).toInt(), 800);
    QCOMPARE(args.value(QStringLiteral("height")).toInt(), 600);
    QCOMPARE(args.value(QStringLiteral("wholePage")).toBool(), false);
    QCOMPARE(args.value(QStringLiteral("partHeight")).toInt(), 600);
    QCOMPARE(engine.begins, 1);
    QCOMPARE(engine.ends, 1);
}

void TestCapturePath::sizeChangedMeanwhile_data()
{
    QTest::addColumn<Traits>("traits");
    QTest::addColumn<bool>("screenOnly"); // only the screen behind the whole page changes
    QTest::newRow("with the proof") << kChromiumLike << false;
    QTest::newRow("after the proof") << kScripted << false;
    QTest::newRow("whole page, its screen changes") << kScripted << true;
}

void TestCapturePath::sizeChangedMeanwhile()
{
    QFETCH(Traits, traits);
    QFETCH(bool, screenOnly);
    // A picture laid out for another size than the one asked is none.
    StandInEngine engine(traits);
    if (screenOnly) {
        engine.SetScreenHeight(300);
        engine.SetWholePageHeight(600);
    }
    engine.holdProof = true;
    const auto answer = capture(engine);
    if (screenOnly)
        engine.SetScreenHeight(400);
    else
        engine.SetWidth(640);
    engine.releaseProofs();
    QCOMPARE(answer->count, 1);
    QVERIFY(answer->picture.isNull());
    QCOMPARE(engine.ends, 1);
}

void TestCapturePath::wholePageWithoutScrollbars()
{
    StandInEngine engine(kScripted);
    engine.SetWidth(400);
    engine.SetScreenHeight(300);
    engine.SetWholePageHeight(1000);
    // The engine's picture ends with the document (700 tall) and is wider than the screen.
    engine.pictureSize = QSize(450, 700);
    auto answer = capture(engine);
    QCOMPARE(answer->count, 1);
    QCOMPARE(engine.scripts, (QStringList{QStringLiteral("scrollbars"), QStringLiteral("pictureready"),
                                          QStringLiteral("canvas")}));
    QCOMPARE(engine.argsOf(QStringLiteral("scrollbars")).value(QStringLiteral("hidden")).toBool(), true);
    const QJsonObject args = engine.argsOf(QStringLiteral("pictureready"));
    QCOMPARE(args.value(QStringLiteral("height")).toInt(), 300);
    QCOMPARE(args.value(QStringLiteral("wholePage")).toBool(), true);
    QCOMPARE(args.value(QStringLiteral("partHeight")).toInt(), 1000);
    QCOMPARE(engine.pictures, QList<bool>{true});
    const QImage image = answer->picture.image;
    QCOMPARE(image.size(), QSize(400, 1000));
    QCOMPARE(colourAt(image, 10, 10), QColor(Qt::red));
    QCOMPARE(colourAt(image, 399, 699), QColor(Qt::red));
    QCOMPARE(colourAt(image, 10, 700), QColor(Qt::blue));
    QCOMPARE(colourAt(image, 399, 999), QColor(Qt::blue));

    // Hidden already: the next capture goes straight to the proof.
    engine.scripts.clear();
    engine.pictureSize = QSize(400, 1000);
    answer = capture(engine);
    QCOMPARE(engine.scripts, (QStringList{QStringLiteral("pictureready"), QStringLiteral("canvas")}));
    QCOMPARE(answer->picture.image.size(), QSize(400, 1000));

    // Back to the screen: the page's own scroll bars again.
    engine.scripts.clear();
    engine.scriptArgs.clear();
    engine.SetHeight(300);
    QCOMPARE(engine.scripts, QStringList{QStringLiteral("scrollbars")});
    QCOMPARE(engine.argsOf(QStringLiteral("scrollbars")).value(QStringLiteral("hidden")).toBool(), false);
}

void TestCapturePath::wholePageOfTheEngine()
{
    // An engine that hides the scroll bars and draws below the document itself: nothing of ours
    // runs in the page but the proof, and its picture is the answer as it came.
    StandInEngine engine(kChromiumLike);
    engine.SetWidth(400);
    engine.SetScreenHeight(300);
    engine.SetWholePageHeight(1000);
    const auto answer = capture(engine);
    QCOMPARE(answer->count, 1);
    QCOMPARE(engine.scripts, QStringList{QStringLiteral("pictureready")});
    QCOMPARE(engine.pictures, QList<bool>{true}); // after the proof, once
    QCOMPARE(answer->picture.image.size(), QSize(400, 1000));
    QCOMPARE(colourAt(answer->picture.image, 10, 999), QColor(Qt::red));
}

void TestCapturePath::measuring_data()
{
    QTest::addColumn<Traits>("traits");
    QTest::addColumn<QStringList>("scripts");
    QTest::newRow("scroll bars by our script")
        << kScripted << QStringList{QStringLiteral("scrollbars"), QStringLiteral("metrics")};
    QTest::newRow("scroll bars by the engine") << kChromiumLike << QStringList{QStringLiteral("metrics")};
}

void TestCapturePath::measuring()
{
    QFETCH(Traits, traits);
    QFETCH(QStringList, scripts);
    StandInEngine engine(traits);
    engine.SetScreenHeight(300);
    std::optional<rv::PageMetrics> metrics;
    engine.MeasurePage([&metrics](std::optional<rv::PageMetrics> m) { metrics = m; });
    QVERIFY(metrics);
    QCOMPARE(metrics->bodyScrollHeight.toInt(), 1234);
    // Measured as the whole page is taken: shown whole, laid out for its screen.
    QVERIFY(engine.WholePage());
    const QJsonObject args = engine.argsOf(QStringLiteral("metrics"));
    QCOMPARE(args.value(QStringLiteral("width")).toInt(), 800);
    QCOMPARE(args.value(QStringLiteral("height")).toInt(), 300);
    QCOMPARE(engine.scripts, scripts);
    // A document may have come since without a word: measured again, the scroll bars go again.
    engine.scripts.clear();
    engine.MeasurePage([](std::optional<rv::PageMetrics>) {});
    QCOMPARE(engine.scripts, scripts);
}

void TestCapturePath::startsWhenTheEngineLetsIt()
{
    // An engine with a picture of its own in flight starts the capture after it, at the size the
    // view has then.
    StandInEngine engine(kChromiumLike);
    engine.holdStart = true;
    const auto answer = capture(engine);
    QCOMPARE(engine.begins, 1);
    QVERIFY(engine.scripts.isEmpty());
    QVERIFY(engine.pictures.isEmpty());
    engine.SetWidth(640);
    QVERIFY(engine.releaseStart());
    QCOMPARE(answer->count, 1);
    QCOMPARE(answer->picture.image.size(), QSize(640, 600));
    QCOMPARE(engine.argsOf(QStringLiteral("pictureready")).value(QStringLiteral("width")).toInt(), 640);
    QCOMPARE(engine.ends, 1);
}

void TestCapturePath::noPageNoCapture()
{
    StandInEngine engine(kChromiumLike);
    engine.pageThere = false;
    auto answer = capture(engine);
    QCOMPARE(answer->count, 1);
    QVERIFY(answer->picture.isNull());
    QCOMPARE(engine.begins, 0);
    QVERIFY(engine.scripts.isEmpty());

    // Nor of an empty view.
    engine.pageThere = true;
    engine.SetHeight(0);
    answer = capture(engine);
    QCOMPARE(answer->count, 1);
    QVERIFY(answer->picture.isNull());
    QCOMPARE(engine.begins, 0);
}

QTEST_MAIN(TestCapturePath)
#include "tst_capturepath.moc"
