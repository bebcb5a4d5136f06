// The "Результаты" tab: which files the list shows and in what order, when a selected file is
// loaded, what failed loads leave on display, and the sizes of display modes 0 to 2.

#include "viewerwindow.h"

#include <QRandomGenerator>
#include <QScrollBar>
#include <QtTest>

namespace {

// Noise does not compress, so the data is spread over the whole picture and a cut file loses rows.
QImage noiseImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

QByteArray encoded(const QImage &image)
{
    QString error;
    return rv::encodeJpeg(image, 90, &error);
}

// Offset of the first marker FF <code> in a JPEG stream, or -1.
qsizetype markerAt(const QByteArray &data, uchar code)
{
    return data.indexOf(QByteArray("\xff", 1) + char(code));
}

} // namespace

class TestResults : public QObject
{
    Q_OBJECT

private slots:
    void listShowsJpegFilesOnlyInCaseFreeOrder();
    void missingPreviewsFolderIsReported();

    void selectedFileIsLoadedOnceUntilRewritten();

    void badFileEmptiesHolderButKeepsPicture_data();
    void badFileEmptiesHolderButKeepsPicture();
    void damagedDataDrawsInEveryMode_data();
    void damagedDataDrawsInEveryMode();

    void modesAtDesignedSize_data();
    void modesAtDesignedSize();
    void modesBeforeAnyLoad();
    void resizeAndSplitterLayOutAgain();
};

void TestResults::listShowsJpegFilesOnlyInCaseFreeOrder()
{
    ViewerWindow w;
    const QImage small = solidImage(QSize(16, 16), Qt::red);
    for (const char *name : {"480x320.jpg", "1024x768.jpg", "B.JPG", "a.jpg", "c.jpg", ".h.jpg"})
        QVERIFY(writeSnapshot(w.preview(QString::fromLatin1(name)), small));
    QVERIFY(writeBytes(w.preview(QStringLiteral("notes.txt")), "text"));
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("d.jpeg")), small));
    QVERIFY(QDir(w.previews()).mkdir(QStringLiteral("x.jpg")));

    // Opening the tab lays the display out: here for a mode chosen without its handler.
    w.form.PreviewMode->setCurrentIndex(2);
    w.openResults();
    QCOMPARE(w.form.PreviewImage->size(), QSize(832, 486));
    const QStringList expected{QStringLiteral("1024x768.jpg"), QStringLiteral("480x320.jpg"),
                               QStringLiteral("a.jpg"), QStringLiteral("B.JPG"), QStringLiteral("c.jpg")};
    QCOMPARE(w.listed(), expected);
    QCOMPARE(w.form.PreviewList->currentRow(), -1);
    QVERIFY(w.form.PreviewList->selectedItems().isEmpty());
    QVERIFY(w.form.ShownFile().isEmpty());
    QVERIFY(w.form.Jpeg()->isEmpty());

    // Every opening re-reads the folder at once and clears the selection, not the display.
    QVERIFY(w.select(QStringLiteral("c.jpg")));
    QCOMPARE(w.form.ShownFile(), w.preview(QStringLiteral("c.jpg")));
    const qint64 shownKey = w.form.PreviewImage->Picture().cacheKey();
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("0.jpg")), small));
    QVERIFY(QFile::remove(w.preview(QStringLiteral("a.jpg"))));
    w.openResults();
    QCOMPARE(w.listed(),
             QStringList({QStringLiteral("0.jpg"), QStringLiteral("1024x768.jpg"),
                          QStringLiteral("480x320.jpg"), QStringLiteral("B.JPG"), QStringLiteral("c.jpg")}));
    QCOMPARE(w.form.PreviewList->currentRow(), -1);
    QCOMPARE(w.form.PreviewImage->Picture().cacheKey(), shownKey);

    // An emptied folder gives an empty list; the display stays.
    for (const QString &name : w.listed())
        QVERIFY(QFile::remove(w.preview(name)));
    w.openResults();
    QCOMPARE(w.form.PreviewList->count(), 0);
    QCOMPARE(w.form.PreviewImage->Picture().cacheKey(), shownKey);
    QCOMPARE(w.form.ShownFile(), w.preview(QStringLiteral("c.jpg")));
    QVERIFY(w.dialogs.generalErrors.isEmpty());
}

