// The snapshot run: one JPEG per size entry in the previews folder, named after the entry and
// exactly as large as the view was for it; entries that cannot give a true picture give none, and
// the window stays out of the user's reach until the run ends.

#include "snapshotbudget.h"
#include "testwindow.h"
#include "ui/snapshotprogress.h"
#include "ui/variantcombobox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// The text of the entry that closes the size list. Tests compare SizeCombo's current text with it,
// so it must match the window's wording exactly.
const QString Custom = QStringLiteral("Другой...");
// Expected texts of the error boxes for an entry whose width or height cannot be read. The tests
// compare them whole, so a change of wording in the window has to be repeated here.
const QString BadWidth = QStringLiteral("Неправильно указана ширина!");
const QString BadHeight = QStringLiteral("Неправильно указана высота!");

// Kept in the order of the size list, because tests pick by index: 2 is 1600x900 and 4 is 480x320.
// That is not the order in which written() returns names, so pass it through sorted() before
// comparing.
const QStringList LayoutFiles = {"1024x768.jpg", "1280x720.jpg", "1600x900.jpg", "1920x1080.jpg",
                                 "480x320.jpg",  "768x1024.jpg", "720x1280.jpg", "1080x1920.jpg"};

// Records what was on disk when each error box was shown.
class Dialogs : public TestDialogs
{
public:
    // Both hooks run while the box is being shown, in the middle of the window's own code. They
    // let a test record the state at that moment, which can no longer be seen once the run has
    // returned.
    std::function<void()> onError;
    std::function<void()> onSummary;
    void error(QWidget *parent, const QString &text) override
    {
        // The base class records the text first, so a hook that looks at the recorded errors
        // already finds this one among them.
        TestDialogs::error(parent, text);
        if (onError)
            onError();
    }
    void summary(QWidget *parent, const QString &heading, const QString &text) override
    {
        TestDialogs::summary(parent, heading, text);
        if (onSummary)
            onSummary();
    }
};

// What goes wrong from the second picture a run asks for.
enum class Trouble { None, SecondCaptureUnanswered, PageSilentFromSecond, WholePageTooTall };

// Starts on a loaded page: every run has something to take.
struct Window : TestWindow<FakeBrowser, Dialogs>
{
    // Without an argument the window gets its default list, the eight sizes in LayoutFiles. An
    // empty list is a different case: it leaves just the custom entry.
    explicit Window(const std::optional<QStringList> &sizes = std::nullopt) : TestWindow({.sizes = sizes})
    {
        browser->documentLoaded = true;
    }

    // Every file under the previews folder, as paths relative to it, sorted.
    QStringList written() const
    {
        QStringList files;
        // Hidden files and subfolders are included so that a leftover temporary file, or a picture
        // put in a folder below, makes the comparisons fail. If the previews folder does not
        // exist, the result is an empty list.
        QDirIterator it(previews(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(previews()).relativeFilePath(it.next());
        // QDirIterator promises no order, so the names are sorted to make the lists comparable.
        files.sort();
        return files;
    }
};

// Takes the list by value, so sorting works on a copy and the constant LayoutFiles keeps its list
// order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The picture in a file, checked to be a JPEG.
QImage readJpeg(const QString &path)
{
    QImageReader reader(path);
    // A file that is not a JPEG gives a null image. Its size matches no expected size, so the
    // caller's size check fails without a separate test for the format.
    if (reader.format() != "jpeg")
        return QImage();
    return reader.read();
}

// JPEG is lossy, so colours are compared with a tolerance of 7 per channel: a red of 248 still
// passes for 255, while 247 does not.
bool closeTo(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 8 && qAbs(a.green() - b.green()) < 8 && qAbs(a.blue() - b.blue()) < 8;
}

} // namespace

// Lets the enum be a test data column, stored by addColumn and read back by QFETCH. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(Trouble)

class TestSnapshots : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared, and each slot whose name has a _data twin
    // runs once per row that the twin adds.
    void layoutListGivesOneFilePerEntry();
    void fittedHeightPerEntry();
    void ratioEntriesGiveDevicePixels();
    void entriesThatDoNotParse_data();
    void entriesThatDoNotParse();
    void sizesTheViewCannotTake_data();
    void sizesTheViewCannotTake();
    void customEntrySelected();
    void onlyCustomEntry();
    void missingPreviewsFolder();
    void secondRunReplacesFiles();
    void captureAnsweringTooLate();
    void windowIgnoresUserDuringRun();
    void picturesAsTheEngineGivesThem_data();
    void picturesAsTheEngineGivesThem();
    void cancelEndsRunAfterCurrentSize();
    void progressCountsTheSizeBeingTaken();
    void silentPageEndsRun_data();
    void silentPageEndsRun();
    void runSaysWhichSizesGotNoFile_data();
    void runSaysWhichSizesGotNoFile();
};

