// The snapshot routine on the stand-in browser: what it refuses before asking the browser for
// anything, the picture written as taken, a whole page taken again when photographing changed its
// height, and the ends a run can come to (the budget, the view going) with exactly one answer.

#include "core/jpegfile.h"
#include "engine/snapshot.h"
#include "fakebrowser.h"
#include "snapshotbudget.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// A page whose body height the test sets (none: it cannot be read).
struct Page
{
    std::optional<int> bodyHeight = 1000;
    std::optional<rv::PageMetrics> metrics() const
    {
        if (!bodyHeight)
            return std::nullopt;
        return FakeBrowser::page(*bodyHeight, 100);
    }
};

// Gives pictures one pixel narrower than the view.
class NarrowPictureBrowser : public FakeBrowser
{
public:
    void Capture(const rv::CaptureOptions &options, std::function<void(PagePicture)> done) override
    {
        FakeBrowser::Capture(options, [done](PagePicture picture) {
            picture.image = picture.image.copy(0, 0, picture.image.width() - 1, picture.image.height());
            done(picture);
        });
    }
};

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QImage redPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

// The routine's answers, counted: it must answer exactly once.
struct Answers
{
    int count = 0;
    rv::SnapshotResult last;
};

void takeCounted(BrowserView *view, const rv::SnapshotRequest &request,
                 const std::shared_ptr<Answers> &answers)
{
    rv::takeSnapshot(view, request, [answers](rv::SnapshotResult result) {
        ++answers->count;
        answers->last = std::move(result);
    });
}

enum class Goes { WhileMeasuring, WhilePhotographing, WhileMeasuringAgain };

} // namespace

Q_DECLARE_METATYPE(Goes)

class TestSnapshotRoutine : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void refusedRequests_data();
    void refusedRequests();
    void pictureWrittenAsTaken_data();
    void pictureWrittenAsTaken();
    void wrongSizedPictureIsNotWritten();
    void wholePageTakenAgain_data();
    void wholePageTakenAgain();
    void budgetEndsHungCapture_data();
    void budgetEndsHungCapture();
    void viewGoesMidRun_data();
    void viewGoesMidRun();

private:
    rv::SnapshotRequest request(const QString &entry, qint64 width, qint64 height, bool fullHeight = false)
    {
        rv::SnapshotRequest r;
        r.entry = entry;
        r.width = width;
        r.height = height;
        r.fullHeight = fullHeight;
        r.path = m_dir->filePath(entry + QStringLiteral(".jpg"));
        return r;
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSnapshotRoutine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSnapshotRoutine::refusedRequests_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<int>("pageHeight"); // whole page of this height; 0: the entry's height
    // For a list of sizes: the same for every size of one cause.
    QTest::addColumn<QString>("reason");

    const qint64 widest = std::min<qint64>(BrowserView::kMaxWidth, rv::kMaxJpegSide);
    const qint64 tallest = std::min<qint64>(BrowserView::kMaxHeight, rv::kMaxJpegSide);
    const qint64 areaHeight = BrowserView::kMaxArea / 8192; // the tallest a 8192 wide picture may be
    const QString name = QStringLiteral("имя файла не может содержать \"/\", \"\\\" или \":\"");
    const QString size = QStringLiteral(
        "размер не поддерживается (ширина от 1 до 65500, высота от 1 до 65500, не больше 268435456 точек)");
    const QString page = QStringLiteral(
        "страница слишком высокая для снимка (не выше 65500 точек, не больше 268435456 точек)");
    QTest::newRow("slash in the name") << "a/b" << qint64(640) << qint64(480) << 0 << name;
    QTest::newRow("backslash in the name") << "..\\640x480" << qint64(640) << qint64(480) << 0 << name;
    QTest::newRow("colon in the name") << "c:640x480" << qint64(640) << qint64(480) << 0 << name;
    QTest::newRow("empty name") << "" << qint64(640) << qint64(480) << 0 << name;
    QTest::newRow("zero width") << "0x480" << qint64(0) << qint64(480) << 0 << size;
    QTest::newRow("negative height") << "640x-480" << qint64(640) << qint64(-480) << 0 << size;
    QTest::newRow("one wider than the view takes") << "wide" << widest + 1 << qint64(1) << 0 << size;
    QTest::newRow("largest integer width") << "int" << qint64(2147483647) << qint64(1) << 0 << size;
    QTest::newRow("one taller than a JPEG holds") << "tall" << qint64(1) << tallest + 1 << 0 << size;
    QTest::newRow("one pixel row over the area") << "area" << qint64(8192) << areaHeight + 1 << 0 << size;
    QTest::newRow("whole page taller than a JPEG holds")
        << "640x480" << qint64(640) << qint64(480) << int(tallest) << page;
    QTest::newRow("whole page over the area")
        << "8192x480" << qint64(8192) << qint64(480) << int(areaHeight) << page;
}

