// Inputs at the edge of what the window can hold: list files of tens of megabytes, and a typed
// size far beyond what the browser control takes. None of it may crash, hang or lose entries.

#include "core/listfile.h"
#include "core/sizeentry.h"
#include "testfiles.h"
#include "testwindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>

namespace {

constexpr qsizetype kListBytes = 50 * 1024 * 1024;
const QString kHuge = QStringLiteral("2147483647x2147483647");
// Bytes of memory per byte of list file that opening, using and closing the window may take.
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 kListMemoryFactor = 30; // every allocation carries its guard zones
#else
constexpr qint64 kListMemoryFactor = 15;
#endif

// Peak resident memory of this process so far, in bytes.
qint64 peakRss()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// Lines made by line(i), each followed by CR LF, until the text reaches kListBytes.
QByteArray crlfLines(const std::function<QByteArray(int)> &line)
{
    QByteArray out;
    out.reserve(kListBytes + 8192);
    for (int i = 0; out.size() < kListBytes; ++i)
        out += line(i) + "\r\n";
    return out;
}

// Bytes 1 to 255 at random: breaks of every kind, Windows-1251 lines, cut UTF-8 sequences.
QByteArray noise()
{
    QByteArray out(kListBytes, Qt::Uninitialized);
    QRandomGenerator random(5);
    for (char &c : out)
        c = char(1 + random.bounded(255));
    return out;
}

// The window over a folder the test filled, on a loaded page.
struct Window : TestWindow<>
{
    explicit Window(const WindowSetup &setup) : TestWindow(setup) { browser->documentLoaded = true; }
};

} // namespace

class TestBounds : public QObject
{
    Q_OBJECT
private slots:
    // First: it judges allocations by the process's peak memory, which later cases raise.
    void largestIntegerSize_data();
    void largestIntegerSize();
    void hugeListFiles_data();
    void hugeListFiles();
};

void TestBounds::largestIntegerSize_data()
{
    QTest::addColumn<bool>("typed"); // typed via "Другой..."; otherwise read from ssizes.txt

    QTest::newRow("typed") << true;
    QTest::newRow("from the size list") << false;
}

void TestBounds::largestIntegerSize()
{
    QFETCH(bool, typed);

    Window w({.sizes = typed ? QStringList{"640x480", "320x200"} : QStringList{"640x480", kHuge, "320x200"}});
    QVERIFY(w.ready());
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    const qint64 peakBefore = peakRss();

    if (typed) {
        w.dialogs.inputAnswers << kHuge;
        w.form.SizeCombo->setCurrentIndex(w.form.SizeCombo->count() - 1);
        w.form.SizeComboChange();
    } else {
        w.form.SizeCombo->setCurrentIndex(1);
        w.form.SizeComboChange();
    }
    const QStringList expected = typed ? QStringList{"640x480", "320x200", kHuge, rv::kCustomSizeEntry}
                                       : QStringList{"640x480", kHuge, "320x200", rv::kCustomSizeEntry};
    QCOMPARE(comboItems(w.form.SizeCombo), expected);
    QCOMPARE(w.form.SizeCombo->currentText(), kHuge);
    const QSize largest(BrowserView::kMaxWidth, BrowserView::MaxHeightFor(BrowserView::kMaxWidth));
    QCOMPARE(w.wb(), largest);
    // The window draws with the control at its largest (only the visible part is painted).
    QCOMPARE(w.form.grab().size(), w.form.size());

    w.form.BtnPreviewGenClick();
    QVERIFY(!w.form.SnapshotRunning());
    // The other entries are photographed; the clamped one is not asked of the engine at all.
    QCOMPARE(w.jpegsAnywhere(), QStringList({"previews/320x200.jpg", "previews/640x480.jpg"}));
    QCOMPARE(w.browser->captures, 2);
    QVERIFY(w.dialogs.errors.isEmpty());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    QCOMPARE(w.form.SizeCombo->currentText(), kHuge);
    QCOMPARE(w.wb(), largest);
    // A picture of the clamped control alone would take at least 8192 * 8192 * 4 bytes (256 MiB).
    const qint64 grown = peakRss() - peakBefore;
    QVERIFY2(grown < 256LL * 1024 * 1024, qPrintable(QStringLiteral("peak grew by %1 MiB").arg(grown >> 20)));

    // The entry is kept as typed.
    QVERIFY(w.form.close());
    QCOMPARE(rv::parseListFile(fileBytes(w.path("ssizes.txt"))), expected.mid(0, 3));
}