// Runs the default list through the real button. An entry other than the first is picked
// beforehand, so that the checks at the end can tell a restored selection from one that fell back
// to index 0.
void TestSnapshots::layoutListGivesOneFilePerEntry()
{
    Window w;
    w.pick(2); // 1600x900
    QCOMPARE(w.wb(), QSize(1600, 900));
    QVERIFY(w.written().isEmpty());

    w.form.BtnPreviewGen->click();
    QVERIFY(!w.form.SnapshotRunning());
    QCOMPARE(w.written(), sorted(LayoutFiles));
    for (const QString &name : LayoutFiles) {
        // The expected size is taken from the file's own name: 768x1024.jpg must hold a picture
        // 768 wide and 1024 high. A picture saved under another entry's name would fail here.
        const QImage image = readJpeg(w.preview(name));
        const QStringList sides = QFileInfo(name).completeBaseName().split(QLatin1Char('x'));
        QCOMPARE(image.size(), QSize(sides.at(0).toInt(), sides.at(1).toInt()));
        QVERIFY(closeTo(image.pixelColor(image.width() / 2, image.height() / 2), Qt::red));
    }
    QCOMPARE(w.browser->captures, 8);
    QCOMPARE(w.form.SizeCombo->currentIndex(), 2);
    QCOMPARE(w.wb(), QSize(1600, 900));
    QVERIFY(w.dialogs.errors.isEmpty());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    QVERIFY(w.dialogs.warnings.isEmpty());
    QVERIFY(w.dialogs.summaries.isEmpty()); // every file written: nothing to say
}

// With the height box checked, each entry keeps its width and its file name, but the picture is as
// high as the page at that width. For 1024x768 the page is 1000000 / 1024 = 976 high, so
// 1024x768.jpg must hold 1024x996.
void TestSnapshots::fittedHeightPerEntry()
{
    Window w;
    // Makes the page height depend on the width, so that a height measured for one entry and
    // reused for the next would show. The check on width avoids a division by zero.
    w.browser->metricsForWidth = [](int width) {
        return std::optional(FakeBrowser::page(width > 0 ? 1'000'000 / width : 0, 100));
    };
    w.pick(4); // 480x320
    w.form.HeightBox->setChecked(true);
    // setChecked() does not emit clicked(), so the click handler is called by hand. Here it refits
    // the view to 2083 + 20 = 2103 before the run starts.
    w.form.HeightBoxClick();
    QCOMPARE(w.wb(), QSize(480, 1'000'000 / 480 + 20));

    w.form.BtnPreviewGenClick();
    QCOMPARE(w.written(), sorted(LayoutFiles));
    for (const QString &name : LayoutFiles) {
        const int width = QFileInfo(name).completeBaseName().split(QLatin1Char('x')).at(0).toInt();
        QCOMPARE(readJpeg(w.preview(name)).size(), QSize(width, 1'000'000 / width + 20));
    }
    QCOMPARE(w.form.SizeCombo->currentIndex(), 4);
    QCOMPARE(w.wb(), QSize(480, 1'000'000 / 480 + 20));
    QVERIFY(w.dialogs.errors.isEmpty());
}

// An entry may carry a pixel ratio after "@". The file keeps the entry's full text as its name,
// while the picture is measured in device pixels.
void TestSnapshots::ratioEntriesGiveDevicePixels()
{
    Window w(QStringList{"390x844@3", "800x600", "412x915@2.625"});
    w.form.BtnPreviewGenClick();
    QCOMPARE(w.written(), sorted({"390x844@3.jpg", "800x600.jpg", "412x915@2.625.jpg"}));
    QCOMPARE(readJpeg(w.preview("390x844@3.jpg")).size(), QSize(1170, 2532));
    QCOMPARE(readJpeg(w.preview("800x600.jpg")).size(), QSize(800, 600));
    // Fractions are rounded: 412 * 2.625 = 1081.5 gives 1082, and 915 * 2.625 = 2401.875 gives
    // 2402.
    QCOMPARE(readJpeg(w.preview("412x915@2.625.jpg")).size(), QSize(1082, 2402));

    // Full height: the page's height at the entry's CSS width, plus 20, times the ratio.
    w.browser->documentLoaded = true;
    // The entry without a ratio runs between two that have one, so a ratio left over from the
    // entry before would give it a wrong size.
    w.browser->metricsForWidth = [](int width) {
        return std::optional(FakeBrowser::page(width > 0 ? 1'000'000 / width : 0, 100));
    };
    w.form.HeightBox->setChecked(true);
    w.form.BtnPreviewGenClick();
    // The margin of 20 is added before the ratio is applied: 1000000 / 390 = 2564, plus 20 is
    // 2584, times 3 is 7752.
    QCOMPARE(readJpeg(w.preview("390x844@3.jpg")).size(), QSize(1170, (1'000'000 / 390 + 20) * 3));
    QCOMPARE(readJpeg(w.preview("800x600.jpg")).size(), QSize(800, 1'000'000 / 800 + 20));
    QVERIFY(w.dialogs.errors.isEmpty());
}