void TestResults::missingPreviewsFolderIsReported()
{
    ViewerWindow w;
    QVERIFY(QFileInfo(w.previews()).isDir()); // made at start
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("1024x768.jpg")), solidImage(QSize(8, 8), Qt::red)));
    w.openResults();
    QCOMPARE(w.form.PreviewList->count(), 1);

    QVERIFY(QDir(w.previews()).removeRecursively());
    w.openResults();
    QCOMPARE(w.dialogs.generalErrors.size(), 1);
    // The list keeps what it showed, and the program goes on.
    QCOMPARE(w.listed(), QStringList{QStringLiteral("1024x768.jpg")});
    w.setMode(2);
    QCOMPARE(w.form.PreviewImage->size(), QSize(832, 486));

    // A file standing where the folder should be is no folder either.
    QVERIFY(writeBytes(w.previews(), "not a folder"));
    w.openResults();
    QCOMPARE(w.dialogs.generalErrors.size(), 2);
}

void TestResults::selectedFileIsLoadedOnceUntilRewritten()
{
    ViewerWindow w;
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("a.jpg")), solidImage(QSize(640, 480), Qt::red)));
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("b.jpg")), solidImage(QSize(300, 200), Qt::blue)));
    w.openResults();

    QVERIFY(w.select(QStringLiteral("a.jpg")));
    QCOMPARE(w.form.ShownFile(), w.preview(QStringLiteral("a.jpg")));
    QCOMPARE(w.form.Jpeg()->size(), QSize(640, 480));
    QVERIFY(w.form.PreviewImage->Picture().pixelColor(10, 10).red() > 200);
    // A reload would decode again and give a picture of another identity.
    const qint64 decoded = w.form.Jpeg()->image().cacheKey();

    // Layouts, re-reads and selecting the unchanged file again only lay out.
    for (int mode : {1, 2, 3, 0})
        w.setMode(mode);
    w.form.resize(w.form.width() + 40, w.form.height() + 30);
    w.openResults();
    QVERIFY(w.select(QStringLiteral("a.jpg")));
    w.form.PreviewList->setCurrentRow(-1);
    QVERIFY(w.select(QStringLiteral("a.jpg")));
    QCOMPARE(w.form.Jpeg()->image().cacheKey(), decoded);

    // Rewritten behind the viewer's back: the next selection loads the new content.
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("a.jpg")), solidImage(QSize(800, 600), Qt::green)));
    w.openResults();
    QVERIFY(w.select(QStringLiteral("a.jpg")));
    QCOMPARE(w.form.Jpeg()->size(), QSize(800, 600));
    QVERIFY(w.form.PreviewImage->Picture().pixelColor(10, 10).green() > 200);
    QCOMPARE(w.form.PreviewImage->size(), QSize(800, 600)); // mode 0 follows the new size

    // Another file, then back: loaded again.
    QVERIFY(w.select(QStringLiteral("b.jpg")));
    QCOMPARE(w.form.Jpeg()->size(), QSize(300, 200));
    QVERIFY(w.select(QStringLiteral("a.jpg")));
    QCOMPARE(w.form.Jpeg()->size(), QSize(800, 600));
}

void TestResults::badFileEmptiesHolderButKeepsPicture_data()
{
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("not a JPEG") << QByteArray("<html>this is not a picture</html>");
    QTest::newRow("empty file") << QByteArray();
    QByteArray huge = encoded(solidImage(QSize(16, 16), Qt::green));
    const qsizetype sof = markerAt(huge, 0xc0);
    QVERIFY(sof > 0);
    // FF C0, length (2), precision (1), height (2), width (2): 65000 = 0xFDE8 on both sides.
    huge.replace(sof + 5, 4, QByteArray("\xfd\xe8\xfd\xe8", 4));
    QTest::newRow("65000 x 65000 announced") << huge;
    // The header reads but the data ends early: no picture of it rather than its top over grey.
    const QByteArray whole = encoded(noiseImage(QSize(1920, 1080)));
    const qsizetype sos = markerAt(whole, 0xda);
    QVERIFY(sos > 0 && sos < 1500);
    QTest::newRow("first 1500 bytes of a good file") << whole.left(1500);
    QTest::newRow("cut in the middle") << whole.left(whole.size() / 2);
    QTest::newRow("header only") << whole.left(sos + 2 +
                                               ((uchar(whole.at(sos + 2)) << 8) | uchar(whole.at(sos + 3))));
}