void TestSnapshotRoutine::refusedRequests()
{
    QFETCH(QString, entry);
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(int, pageHeight);
    QFETCH(QString, reason);

    FakeBrowser view;
    view.documentLoaded = true;
    view.metrics = FakeBrowser::page(pageHeight, 100); // fitted: pageHeight + 20
    // The capture tool's views answer dialogs by themselves all the time; a refusal keeps that.
    view.SetAnswerByItself(true);
    auto answers = std::make_shared<Answers>();
    takeCounted(&view, request(entry, width, height, pageHeight > 0), answers);

    QCOMPARE(answers->count, 1); // at once: nothing was asked of the browser that could answer later
    QVERIFY(!answers->last.written);
    QVERIFY(!answers->last.error.isEmpty());
    QCOMPARE(answers->last.reason, reason);
    QVERIFY(!answers->last.pageSilent);
    QCOMPARE(view.captures, 0);
    QCOMPARE(view.measures, pageHeight > 0 ? 1 : 0);
    QVERIFY(view.AnswersByItself());
    QVERIFY(filesIn(m_dir->path()).isEmpty());
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

void TestSnapshotRoutine::pictureWrittenAsTaken_data()
{
    QTest::addColumn<bool>("jpeg"); // the browser encodes; otherwise it gives pixels
    QTest::addColumn<int>("quality");

    QTest::newRow("pixels, quality 90") << false << 90;
    QTest::newRow("pixels, quality 40") << false << 40;
    QTest::newRow("JPEG data, quality 90") << true << 90;
    QTest::newRow("JPEG data, quality 40") << true << 40;
}

void TestSnapshotRoutine::pictureWrittenAsTaken()
{
    QFETCH(bool, jpeg);
    QFETCH(int, quality);

    FakeBrowser view;
    view.captureAsJpeg = jpeg;
    bool answeringDuringCapture = false;
    view.onCapture = [&view, &answeringDuringCapture] { answeringDuringCapture = view.AnswersByItself(); };
    rv::SnapshotRequest r = request(QStringLiteral("640x480"), 640, 480);
    r.options.quality = quality;
    QVERIFY(putFile(r.path, "an older picture"));

    const rv::SnapshotResult result = rv::takeSnapshotNow(&view, r);
    QVERIFY2(result.written, qPrintable(result.error));
    QCOMPARE(result.size, QSize(640, 480));
    QCOMPARE(view.lastQuality, quality);
    QCOMPARE(fileBytes(r.path), rv::encodeJpeg(redPicture(QSize(640, 480)), quality, nullptr));
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("640x480.jpg")}); // no temporary left
    // Nobody is there to answer a dialog while the picture is taken; afterwards the window is.
    QVERIFY(answeringDuringCapture);
    QVERIFY(!view.AnswersByItself());
}

void TestSnapshotRoutine::wrongSizedPictureIsNotWritten()
{
    NarrowPictureBrowser view;
    const rv::SnapshotRequest r = request(QStringLiteral("640x480"), 640, 480);
    QVERIFY(putFile(r.path, "an older picture"));

    const rv::SnapshotResult result = rv::takeSnapshotNow(&view, r);
    QVERIFY(!result.written);
    QVERIFY2(result.error.contains(QStringLiteral("639x480")), qPrintable(result.error));
    QCOMPARE(view.captures, 1);
    QCOMPARE(fileBytes(r.path), QByteArray("an older picture"));
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("640x480.jpg")});
}

void TestSnapshotRoutine::wholePageTakenAgain_data()
{
    QTest::addColumn<QList<int>>(
        "heights"); // body height at the start, then after each picture; 0: unreadable
    QTest::addColumn<int>("captures");
    QTest::addColumn<int>("fileHeight");

    QTest::newRow("page keeps its height") << QList<int>{1000} << 1 << 1020;
    QTest::newRow("page grows when photographed") << QList<int>{1000, 1500} << 2 << 1520;
    QTest::newRow("page shrinks when photographed") << QList<int>{1000, 600} << 2 << 620;
    QTest::newRow("grows once, then keeps it") << QList<int>{1000, 1500, 1500, 1500} << 2 << 1520;
    // A page that grows at every picture is not followed for ever: the third picture is written.
    QTest::newRow("grows at every picture") << QList<int>{1000, 1500, 2000, 2500, 3000} << 3 << 2020;
    QTest::newRow("height unreadable after the picture") << QList<int>{1000, 0} << 1 << 1020;
    QTest::newRow("grows past what a JPEG holds") << QList<int>{1000, rv::kMaxJpegSide} << 1 << 1020;
}