// Only "640x480/x" has a readable width before a lowercase x, so it alone is expected to get as
// far as the height error. "640X480" counts as a bad width, since the capital letter is not taken
// as the separator.
void TestSnapshots::entriesThatDoNotParse_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("error");

    QTest::newRow("letters") << "abc" << BadWidth;
    QTest::newRow("slash") << "a/b" << BadWidth;
    QTest::newRow("backslash") << "..\\640x480" << BadWidth;
    QTest::newRow("colon") << "c:640x480" << BadWidth;
    QTest::newRow("slash in the height") << "640x480/x" << BadHeight;
    QTest::newRow("capital X") << "640X480" << BadWidth;
}

// An entry that cannot be read costs one error box and its own file, but it does not stop the run.
void TestSnapshots::entriesThatDoNotParse()
{
    QFETCH(QString, entry);
    QFETCH(QString, error);

    // The bad entry sits between two good ones of other sizes.
    Window w(QStringList{"800x600", entry, "320x200"});
    QStringList atError;
    // Records the files present when the box appears. Finding only the first entry's file proves
    // that the error is shown at the bad entry's turn, not gathered up for the end.
    w.dialogs.onError = [&] { atError = w.written(); };
    w.form.BtnPreviewGenClick();

    QCOMPARE(w.dialogs.errors, QStringList{error});
    QCOMPARE(atError, QStringList{"800x600.jpg"});
    QCOMPARE(w.written(), sorted({"800x600.jpg", "320x200.jpg"}));
    // written() looks only below the previews folder, so a picture that an entry such as
    // "..\640x480" put elsewhere would not show there. This count has to agree with it.
    QCOMPARE(w.jpegsAnywhere().size(), 2);
    QCOMPARE(w.form.SizeCombo->currentIndex(), 0);
    QCOMPARE(w.wb(), QSize(800, 600));
}

// These entries can be read as numbers, but no picture of that size can be made. Unlike entries
// that do not parse, they must raise no error box.
void TestSnapshots::sizesTheViewCannotTake_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("pageHeight"); // with "Резиновая высота" checked; 0: unchecked

    QTest::newRow("0x0") << "0x0" << 0;
    QTest::newRow("zero width") << "0x480" << 0;
    QTest::newRow("negative width") << "-640x480" << 0;
    QTest::newRow("negative height") << "640x-480" << 0;
    // From the view's limits, so that the rows stay at the edge when the limits move.
    const qint64 widest = std::min<qint64>(BrowserView::kMaxWidth, rv::kMaxJpegSide);
    // The first height that goes over the area at a width of 8192. With an area of 268435456 the
    // division gives 32768, so the row uses 8192x32769, with both sides still within 65500.
    const qint64 overAreaAt8192 = BrowserView::kMaxArea / 8192 + 1;
    QTest::newRow("wider than the view can be") << QStringLiteral("%1x100").arg(widest + 1) << 0;
    QTest::newRow("largest integer width") << "2147483647x1" << 0;
    QTest::newRow("taller than the view can be") << "100x70000" << 0;
    QTest::newRow("larger area than the view can take") << QStringLiteral("8192x%1").arg(overAreaAt8192) << 0;
    // The entry itself is a fine size. It is the page, 70000 + 20 = 70020 high once fitted, that
    // goes over the limit.
    QTest::newRow("fitted page taller than the view can be") << "640x480" << 70000;
}

void TestSnapshots::sizesTheViewCannotTake()
{
    QFETCH(QString, entry);
    QFETCH(int, pageHeight);

    Window w(QStringList{entry, "320x200"});
    if (pageHeight > 0) {
        // These metrics do not depend on the width, so the page is too tall for 320x200 as well.
        // That is why the row with a page height expects no file at all.
        w.browser->metrics = FakeBrowser::page(pageHeight, 100);
        w.form.HeightBox->setChecked(true);
    }
    w.form.BtnPreviewGenClick();
    const QString goodFile = pageHeight > 0 ? QString() : QStringLiteral("320x200.jpg");
    QCOMPARE(w.written(), goodFile.isEmpty() ? QStringList() : QStringList{goodFile});
    QVERIFY(w.dialogs.errors.isEmpty());
    QVERIFY(!w.form.SnapshotRunning());
}