void TestBounds::hugeListFiles_data()
{
    QTest::addColumn<QByteArray>("sizes");
    QTest::addColumn<QByteArray>("history");
    QTest::addColumn<bool>("writtenAsRead"); // CR LF and UTF-8 throughout: written back byte for byte

    QTest::newRow("millions of short entries") << crlfLines([](int i) {
        return QByteArray::number(1 + i % 4000) + 'x' + QByteArray::number(1 + i / 4000);
    }) << crlfLines([](int i) { return "http://example.test/page/" + QByteArray::number(i); })
                                               << true;
    QTest::newRow("long entries") << crlfLines([](int i) {
        return QByteArray::number(i) + 'x' + QByteArray(20000, '7');
    }) << crlfLines([](int i) {
        return "http://example.test/?" + QByteArray::number(i) + '=' + QByteArray(100000, 'q');
    }) << true;
    QTest::newRow("one line without a break")
        << QByteArray(kListBytes, '1') + "x1"
        << QByteArray("http://example.test/") + QByteArray(kListBytes, 'a') << false;
    QTest::newRow("noise") << noise() << noise() << false;
}

void TestBounds::hugeListFiles()
{
    QFETCH(QByteArray, sizes);
    QFETCH(QByteArray, history);
    QFETCH(bool, writtenAsRead);

    QTemporaryDir dir;
    QVERIFY(putFile(dir.filePath("ssizes.txt"), sizes));
    QVERIFY(putFile(dir.filePath("history.txt"), history));
    const QStringList sizeEntries = rv::parseListFile(sizes);
    const QStringList historyEntries = rv::parseListFile(history);

    QElapsedTimer clock;
    clock.start();
    const qint64 peakBefore = peakRss();
    Window w({.appDir = dir.path()});
    const qint64 opened = clock.restart();
    QCOMPARE(comboItems(w.form.SizeCombo, 1), sizeEntries);
    QCOMPARE(w.form.SizeCombo->itemText(w.form.SizeCombo->count() - 1), rv::kCustomSizeEntry);
    QCOMPARE(w.form.SizeCombo->currentIndex(), 0);
    QCOMPARE(comboItems(w.form.AddressBox), historyEntries);
    QCOMPARE(w.form.AddressBox->currentText(), QStringLiteral("http://"));
    QVERIFY(w.dialogs.generalErrors.isEmpty());

    // The window is drawn with these lists, they drop down, and the window takes input.
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    QCOMPARE(w.form.grab().size(), w.form.size());
    for (QComboBox *box : {w.form.SizeCombo, w.form.AddressBox}) {
        box->showPopup();
        QVERIFY(box->view()->isVisible());
        QCOMPARE(box->view()->grab().size(), box->view()->size());
        box->hidePopup();
    }
    w.form.AddressBox->setEditText(QStringLiteral("http://new.example/"));
    w.form.BtnGoClick();
    QCOMPARE(w.browser->navigated.last(), QStringLiteral("http://new.example/"));
    const qint64 used = clock.restart();

    QVERIFY(w.form.close());
    const qint64 closed = clock.elapsed();
    // The lists take memory in proportion to the files: one widget item per entry took over twice this
    // (only the first row tells: the peak of the process only grows).
    const qint64 grown = peakRss() - peakBefore;
    QVERIFY2(grown < kListMemoryFactor * (sizes.size() + history.size()),
             qPrintable(QStringLiteral("peak grew by %1 MiB").arg(grown >> 20)));
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    QVERIFY(w.dialogs.questions.isEmpty());
    const QByteArray sizesAfter = fileBytes(w.path("ssizes.txt"));
    if (writtenAsRead)
        QVERIFY(sizesAfter == sizes);
    QCOMPARE(rv::parseListFile(sizesAfter), sizeEntries);
    QStringList historyAfter = rv::parseListFile(fileBytes(w.path("history.txt")));
    QCOMPARE(historyAfter.value(0), QStringLiteral("http://new.example/"));
    historyAfter.removeFirst();
    QCOMPARE(historyAfter, historyEntries);
    qInfo("%lld size entries, %lld history entries: opened in %lld ms, used in %lld ms, closed in %lld ms, "
          "peak grew by %lld MiB",
          qint64(sizeEntries.size()), qint64(historyEntries.size()), opened, used, closed, grown >> 20);
}

QTEST_MAIN(TestBounds)
#include "tst_bounds.moc"