void TestSnapshotRoutine::wholePageTakenAgain()
{
    QFETCH(QList<int>, heights);
    QFETCH(int, captures);
    QFETCH(int, fileHeight);

    FakeBrowser view;
    view.documentLoaded = true;
    Page page;
    int step = 0;
    auto setHeight = [&] {
        const int h = heights.at(std::min<qsizetype>(step, heights.size() - 1));
        page.bodyHeight = h > 0 ? std::optional(h) : std::nullopt;
    };
    setHeight();
    view.metricsForWidth = [&page](int) { return page.metrics(); };
    QList<QSize> photographed;
    QList<int> screens;
    view.onCapture = [&] {
        photographed << view.size();
        screens << view.ScreenHeight();
        ++step;
        setHeight();
    };

    const rv::SnapshotRequest r = request(QStringLiteral("640x480"), 640, 480, true);
    const rv::SnapshotResult result = rv::takeSnapshotNow(&view, r);
    QVERIFY2(result.written, qPrintable(result.error));
    QCOMPARE(view.captures, captures);
    QCOMPARE(result.size, QSize(640, fileHeight));
    QCOMPARE(photographed.last(), QSize(640, fileHeight)); // the file holds the last picture
    QCOMPARE(fileBytes(r.path), rv::encodeJpeg(redPicture(QSize(640, fileHeight)), 90, nullptr));
    // Every picture shows the page laid out for the entry's screen.
    QCOMPARE(screens, QList<int>(captures, 480));
}

void TestSnapshotRoutine::budgetEndsHungCapture_data()
{
    QTest::addColumn<bool>("pageAnswers");

    QTest::newRow("page answers, picture does not come") << true;
    QTest::newRow("page silent") << false;
}

void TestSnapshotRoutine::budgetEndsHungCapture()
{
    QFETCH(bool, pageAnswers);

    const ShortSnapshotBudget budget(100);
    FakeBrowser view;
    view.holdCaptures = true;
    view.onCapture = [&view, pageAnswers] { view.pageAnswers = pageAnswers; };
    const rv::SnapshotRequest r = request(QStringLiteral("640x480"), 640, 480);

    const rv::SnapshotResult result = rv::takeSnapshotNow(&view, r);
    QVERIFY(!result.written);
    QVERIFY2(result.error.contains(QStringLiteral("время ожидания браузера истекло")),
             qPrintable(result.error));
    QCOMPARE(result.pageSilent, !pageAnswers);
    QCOMPARE(view.captures, 1);
    QCOMPARE(view.heldCaptureCount(), 1);
    QVERIFY(!view.AnswersByItself());

    // The picture that comes after all belongs to a finished run.
    view.releaseCaptures();
    QCoreApplication::processEvents();
    QVERIFY(filesIn(m_dir->path()).isEmpty());
}

void TestSnapshotRoutine::viewGoesMidRun_data()
{
    QTest::addColumn<Goes>("goes");
    QTest::addColumn<int>("measures"); // asked of the browser before it goes
    QTest::addColumn<int>("captures");

    QTest::newRow("while measuring") << Goes::WhileMeasuring << 1 << 0;
    QTest::newRow("while photographing") << Goes::WhilePhotographing << 1 << 1;
    QTest::newRow("while measuring after the picture") << Goes::WhileMeasuringAgain << 2 << 1;
}

void TestSnapshotRoutine::viewGoesMidRun()
{
    QFETCH(Goes, goes);
    QFETCH(int, measures);
    QFETCH(int, captures);

    const int budgetMs = 100;
    const ShortSnapshotBudget budget(budgetMs);
    auto *view = new FakeBrowser;
    view->documentLoaded = true;
    view->metrics = FakeBrowser::page(1000, 100);
    switch (goes) {
    case Goes::WhileMeasuring:
        view->answerAtOnce = false;
        break;
    case Goes::WhilePhotographing:
        view->holdCaptures = true;
        break;
    case Goes::WhileMeasuringAgain:
        // The picture makes the page taller; the measure that follows is not answered.
        view->onCapture = [view] {
            view->metrics = FakeBrowser::page(1500, 100);
            view->answerAtOnce = false;
        };
        break;
    }
    auto answers = std::make_shared<Answers>();
    takeCounted(view, request(QStringLiteral("640x480"), 640, 480, true), answers);
    QCOMPARE(answers->count, 0);
    QCOMPARE(view->measures, measures);
    QCOMPARE(view->captures, captures);

    delete view;
    QCOMPARE(answers->count, 1);
    QVERIFY(!answers->last.written);
    QCOMPARE(answers->last.error, QStringLiteral("окно просмотра закрыто"));
    // Nothing more comes once the budget has passed.
    QTest::qWait(3 * budgetMs);
    QCOMPARE(answers->count, 1);
    QVERIFY(filesIn(m_dir->path()).isEmpty());
}

QTEST_MAIN(TestSnapshotRoutine)
#include "tst_snapshotroutine.moc"