// The custom entry has no size of its own, so the run meets it last and reports a bad width. It is
// selected beforehand to check that the selection comes back to it even though it names no size to
// restore.
void TestSnapshots::customEntrySelected()
{
    Window w;
    w.pick(w.form.SizeCombo->count() - 1); // cancelled input: "Другой..." stays selected
    QCOMPARE(w.form.SizeCombo->currentText(), Custom);
    QStringList atError;
    w.dialogs.onError = [&] { atError = w.written(); };

    w.form.BtnPreviewGenClick();
    QCOMPARE(w.dialogs.errors, QStringList{BadWidth});
    QCOMPARE(atError, sorted(LayoutFiles)); // the error comes after every file
    QCOMPARE(w.written(), sorted(LayoutFiles));
    QCOMPARE(w.form.SizeCombo->currentText(), Custom);
    QCOMPARE(w.wb(), QSize(1080, 1920)); // the last entry's size stays
}

// With nothing but the custom entry in the list, the run must end with one error box, without
// asking the browser for a picture and without changing the view's size.
void TestSnapshots::onlyCustomEntry()
{
    Window w(QStringList{});
    QCOMPARE(w.form.SizeCombo->count(), 1);
    w.form.BtnPreviewGenClick();
    QVERIFY(w.written().isEmpty());
    QCOMPARE(w.browser->captures, 0);
    QCOMPARE(w.dialogs.errors, QStringList{BadWidth});
    QCOMPARE(w.wb(), QSize(1024, 768));
    QVERIFY(!w.form.SnapshotRunning());
}

// The run does not create the previews folder anew. Pictures are still taken, and each fails only
// when it is written.
void TestSnapshots::missingPreviewsFolder()
{
    Window w(QStringList{"640x480", "320x200"});
    // Makes sure the folder was there at first; otherwise removing it would prove nothing.
    QVERIFY(QFileInfo(w.previews()).isDir());
    QVERIFY(QDir(w.previews()).removeRecursively());

    w.form.BtnPreviewGenClick();
    QCOMPARE(w.browser->captures, 2);
    QVERIFY(!QFileInfo::exists(w.previews()));
    QVERIFY(w.jpegsAnywhere().isEmpty());
    QVERIFY(w.dialogs.errors.isEmpty());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    QVERIFY(w.dialogs.warnings.isEmpty());
    // Both sizes failed for the same cause, so they share one line of the summary, in list order.
    QCOMPARE(w.dialogs.summaries, QStringList{QStringLiteral("Превью созданы не для всех размеров\n"
                                                             "Размеров без превью: 2 из 2.\n\n"
                                                             "640x480, 320x200 — не удалось записать файл: "
                                                             "No such file or directory")});
    QCOMPARE(w.wb(), QSize(640, 480));
}

void TestSnapshots::secondRunReplacesFiles()
{
    Window w(QStringList{"640x480"});
    // A file from an earlier list, and an older picture of the listed entry.
    QImage old(50, 40, QImage::Format_RGB32);
    // The old picture differs from the new one in both size and colour, so a file left as it was
    // cannot pass for a fresh one.
    old.fill(Qt::blue);
    QVERIFY(old.save(w.preview("1280x720.jpg"), "JPEG"));
    QVERIFY(old.save(w.preview("640x480.jpg"), "JPEG"));
    QFile keep(w.preview("1280x720.jpg"));
    QVERIFY(keep.open(QIODevice::ReadOnly));
    // The bytes are read before the run, so that the file outside the list can be shown to be
    // untouched and not just present.
    const QByteArray kept = keep.readAll();
    keep.close();

    w.form.BtnPreviewGenClick();
    QImage image = readJpeg(w.preview("640x480.jpg"));
    QCOMPARE(image.size(), QSize(640, 480));
    QVERIFY(closeTo(image.pixelColor(10, 10), Qt::red));

    // The size stays the same in the second run, so the colour is the only sign that a file
    // written by an earlier run was replaced.
    w.browser->captureColour = Qt::yellow;
    w.form.BtnPreviewGenClick();
    image = readJpeg(w.preview("640x480.jpg"));
    QCOMPARE(image.size(), QSize(640, 480));
    QVERIFY(closeTo(image.pixelColor(10, 10), Qt::yellow));

    QCOMPARE(w.written(), sorted({"1280x720.jpg", "640x480.jpg"}));
    QVERIFY(keep.open(QIODevice::ReadOnly));
    QCOMPARE(keep.readAll(), kept);
}