void TestResults::badFileEmptiesHolderButKeepsPicture()
{
    QFETCH(QByteArray, data);
    ViewerWindow w;
    QVERIFY(
        writeSnapshot(w.preview(QStringLiteral("1920x1080.jpg")), solidImage(QSize(1920, 1080), Qt::blue)));
    QVERIFY(writeBytes(w.preview(QStringLiteral("bad.jpg")), data));
    w.openResults();
    w.setMode(2);
    QVERIFY(w.select(QStringLiteral("1920x1080.jpg")));
    const qint64 shown = w.form.PreviewImage->Picture().cacheKey();
    QCOMPARE(w.form.PreviewImage->DrawnRect(), QRect(0, 0, 832, 468));

    QVERIFY(w.select(QStringLiteral("bad.jpg")));
    QCOMPARE(w.form.ShownFile(), w.preview(QStringLiteral("bad.jpg")));
    QVERIFY(w.form.Jpeg()->isEmpty());
    QCOMPARE(w.form.PreviewImage->Picture().cacheKey(), shown);
    // Modes 0 and 2 still show the previous picture; mode 1 sizes by the empty holder.
    QCOMPARE(w.form.PreviewImage->DrawnRect(), QRect(0, 0, 832, 468));
    w.setMode(0);
    QCOMPARE(w.form.PreviewImage->geometry(), QRect(0, 0, 1920, 1080));
    w.setMode(1);
    QCOMPARE(w.form.PreviewImage->size(), QSize(0, 0));
    w.setMode(3);
    QVERIFY(!w.form.grab().isNull());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
}

void TestResults::damagedDataDrawsInEveryMode_data()
{
    QTest::addColumn<QByteArray>("data");

    const QByteArray whole = encoded(noiseImage(QSize(1920, 1080)));
    QVERIFY(whole.size() > 100000);
    const qsizetype sos = markerAt(whole, 0xda);
    QVERIFY(sos > 0);
    const int sosLength = (uchar(whole.at(sos + 2)) << 8) | uchar(whole.at(sos + 3));
    const QByteArray header = whole.left(sos + 2 + sosLength);

    // Whole files whose data is damaged: libjpeg decodes every row, some of them wrong.
    QByteArray overwritten = whole;
    for (qsizetype i = header.size() + 600; i < whole.size() - 2; i += 997)
        overwritten[i] = char(0x5a);
    QTest::newRow("bytes overwritten throughout") << overwritten;
    QByteArray garbage = header;
    QRandomGenerator random(11);
    for (int i = 0; i < 50000; ++i)
        garbage.append(char(random.bounded(256) & 0x7f)); // no markers: every row is read from it
    garbage.append(QByteArray(2 * 1024 * 1024, '\0'));
    garbage.append("\xff\xd9", 2);
    QTest::newRow("garbage after the header") << garbage;
}

void TestResults::damagedDataDrawsInEveryMode()
{
    QFETCH(QByteArray, data);
    ViewerWindow w;
    QVERIFY(writeBytes(w.preview(QStringLiteral("damaged.jpg")), data));
    w.openResults();
    QVERIFY(w.select(QStringLiteral("damaged.jpg")));
    QCOMPARE(w.form.Jpeg()->size(), QSize(1920, 1080)); // the header is readable
    for (int mode : {0, 1, 2, 3, 0}) {
        w.setMode(mode);
        const QImage drawn = w.form.grab().toImage();
        QCOMPARE(drawn.size(), w.form.size());
    }
    // Later layouts meet the same damage and still draw.
    w.form.resize(w.form.width() - 100, w.form.height() - 50);
    w.setMode(3);
    QVERIFY(!w.form.PreviewScroll->viewport()->grab().isNull());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
}

void TestResults::modesAtDesignedSize_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("snapshot");
    QTest::addColumn<QRect>("control");
    QTest::addColumn<QSize>("drawn");
    QTest::addColumn<bool>("scrollBars");

    QTest::newRow("own size, 1920x1080")
        << 0 << QSize(1920, 1080) << QRect(0, 0, 1920, 1080) << QSize(1920, 1080) << true;
    QTest::newRow("own size, 480x320")
        << 0 << QSize(480, 320) << QRect(0, 0, 480, 320) << QSize(480, 320) << false;
    // limit 827: wider snapshots get limit x ceil(h * limit / w)
    QTest::newRow("width, 1920x1080")
        << 1 << QSize(1920, 1080) << QRect(0, 0, 827, 466) << QSize(827, 465) << false;
    QTest::newRow("width, 1024x768") << 1 << QSize(1024, 768) << QRect(0, 0, 827, 621) << QSize(827, 620)
                                     << true;
    QTest::newRow("width, 828x600") << 1 << QSize(828, 600) << QRect(0, 0, 827, 600) << QSize(827, 599)
                                    << true;
    QTest::newRow("width, 827x600 at its size")
        << 1 << QSize(827, 600) << QRect(0, 0, 827, 600) << QSize(827, 600) << true;
    QTest::newRow("width, 480x320 at its size")
        << 1 << QSize(480, 320) << QRect(0, 0, 480, 320) << QSize(480, 320) << false;
    QTest::newRow("window, 1920x1080")
        << 2 << QSize(1920, 1080) << QRect(0, 0, 832, 486) << QSize(832, 468) << false;
    QTest::newRow("window, 480x320 enlarged")
        << 2 << QSize(480, 320) << QRect(0, 0, 832, 486) << QSize(729, 486) << false;
    QTest::newRow("window, 1080x1920")
        << 2 << QSize(1080, 1920) << QRect(0, 0, 832, 486) << QSize(273, 486) << false;
}

