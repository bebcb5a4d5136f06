#include "core/sizeentry.h"
#include "enginetest.h"
#include "testwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <limits>
#include <memory>
#include <optional>

namespace {

// The bands of mediaquery.html: the top half by the viewport's width, the bottom half by its height.
QColor widthBand(int w)
{
    if (w <= 500)
        return QColor(255, 0, 0);
    if (w <= 800)
        return QColor(0, 255, 0);
    if (w <= 1100)
        return QColor(0, 0, 255);
    if (w <= 1400)
        return QColor(255, 255, 0);
    if (w <= 1700)
        return QColor(0, 255, 255);
    return QColor(255, 0, 255);
}

QColor heightBand(int h)
{
    if (h <= 500)
        return QColor(128, 0, 0);
    if (h <= 800)
        return QColor(0, 128, 0);
    if (h <= 1000)
        return QColor(0, 0, 128);
    if (h <= 1300)
        return QColor(128, 128, 0);
    return QColor(0, 128, 128);
}

// JPEG blurs edges and shifts flat colours a little.
constexpr int kJpegTolerance = 16;

} // namespace

// The screencast frames a view receives (shown or left out) from its next change of size on.
class FramesAfterResize : public QObject
{
public:
    explicit FramesAfterResize(WebView *view) : m_view(view) { view->installEventFilter(this); }
    ~FramesAfterResize() override { m_view->removeEventFilter(this); }
    quint64 count() const { return m_start ? received() - *m_start : 0; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!m_start && event->type() == QEvent::Resize)
            m_start = received();
        return false;
    }

private:
    quint64 received() const { return m_view->framesShown() + m_view->framesDropped(); }
    WebView *m_view;
    std::optional<quint64> m_start;
};

// Snapshot generation on the real engine: one file per size entry, at its size, showing the page
// as laid out at that size, without reloading it.
class TstWindowSnapshots : public QObject
{
    Q_OBJECT
    static constexpr int kWaitMs = 30000;

    std::unique_ptr<TestWindow<TestWebView>> m_w;
    QStringList m_entries; // the size entries, without the custom one

    QString previewPath(const QString &entry) const { return m_w->preview(entry + QStringLiteral(".jpg")); }

    // Presses the button and checks what must hold after any run: the page was not loaded again
    // and the selection is the one from before.
    void generate()
    {
        const int selected = m_w->form.SizeCombo->currentIndex();
        const quint64 generation = m_w->form.WB->LoadGeneration();
        QSignalSpy documents(m_w->form.WB.data(), &BrowserView::DocumentComplete);
        m_w->form.BtnPreviewGen->click();
        QVERIFY(!m_w->form.SnapshotRunning());
        QCOMPARE(documents.count(), 0);
        QCOMPARE(m_w->form.WB->LoadGeneration(), generation);
        QCOMPARE(m_w->form.SizeCombo->currentIndex(), selected);
        QCOMPARE(m_w->dialogs.errors, QStringList());
    }

private slots:
    void initTestCase()
    {
        m_w = std::make_unique<TestWindow<TestWebView>>();
        QVERIFY(m_w->ready());
        QVERIFY(m_w->showAndWaitForStartPage(kWaitMs));
        m_entries = comboItems(m_w->form.SizeCombo, 1);
        QCOMPARE(m_w->form.SizeCombo->itemText(m_entries.size()), rv::kCustomSizeEntry);
        QCOMPARE(m_entries.size(), 8);
    }
    void cleanupTestCase() { m_w.reset(); }