// A capture that misses the budget loses only its own size. The run goes on to the next entry, and
// the late answer must change nothing.
void TestSnapshots::captureAnsweringTooLate()
{
    const ShortSnapshotBudget budget(200);
    // The first capture is not answered within the wait; the second entry is answered at once.
    Window w(QStringList{"640x480", "320x200"});
    w.browser->holdCaptures = true;
    // The timer can fire only when the run waits in its event loop, which is after the first
    // capture has been asked for and held. The second one therefore finds holding switched off.
    QTimer::singleShot(0, &w.form, [&] { w.browser->holdCaptures = false; });

    w.form.BtnPreviewGenClick();
    QVERIFY(!w.form.SnapshotRunning());
    QCOMPARE(w.browser->captures, 2);
    QCOMPARE(w.written(), QStringList{"320x200.jpg"});
    QCOMPARE(w.form.SizeCombo->currentIndex(), 0);
    QCOMPARE(w.wb(), QSize(640, 480));

    // The answer that finally comes belongs to a finished run: no file, nothing overwritten.
    w.browser->releaseCaptures();
    // Gives anything queued by the late answer the chance to run before the folder is looked at
    // again.
    QCoreApplication::processEvents();
    QCOMPARE(w.written(), QStringList{"320x200.jpg"});
    QVERIFY(w.dialogs.errors.isEmpty());

    // The window is usable afterwards.
    w.form.BtnPreviewGenClick();
    QCOMPARE(w.written(), sorted({"640x480.jpg", "320x200.jpg"}));
}

// Starts a run whose picture never comes, tries the window's controls from a timer while it waits,
// and then checks that none of them had an effect. The run ends when its budget is spent.
void TestSnapshots::windowIgnoresUserDuringRun()
{
    // Long enough for the user's actions below to come while the capture is awaited.
    const ShortSnapshotBudget budget(2000);
    Window w(QStringList{"640x480"});
    // The fitted height is the larger of the two numbers plus 20, so the view must be 1540 high
    // during the run.
    w.browser->metrics = FakeBrowser::page(1500, 1520);
    w.form.HeightBox->setChecked(true);
    w.form.AddressBox->setEditText(QStringLiteral("http://example.test/"));
    // Taken before the run, so that an address accepted from the box, or a navigation started by
    // the buttons or the Return key, shows as a difference afterwards.
    const int history = w.form.AddressBox->count();
    const QStringList navigated = w.browser->navigated;
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    w.browser->captureColour = QColor(); // the engine never answers the capture

    // The flags start at the values that make the checks below fail, so a timer that never fired
    // cannot look like success.
    bool ranDuringRun = false;
    int measures = -1, measuresAfter = -1;
    int heightDuringRun = -1, heightAfter = -1;
    bool listsWritten = true;
    bool closeAccepted = true;
    bool visibleAfterClose = false;
    // Fires well inside the 2000 ms budget, while the run is waiting for its picture.
    QTimer::singleShot(100, &w.form, [&] {
        ranDuringRun = w.form.SnapshotRunning();
        closeAccepted = w.form.close();
        visibleAfterClose = w.form.isVisible();
        // A close that was refused must not have saved anything on its way, so history.txt must
        // not exist yet.
        listsWritten = QFileInfo::exists(w.tmp.filePath("history.txt"));

        w.form.EngineVer->setCurrentIndex(2);
        // Changing the index from code does not emit the combo box's activated() signal, so the
        // handler is called directly, as a user's choice would do.
        w.form.EngineVerChange();
        w.form.BtnGo->click();
        w.form.BtnStop->click();
        QTest::keyClick(w.form.AddressBox, Qt::Key_Return);
        QTest::keyClick(w.form.SizeCombo, Qt::Key_Down); // onto "Другой..."
        QTest::keyClick(w.form.BtnPreviewGen, Qt::Key_Space);

        // Read just before the document is reported complete. The page is then made taller, so a
        // refit during the run would show both as one more measure and as a new height.
        measures = w.browser->measures;
        heightDuringRun = w.browser->Height();
        w.browser->metrics = FakeBrowser::page(3000, 3000);
        emit w.browser->DocumentComplete();
        measuresAfter = w.browser->measures;
        heightAfter = w.browser->Height();
    });

    w.form.BtnPreviewGenClick();
    QVERIFY(ranDuringRun);
    QVERIFY(!w.form.SnapshotRunning());
    QVERIFY(!closeAccepted);
    QVERIFY(visibleAfterClose);
    QVERIFY(!listsWritten);
    QCOMPARE(heightDuringRun, 1540);
    QCOMPARE(measuresAfter, measures); // a finished document does not refit during the run
    QCOMPARE(heightAfter, heightDuringRun);
    QVERIFY(w.dialogs.warnings.isEmpty());
    QVERIFY(w.dialogs.prompts.isEmpty());
    QVERIFY(w.dialogs.errors.isEmpty());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    QVERIFY(w.form.WB);
    QVERIFY(!w.settings.level().has_value());
    QCOMPARE(w.browser->navigated, navigated);
    QCOMPARE(w.browser->stops, 0);
    QCOMPARE(w.form.AddressBox->count(), history);
    QCOMPARE(w.browser->captures, 1); // no second run started inside the first
    QVERIFY(w.written().isEmpty());
    // Restored afterwards: the entry's width and the page height, measured once more.
    QCOMPARE(w.form.SizeCombo->currentIndex(), 0);
    // The metrics set inside the timer are still in place, so the measure after the run gives 3000
    // + 20 = 3020, not the 1540 of the run itself.
    QCOMPARE(w.wb(), QSize(640, 3020));

    // Once the run is over the window closes normally.
    QVERIFY(w.form.close());
}