void TestResults::modesAtDesignedSize()
{
    QFETCH(int, mode);
    QFETCH(QSize, snapshot);
    QFETCH(QRect, control);
    QFETCH(QSize, drawn);
    QFETCH(bool, scrollBars);

    ViewerWindow w;
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("shot.jpg")), solidImage(snapshot, Qt::blue)));
    w.openResults();
    QCOMPARE(w.form.PreviewScroll->size(), QSize(852, 506));
    w.setMode(mode);
    QVERIFY(w.select(QStringLiteral("shot.jpg")));

    QCOMPARE(w.form.PreviewImage->geometry(), control);
    QCOMPARE(w.form.PreviewImage->DrawnRect(), QRect(QPoint(0, 0), drawn));
    QVERIFY(w.form.PreviewImage->isVisible());
    QVERIFY(w.form.MonitorImage->isHidden());
    QVERIFY(w.form.ScreenImage->isHidden());
    const bool shown = w.form.PreviewScroll->horizontalScrollBar()->isVisible() ||
                       w.form.PreviewScroll->verticalScrollBar()->isVisible();
    QCOMPARE(shown, scrollBars);

    // On screen: the picture from the top-left corner, white beside it.
    const QImage view = w.form.PreviewScroll->viewport()->grab().toImage();
    QVERIFY(isBlue(view.pixelColor(2, 2)));
    QVERIFY(isBlue(
        view.pixelColor(qMin(drawn.width(), view.width()) - 3, qMin(drawn.height(), view.height()) - 3)));
    if (drawn.width() + 2 < view.width())
        QVERIFY(isWhite(view.pixelColor(drawn.width() + 1, 2)));
    if (drawn.height() + 2 < view.height())
        QVERIFY(isWhite(view.pixelColor(2, drawn.height() + 1)));
}

void TestResults::modesBeforeAnyLoad()
{
    ViewerWindow w;
    w.openResults();
    w.setMode(1);
    QCOMPARE(w.form.PreviewImage->size(), QSize(0, 0));
    w.setMode(2);
    QCOMPARE(w.form.PreviewImage->size(), QSize(832, 486));
    QVERIFY(w.form.PreviewImage->DrawnRect().isEmpty());
    w.setMode(0);
    QCOMPARE(w.form.PreviewImage->size(), QSize(0, 0));
    const QImage view = w.form.PreviewScroll->viewport()->grab().toImage();
    QVERIFY(isWhite(view.pixelColor(view.width() / 2, view.height() / 2)));
}

void TestResults::resizeAndSplitterLayOutAgain()
{
    ViewerWindow w;
    QVERIFY(
        writeSnapshot(w.preview(QStringLiteral("1920x1080.jpg")), solidImage(QSize(1920, 1080), Qt::blue)));
    w.openResults();
    QVERIFY(w.select(QStringLiteral("1920x1080.jpg")));
    w.setMode(2);
    QCOMPARE(w.form.PreviewImage->size(), QSize(832, 486));

    // A larger window gives the viewing area all the extra room.
    w.form.resize(w.form.width() + 100, w.form.height() + 100);
    QCOMPARE(w.form.PreviewScroll->size(), QSize(952, 606));
    QCOMPARE(w.form.PreviewImage->size(), QSize(932, 586));

    // Dragging the splitter lays out at once, without a window resize.
    w.form.Splitter1->setSizes({285, 852});
    QCOMPARE(w.form.PreviewScroll->size(), QSize(852, 606));
    QCOMPARE(w.form.PreviewImage->size(), QSize(832, 586));
    QCOMPARE(w.form.PreviewImage->DrawnRect(), QRect(0, 0, 832, 468));

    w.setMode(1);
    QCOMPARE(w.form.PreviewImage->size(), QSize(827, 466));
    w.form.Splitter1->setSizes({385, 752});
    QCOMPARE(w.form.PreviewImage->size(), QSize(727, 409));

    w.form.resize(w.form.width() - 300, w.form.height());
    QCOMPARE(w.form.PreviewScroll->size(), QSize(452, 606));
    QCOMPARE(w.form.PreviewImage->size(), QSize(427, 241));
}

QTEST_MAIN(TestResults)
#include "tst_results.moc"