    void fixedSizes()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("mediaquery.html"))));
        m_w->pick(2);
        QCOMPARE(m_w->form.SizeCombo->currentText(), QStringLiteral("1600x900"));
        QCOMPARE(m_w->form.WB->size(), QSize(1600, 900));

        generate();
        QCOMPARE(m_w->form.WB->size(), QSize(1600, 900));

        // One file per size entry and none for the custom entry.
        QStringList expected;
        for (const QString &entry : std::as_const(m_entries))
            expected << entry + QStringLiteral(".jpg");
        expected.sort();
        QCOMPARE(QDir(m_w->previews()).entryList(QDir::Files, QDir::Name), expected);
    }

    void fixedSizeFiles_data()
    {
        QTest::addColumn<QString>("entry");
        for (const QString &entry : std::as_const(m_entries))
            QTest::newRow(qPrintable(entry)) << entry;
    }
    void fixedSizeFiles()
    {
        QFETCH(QString, entry);
        const rv::ParsedSize size = rv::parseSizeEntry(entry);
        QVERIFY(size.ok());
        const int w = size.width, h = size.height;
        QImageReader reader(previewPath(entry));
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), QSize(w, h));
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(w, h));
        // The page as laid out at exactly this size: both bands, and its bottom-right marker in the corner.
        QVERIFY2(nearColour(image.pixel(w / 2, h / 4), widthBand(w), kJpegTolerance), "width band");
        QVERIFY2(nearColour(image.pixel(w / 2, 3 * h / 4), heightBand(h), kJpegTolerance), "height band");
        QVERIFY2(nearColour(image.pixel(w - 2, h - 2), Qt::white, 48), "page corner at the picture's corner");
        QVERIFY(nearColour(image.pixel(w - 12, h - 12), heightBand(h), kJpegTolerance));
    }

    // Every file shows the page as a visitor at that size sees it: with a mouse, on a screen of
    // the entry's size.
    void desktopVisitorFiles()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("visitor.html"))));
        for (const QString &entry : std::as_const(m_entries))
            QFile::remove(previewPath(entry));
        generate();
        for (const QString &entry : std::as_const(m_entries)) {
            const QImage image = QImageReader(previewPath(entry)).read();
            QVERIFY2(!image.isNull(), qPrintable(entry));
            const QStringList misses = visitorMisses(image, 1);
            QVERIFY2(misses.isEmpty(),
                     qPrintable(entry + QStringLiteral(": ") + misses.join(QStringLiteral(", "))));
        }
    }

    // The window out of sight (minimised, or another window over it) still gets every file.
    void windowOutOfSight_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("minimised") << true;
        QTest::newRow("covered") << false;
    }
    void windowOutOfSight()
    {
        QFETCH(bool, minimised);
        QVERIFY(m_w->go(fixturePage(QStringLiteral("mediaquery.html"))));
        for (const QString &entry : std::as_const(m_entries))
            QFile::remove(previewPath(entry));
        QWidget cover;
        if (minimised) {
            m_w->form.showMinimized();
        } else {
            cover.setGeometry(m_w->form.geometry().adjusted(-10, -10, 10, 10));
            cover.show();
            cover.raise();
        }
        generate();
        m_w->form.showNormal();
        for (const QString &entry : std::as_const(m_entries)) {
            const rv::ParsedSize size = rv::parseSizeEntry(entry);
            const QImage image = QImageReader(previewPath(entry)).read();
            QCOMPARE(image.size(), QSize(size.width, size.height));
            QVERIFY2(nearColour(image.pixel(size.width / 2, size.height / 4), widthBand(size.width),
                                kJpegTolerance),
                     qPrintable(entry));
        }
    }

    // The live view rests while the files are taken (its frames would take the drawing and
    // encoding the files wait for), and moves again once the run is over.
    void framesRestDuringTheRun()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("moving.html"))));
        auto *view = qobject_cast<WebView *>(m_w->form.WB.data());
        QVERIFY(view);
        const quint64 moving = view->framesShown();
        QTRY_VERIFY_WITH_TIMEOUT(view->framesShown() > moving + 3, 5000);
        // Counted from the run's first change of size on: before it, the page moves as it did (and
        // a busy machine lets more frames come between the press and the first size).
        quint64 duringRun = 0;
        {
            const FramesAfterResize frames(view);
            generate();
            duringRun = frames.count();
        }
        // At most frames already on their way when the first picture was asked for.
        QVERIFY2(duringRun <= 3, qPrintable(QString::number(duringRun)));
        const quint64 after = view->framesShown();
        QTRY_VERIFY_WITH_TIMEOUT(view->framesShown() > after + 3, 5000);
    }

    // A page that opens a dialog when it is resized does not hold the run: nobody is asked, every
    // file is written.
    void dialogDuringTheRun()
    {
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("resizealert.html"));
        QVERIFY(writePage(page,
                          "<!doctype html><html><body style=\"margin:0;background:rgb(0,160,0)\"><script>"
                          "addEventListener('resize',function(){alert('resized to '+innerWidth);"
                          "confirm('sure?');});</script></body></html>"));
        QVERIFY(m_w->go(page));
        m_w->dialogs.pageDialogs.clear();
        for (const QString &entry : std::as_const(m_entries))
            QFile::remove(previewPath(entry));
        generate();
        QCOMPARE(m_w->dialogs.pageDialogs.size(), 0);
        for (const QString &entry : std::as_const(m_entries)) {
            const rv::ParsedSize size = rv::parseSizeEntry(entry);
            const QImage image = QImageReader(previewPath(entry)).read();
            QCOMPARE(image.size(), QSize(size.width, size.height));
            QVERIFY(
                nearColour(image.pixel(size.width / 2, size.height / 2), QColor(0, 160, 0), kJpegTolerance));
        }
        // After the run the window answers the page's dialogs again.
        m_w->pick(4);
        QTRY_VERIFY_WITH_TIMEOUT(!m_w->dialogs.pageDialogs.isEmpty(), kWaitMs);
    }

    // With the box checked each file is as tall as the page laid out at the entry's width.
    void pageHeights()
    {
        m_w->form.HeightBox->click();
        QVERIFY(m_w->go(fixturePage(QStringLiteral("reflow.html"))));
        m_w->pick(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_w->form.WB->size(), QSize(1024, 2420), kWaitMs);

        generate();
        QTRY_COMPARE_WITH_TIMEOUT(m_w->form.WB->size(), QSize(1024, 2420), kWaitMs);

        QMap<int, int> heightByWidth;
        for (const QString &entry : std::as_const(m_entries)) {
            const rv::ParsedSize size = rv::parseSizeEntry(entry);
            // The page measured here at the entry's size, as the run did before its capture.
            m_w->form.WB->SetWidth(size.width);
            m_w->form.WB->SetHeight(size.height);
            const auto metrics = measureNow(m_w->form.WB);
            QVERIFY(metrics.has_value());
            const auto fitted = rv::fittedHeight(*metrics);
            QVERIFY(fitted.has_value());
            // 240 boxes of 100x100, floor(width / 100) to a row (see the fixture).
            const int perRow = size.width / 100;
            QCOMPARE(*fitted, (240 + perRow - 1) / perRow * 100 + 20);

            QImageReader reader(previewPath(entry));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(entry));
            QCOMPARE(image.size(), QSize(size.width, *fitted));
            // The whole page is in the picture: the last row of boxes, then the 20 pixels below it.
            const int h = image.height();
            QVERIFY2(nearColour(image.pixel(50, h - 70), QColor(30, 90, 200), kJpegTolerance),
                     qPrintable(entry));
            QVERIFY2(nearColour(image.pixel(size.width / 2, h - 5), Qt::white, kJpegTolerance),
                     qPrintable(entry));
            heightByWidth.insert(size.width, h);
        }
        // Narrower entries give taller files.
        int previous = std::numeric_limits<int>::max();
        for (auto it = heightByWidth.cbegin(); it != heightByWidth.cend(); ++it) {
            QVERIFY2(it.value() <= previous, qPrintable(QString::number(it.key())));
            previous = it.value();
        }
        QVERIFY(heightByWidth.value(480) > heightByWidth.value(1920));
        m_w->form.HeightBox->click();
    }
};

ENGINE_TEST_MAIN(TstWindowSnapshots)
#include "tst_window_snapshots.moc"