void TestSnapshots::picturesAsTheEngineGivesThem_data()
{
    QTest::addColumn<bool>("jpeg");       // the engine encodes; otherwise it gives pixels
    QTest::addColumn<bool>("fullHeight"); // "Резиновая высота"

    QTest::newRow("pixels") << false << false;
    QTest::newRow("JPEG data") << true << false;
    QTest::newRow("pixels, whole page") << false << true;
    QTest::newRow("JPEG data, whole page") << true << true;
}

// Compares the files byte for byte with an encoding made here, for both forms in which the engine
// may deliver a picture. An equal size or colour alone would not show a wrong quality.
void TestSnapshots::picturesAsTheEngineGivesThem()
{
    QFETCH(bool, jpeg);
    QFETCH(bool, fullHeight);

    Window w(QStringList{"640x480", "320x200"});
    w.browser->captureAsJpeg = jpeg;
    w.browser->metrics = FakeBrowser::page(1500, 1520);
    w.form.HeightBox->setChecked(fullHeight);
    w.form.BtnPreviewGenClick();

    QCOMPARE(w.browser->captures, 2);
    QCOMPARE(w.browser->lastQuality, 90);
    QCOMPARE(w.written(), sorted({"640x480.jpg", "320x200.jpg"}));
    for (const QSize entry : {QSize(640, 480), QSize(320, 200)}) {
        // The page's metrics are the same at both widths, so with the whole page each file is 1520
        // + 20 = 1540 high.
        const QSize size(entry.width(), fullHeight ? 1540 : entry.height());
        QImage expected(size, QImage::Format_RGB32);
        expected.fill(Qt::red);
        // Encoded once, at quality 90, whoever encodes it: the engine's data is written as given.
        const QByteArray bytes = rv::encodeJpeg(expected, 90, nullptr);
        const QString name = QStringLiteral("%1x%2.jpg").arg(entry.width()).arg(entry.height());
        QCOMPARE(fileBytes(w.preview(name)), bytes);
        QCOMPARE(readJpeg(w.preview(name)).size(), size);
    }
    QVERIFY(w.dialogs.errors.isEmpty());
}

void TestSnapshots::cancelEndsRunAfterCurrentSize()
{
    // Later captures are held for good: a run that went on would give them up soon.
    const ShortSnapshotBudget budget(1000);
    Window w(QStringList{"640x480", "320x200", "800x600"});
    // The second entry is selected so that its return after the cancel differs from simply staying
    // on the entry that was being taken.
    w.pick(1);
    QCOMPARE(w.wb(), QSize(320, 200));
    w.browser->holdCaptures = true;
    // "Отмена" is pressed while the first picture is awaited; the picture then comes.
    QString buttonText;
    bool progressShown = false;
    w.browser->onCapture = [&] {
        // Acts on the first capture only. A later one stays held, so a run that ignored the cancel
        // would add to the capture count.
        if (w.browser->captures != 1)
            return;
        auto *progress = w.form.findChild<SnapshotProgress *>();
        if (!progress)
            return;
        progressShown = progress->isVisible();
        buttonText = progress->cancelButton()->text();
        // The hook runs inside the capture request, before there is a held picture to release. The
        // timer puts the click and the release off until the run is waiting, and the click comes
        // first so that the cancel is in place when the picture arrives.
        QTimer::singleShot(0, &w.form, [&w, progress] {
            progress->cancelButton()->click();
            w.browser->releaseCaptures();
        });
    };

    w.form.BtnPreviewGenClick();
    QVERIFY(progressShown);
    QCOMPARE(buttonText, QStringLiteral("Отмена"));
    QVERIFY(!w.form.SnapshotRunning());
    QCOMPARE(w.browser->captures, 1);
    QCOMPARE(w.written(), QStringList{"640x480.jpg"}); // the size being taken is finished
    QCOMPARE(readJpeg(w.preview("640x480.jpg")).size(), QSize(640, 480));
    QVERIFY(!w.form.findChild<SnapshotProgress *>());
    QCOMPARE(w.form.SizeCombo->currentIndex(), 1);
    QCOMPARE(w.wb(), QSize(320, 200));
    QVERIFY(w.dialogs.errors.isEmpty());
    // One box, after the run, names the sizes the user's cancel left out.
    QCOMPARE(w.dialogs.summaries, QStringList{QStringLiteral("Генерация превью отменена\n"
                                                             "Размеров без превью: 2 из 3.\n\n"
                                                             "320x200, 800x600 — отменено")});

    // The next run is not cancelled.
    w.browser->holdCaptures = false;
    w.browser->onCapture = nullptr;
    w.form.BtnPreviewGenClick();
    QCOMPARE(w.written(), sorted({"640x480.jpg", "320x200.jpg", "800x600.jpg"}));
    // Still the one box from the cancelled run: a run that writes every file adds none.
    QCOMPARE(w.dialogs.summaries.size(), 1);
}

// Reads the label and the bar at the moment each picture is asked for. Both count the size in
// hand, so the first shows 1 of 3 although nothing is finished yet.
void TestSnapshots::progressCountsTheSizeBeingTaken()
{
    Window w(QStringList{"640x480", "320x200", "800x600"});
    QStringList seen;
    w.browser->onCapture = [&] {
        auto *progress = w.form.findChild<SnapshotProgress *>();
        // A failed check here leaves only the lambda, not the test. The entry is then missing from
        // the list, and the comparison at the end fails too.
        QVERIFY(progress);
        auto *label = progress->findChild<QLabel *>();
        auto *bar = progress->findChild<QProgressBar *>();
        QVERIFY(label && bar);
        seen << label->text() + QStringLiteral(" | ") + bar->text();
    };
    w.form.BtnPreviewGenClick();
    QCOMPARE(seen, QStringList({QStringLiteral("Снимок 1 из 3: 640x480 | 1 / 3"),
                                QStringLiteral("Снимок 2 из 3: 320x200 | 2 / 3"),
                                QStringLiteral("Снимок 3 из 3: 800x600 | 3 / 3")}));
}

void TestSnapshots::silentPageEndsRun_data()
{
    QTest::addColumn<bool>("fullHeight");

    QTest::newRow("entry height") << false;
    QTest::newRow("whole page") << true;
}

// Once the page itself has stopped answering, the other sizes would only wait in vain, so the run
// gives up after the first one.
void TestSnapshots::silentPageEndsRun()
{
    QFETCH(bool, fullHeight);

    const ShortSnapshotBudget budget(200);
    Window w(QStringList{"640x480", "320x200", "800x600"});
    w.browser->metrics = FakeBrowser::page(1500, 1520);
    w.form.HeightBox->setChecked(fullHeight);
    // Photographing sets off a script that never returns: the page answers nothing from then on.
    w.browser->captureColour = QColor();
    // The flags change at the capture and not earlier, so with the whole page the measure before
    // the picture is still answered.
    w.browser->onCapture = [&] {
        w.browser->pageAnswers = false;
        w.browser->answerAtOnce = false;
    };
    QList<bool> runningWhenAsked; // at every measure the silent page is asked for
    // Only measures asked of the silent page are recorded. With the height box checked there must
    // be exactly one, made when the run is already over, so that the user does not wait for it.
    w.browser->onMeasure = [&] {
        if (!w.browser->pageAnswers)
            runningWhenAsked << w.form.SnapshotRunning();
    };

    w.form.BtnPreviewGenClick();
    QVERIFY(!w.form.SnapshotRunning());
    QCOMPARE(w.browser->captures, 1); // the other sizes are not tried
    QVERIFY(w.written().isEmpty());
    QCOMPARE(w.form.SizeCombo->currentIndex(), 0);
    // With the height box checked too, the view has the entry's own height for now, because the
    // page's height is not known yet.
    QCOMPARE(w.wb(), QSize(640, 480));
    QVERIFY(w.dialogs.errors.isEmpty());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    // The window is handed back without waiting for the silent page's height.
    QCOMPARE(runningWhenAsked, fullHeight ? QList<bool>{false} : QList<bool>());

    // Once the page answers again, the box takes its height.
    w.browser->pageAnswers = true;
    w.browser->releaseMeasures();
    // The held measure is answered late and still counts: 1520 + 20 = 1540 replaces the entry's
    // 480.
    QCOMPARE(w.wb(), QSize(640, fullHeight ? 1540 : 480));
}

// Each row gives the sizes, what goes wrong, the files expected and the whole text of the box. The
// text holds a heading, the count, and then one line per cause with the sizes it hit.
void TestSnapshots::runSaysWhichSizesGotNoFile_data()
{
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("summary"); // empty: no box at all

    const QString heading = QStringLiteral("Превью созданы не для всех размеров\n");
    const QString unsupported = QStringLiteral(
        "размер не поддерживается (ширина от 1 до 65500, высота от 1 до 65500, не больше 268435456 точек)");

    QTest::newRow("every file written") << QStringList{"640x480", "320x200"} << Trouble::None
                                        << QStringList{"320x200.jpg", "640x480.jpg"} << QString();
    // Too wide, a zero side, too many pixels, too wide at its ratio: one cause, one line.
    QTest::newRow("sizes the view cannot take")
        << QStringList{"0x768", "640x480", "70000x100", "8192x40000", "20000x100@4"} << Trouble::None
        << QStringList{"640x480.jpg"}
        << heading + "Размеров без превью: 4 из 5.\n\n0x768, 70000x100, 8192x40000, 20000x100@4 — " +
               unsupported;
    // The page is 70000 + 20 = 70020 high at either width, over the 65500 allowed, so both sizes
    // fail for the same cause.
    QTest::newRow("whole page taller than the view can be")
        << QStringList{"640x480", "320x200"} << Trouble::WholePageTooTall << QStringList{}
        << heading + "Размеров без превью: 2 из 2.\n\n640x480, 320x200 — страница слишком высокая для снимка "
                     "(не выше 65500 точек, не больше 268435456 точек)";
    // Said once more at the end: its error box during the run does not say which entry it was.
    QTest::newRow("entry that does not parse")
        << QStringList{"abc", "640x480"} << Trouble::None << QStringList{"640x480.jpg"}
        << heading + "Размеров без превью: 1 из 2.\n\nabc — Неправильно указана ширина!";
    // The page still answers here, so only the second size is lost and the third is taken as
    // usual.
    QTest::newRow("a picture that never comes")
        << QStringList{"640x480", "320x200", "800x600"} << Trouble::SecondCaptureUnanswered
        << QStringList{"640x480.jpg", "800x600.jpg"}
        << heading + "Размеров без превью: 1 из 3.\n\n320x200 — время ожидания браузера истекло";
    // The sizes never tried are listed together with the one that failed, under the same cause.
    QTest::newRow("the page stops answering")
        << QStringList{"640x480", "320x200", "800x600", "1024x768"} << Trouble::PageSilentFromSecond
        << QStringList{"640x480.jpg"}
        << heading + "Размеров без превью: 3 из 4.\n\n" +
               "320x200, 800x600, 1024x768 — страница не отвечает (время ожидания браузера истекло)";

    // One good size and 200 of zero width, all with one cause. The line names the first eight and
    // counts the rest, 200 - 8 = 192, which keeps the box readable.
    QStringList many{"640x480"};
    for (int i = 1; i <= 200; ++i)
        many << QStringLiteral("0x%1").arg(i);
    QTest::newRow("hundreds of sizes the view cannot take")
        << many << Trouble::None << QStringList{"640x480.jpg"}
        << heading +
               "Размеров без превью: 200 из 201.\n\n0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8 и ещё 192 — " +
               unsupported;
}

void TestSnapshots::runSaysWhichSizesGotNoFile()
{
    QFETCH(QStringList, sizes);
    QFETCH(Trouble, trouble);
    QFETCH(QStringList, written);
    QFETCH(QString, summary);

    const ShortSnapshotBudget budget(200);
    Window w(sizes);
    switch (trouble) {
    case Trouble::SecondCaptureUnanswered:
        // The hook runs before the picture is made, so the colour set here applies to this very
        // capture. An invalid colour leaves the second one unanswered, and red brings the third
        // one back.
        w.browser->onCapture = [&] {
            w.browser->captureColour = w.browser->captures == 2 ? QColor() : QColor(Qt::red);
        };
        break;
    case Trouble::PageSilentFromSecond:
        w.browser->onCapture = [&] {
            if (w.browser->captures != 2)
                return;
            // Nothing sets these back, so from the second capture on neither pictures nor answers
            // come.
            w.browser->captureColour = QColor();
            w.browser->pageAnswers = false;
        };
        break;
    case Trouble::WholePageTooTall:
        w.browser->metrics = FakeBrowser::page(70000, 100);
        w.form.HeightBox->setChecked(true);
        break;
    case Trouble::None:
        break;
    }
    bool afterRun = false;
    // Looks at the window while the box is on screen: the run must be over and its progress
    // display gone by then.
    w.dialogs.onSummary = [&] {
        afterRun = !w.form.SnapshotRunning() && !w.form.findChild<SnapshotProgress *>();
    };

    w.form.BtnPreviewGenClick();
    QVERIFY(!w.form.SnapshotRunning());
    QCOMPARE(w.written(), sorted(written));
    QCOMPARE(w.dialogs.summaries, summary.isEmpty() ? QStringList() : QStringList{summary});
    // Without a summary the hook never runs and the flag stays false, so an empty text has to pass
    // by itself.
    QVERIFY(afterRun || summary.isEmpty());
}

// Supplies main() with the application object these widgets need. The moc file is included below
// because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestSnapshots)
#include "tst_snapshots.moc"
