// Display mode 3: the snapshot behind the transparent screen of the monitor picture, for several
// sizes of the viewing area, with what it shows of the snapshot and when it decodes.

#include "viewerwindow.h"

#include <QScrollBar>
#include <QtTest>

namespace {

// The fully transparent screen of the monitor picture, in picture pixels (right and bottom exclusive).
const QRectF kTransparentScreen(QPointF(9, 47), QPointF(1339, 795));
// The full size of the monitor picture; the transparent rectangle above is measured in the same
// pixels, so both have to change together with the picture.
const QSize kMonitorPicture(1373, 1021);

// The transparent screen where the monitor is drawn at `drawn` from the top-left corner.
QRectF screenOnView(QSize drawn)
{
    // Each axis has its own scale, because the drawn size is rounded to whole pixels. For 675x502
    // the screen spans about x 4.4 to 658.3 and y 23.1 to 390.9.
    const double sx = double(drawn.width()) / kMonitorPicture.width();
    const double sy = double(drawn.height()) / kMonitorPicture.height();
    return QRectF(kTransparentScreen.left() * sx, kTransparentScreen.top() * sy,
                  kTransparentScreen.width() * sx, kTransparentScreen.height() * sy);
}

// Even columns are black and odd ones white. RGB32 stores one QRgb per pixel, which is what allows
// writing through the cast scan line.
QImage stripes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = (x % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    return image;
}

QString at(QPoint p)
{
    return QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y());
}

} // namespace

// Each test creates its own ViewerWindow and writes its snapshots before openResults(), then picks
// a file by name. The expected rectangles follow from the viewing area less its 4-pixel frame.
class TestMonitor : public QObject
{
    Q_OBJECT

private slots:
    void snapshotFillsTransparentScreenOnly_data();
    void snapshotFillsTransparentScreenOnly();
    void onlyTheTopStripIsShown_data();
    void onlyTheTopStripIsShown();
    void stripesAreSmoothedToGrey();
    void rowsBelowAWideSnapshotAreWhite();
    void screenFollowsLoadsAndFailures();
    void scrolledViewComesBackForTheMonitor();
    void relayoutsDoNotDecodeAgain();
};

void TestMonitor::snapshotFillsTransparentScreenOnly_data()
{
    QTest::addColumn<QSize>("scroll");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("monitor");

    // The tighter side of the client area sets the scale, and fractions are dropped. Here 848x502
    // is limited by its height: 1373 * 502 / 1021 = 675.1, so the monitor is 675x502. The 700x600
    // row is limited by its width: 1021 * 696 / 1373 = 517.6 gives 517.
    QTest::newRow("designed 852x506") << QSize(852, 506) << QRect(4, 24, 654, 368) << QSize(675, 502);
    QTest::newRow("1245x676") << QSize(1245, 676) << QRect(6, 31, 876, 492) << QSize(903, 672);
    QTest::newRow("taller than wide 600x700") << QSize(600, 700) << QRect(4, 21, 578, 325) << QSize(596, 443);
    QTest::newRow("square 600x600") << QSize(600, 600) << QRect(4, 21, 578, 325) << QSize(596, 443);
    // Wider than tall, but narrower than the picture: the width decides the scale.
    QTest::newRow("700x600") << QSize(700, 600) << QRect(5, 24, 675, 379) << QSize(696, 517);
}

void TestMonitor::snapshotFillsTransparentScreenOnly()
{
    QFETCH(QSize, scroll);
    QFETCH(QRect, screen);
    QFETCH(QSize, monitor);

    ViewerWindow w;
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("blue.jpg")), solidImage(QSize(1920, 1080), Qt::blue)));
    w.openResults();
    w.setScrollSize(scroll);
    // Confirms that the window really gave the viewer the requested size; all expected numbers
    // depend on it.
    QCOMPARE(w.form.PreviewScroll->size(), scroll);
    w.setMode(3);
    QVERIFY(w.select(QStringLiteral("blue.jpg")));

    const QSize client = scroll - QSize(4, 4);
    // The widget covers the whole client area, while the picture in it is drawn from the top-left
    // corner at the smaller fitted size.
    QCOMPARE(w.form.MonitorImage->geometry(), QRect(QPoint(0, 0), client));
    QCOMPARE(w.form.MonitorImage->DrawnRect(), QRect(QPoint(0, 0), monitor));
    QCOMPARE(w.form.ScreenImage->geometry(), screen);
    // The picture behind the screen is already scaled to its widget, pixel for pixel.
    QCOMPARE(w.form.ScreenImage->Picture().size(), screen.size());
    QVERIFY(QRect(QPoint(0, 0), monitor).contains(screen));
    QVERIFY(w.form.PreviewImage->isHidden());
    QVERIFY(!w.form.PreviewScroll->horizontalScrollBar()->isVisible());
    QVERIFY(!w.form.PreviewScroll->verticalScrollBar()->isVisible());

    // Every pixel of the transparent screen shows the snapshot; nothing of it shows anywhere else.
    const QImage view = w.form.PreviewScroll->viewport()->grab().toImage();
    // The loops below use widget coordinates as image pixels, which works only if the grabbed
    // image has the size of the client area.
    QCOMPARE(view.size(), client);
    const QRectF glass = screenOnView(monitor);
    // The edges of the glass fall between whole pixels, so a pixel there may be a blend. Pixels at
    // least 2 inside must be blue, blue is tolerated up to 1 outside, and the band in between is
    // not judged.
    const QRectF inside = glass.adjusted(2, 2, -2, -2);
    const QRectF around = glass.adjusted(-1, -1, 1, 1);
    int blueInside = 0;
    for (int y = 0; y < view.height(); ++y) {
        for (int x = 0; x < view.width(); ++x) {
            const QPointF centre(x + 0.5, y + 0.5);
            const bool blue = isBlue(view.pixelColor(x, y));
            // The whole pixel square has to lie inside, not just its centre, before blue is
            // demanded.
            if (inside.contains(QRectF(x, y, 1, 1))) {
                if (!blue)
                    QFAIL(qPrintable(QStringLiteral("screen pixel %1 is %2")
                                         .arg(at(QPoint(x, y)), view.pixelColor(x, y).name())));
                ++blueInside;
            } else if (blue && !around.contains(centre)) {
                QFAIL(qPrintable(
                    QStringLiteral("snapshot shows outside the screen at %1").arg(at(QPoint(x, y)))));
            }
        }
    }
    // Guards against loops that checked next to nothing. The inner area is 4 pixels smaller each
    // way, and whole pixels lose up to about 2 more, hence the 6.
    QVERIFY(blueInside > (glass.width() - 6) * (glass.height() - 6));
    // Outside the monitor the background is white.
    QVERIFY(isWhite(view.pixelColor(client.width() - 1, client.height() - 1)));
}

void TestMonitor::onlyTheTopStripIsShown_data()
{
    QTest::addColumn<QSize>("snapshot");
    QTest::addColumn<int>("strip");

    // At the designed size the screen is 654x368: the strip is ceil(w * 368 / 654) rows.
    QTest::newRow("1024x768") << QSize(1024, 768) << 577;
    // For example 768 * 368 / 654 = 432.1, rounded up to 433. Each snapshot here is taller than
    // its strip, so there are always white rows that must stay out of sight.
    QTest::newRow("768x1024") << QSize(768, 1024) << 433;
    QTest::newRow("480x320, enlarged") << QSize(480, 320) << 271;
    QTest::newRow("1080x1920") << QSize(1080, 1920) << 608;
}

void TestMonitor::onlyTheTopStripIsShown()
{
    QFETCH(QSize, snapshot);
    QFETCH(int, strip);

    // Dark over the strip, white below it (brightness is stored at full resolution in a JPEG).
    QImage image = solidImage(snapshot, Qt::black);
    // If the viewer took in too many rows, this white part would show up as bright rows at the
    // bottom of the screen picture.
    for (int y = strip; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    ViewerWindow w;
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("shot.jpg")), image));
    w.openResults();
    w.setMode(3);
    QVERIFY(w.select(QStringLiteral("shot.jpg")));

    const QImage screen = w.form.ScreenImage->Picture();
    // The screen picture has the same size for every snapshot; only the strip taken from the
    // snapshot differs.
    QCOMPARE(screen.size(), QSize(654, 368));
    for (int y = 0; y < screen.height(); ++y) {
        // Rows are the only thing that varies in this image, so every row is checked but only each
        // seventh column. The limit of 40 leaves room for the small errors of JPEG and smoothing.
        for (int x = 0; x < screen.width(); x += 7) {
            const int grey = qGray(screen.pixel(x, y));
            if (grey > 40)
                QFAIL(qPrintable(QStringLiteral("rows below the strip show at %1 (grey %2)")
                                     .arg(at(QPoint(x, y)))
                                     .arg(grey)));
        }
    }
}

void TestMonitor::stripesAreSmoothedToGrey()
{
    ViewerWindow w;
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("stripes.jpg")), stripes(QSize(1920, 1080))));
    w.openResults();
    w.setMode(3);
    QVERIFY(w.select(QStringLiteral("stripes.jpg")));

    // One-pixel stripes shrunk by 1920:654 average out to grey: each screen pixel covers about
    // three stripes, so one or two of them are white. A plain shrink would pick whole stripes.
    const QImage view = w.form.PreviewScroll->viewport()->grab().toImage();
    const QRect screen = w.form.ScreenImage->geometry();
    QCOMPARE(screen, QRect(4, 24, 654, 368));
    qint64 sum = 0;
    int samples = 0;
    // Stays 10 pixels away from the edges of the screen and samples every 37th row in full; the
    // stripes are vertical, so the rows should look alike.
    for (int y = screen.top() + 10; y < screen.bottom() - 10; y += 37) {
        for (int x = screen.left() + 10; x < screen.right() - 10; ++x) {
            const QColor c = view.pixelColor(x, y);
            // One white column of three gives 255 / 3 = 85 and two give 170; the bounds allow
            // about 10 more on either side. The channel differences must stay small, so that the
            // result is grey and not tinted.
            if (c.red() < 75 || c.red() > 180 || qAbs(c.red() - c.green()) > 8 ||
                qAbs(c.red() - c.blue()) > 8)
                QFAIL(qPrintable(QStringLiteral("%1 is %2").arg(at(QPoint(x, y)), c.name())));
            sum += c.red();
            ++samples;
        }
    }
    // Half of the columns are white, so the average should be near 127. This catches an overall
    // shift in brightness that the wide limits for single pixels would let through.
    const double mean = double(sum) / samples;
    QVERIFY2(mean > 115 && mean < 140, qPrintable(QString::number(mean)));
}

void TestMonitor::rowsBelowAWideSnapshotAreWhite()
{
    ViewerWindow w;
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("1920x200.jpg")), solidImage(QSize(1920, 200), Qt::blue)));
    w.openResults();
    w.setMode(3);
    QVERIFY(w.select(QStringLiteral("1920x200.jpg")));

    // The strip is 1081 rows; the snapshot's 200 fill the top 68 rows of the 368 on screen.
    const QImage screen = w.form.ScreenImage->Picture();
    QCOMPARE(screen.size(), QSize(654, 368));
    // 200 * 368 / 1081 is about 68.1, so row 64 must still be blue and row 72 already white. The
    // rows between are left out because smoothing may blend the edge.
    for (int x = 0; x < screen.width(); x += 9) {
        QVERIFY2(isBlue(screen.pixelColor(x, 2)), qPrintable(at(QPoint(x, 2))));
        QVERIFY2(isBlue(screen.pixelColor(x, 64)), qPrintable(at(QPoint(x, 64))));
        for (int y = 72; y < screen.height(); y += 11)
            QVERIFY2(isWhite(screen.pixelColor(x, y)), qPrintable(at(QPoint(x, y))));
    }
    const QImage view = w.form.PreviewScroll->viewport()->grab().toImage();
    // In view coordinates the screen begins at y 24, so 300 is its row 276, below the snapshot,
    // and 40 is its row 16, inside it.
    QVERIFY(isWhite(view.pixelColor(331, 300)));
    QVERIFY(isBlue(view.pixelColor(331, 40)));
}

void TestMonitor::screenFollowsLoadsAndFailures()
{
    ViewerWindow w;
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("blue.jpg")), solidImage(QSize(1280, 720), Qt::blue)));
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("red.jpg")), solidImage(QSize(1280, 720), Qt::red)));
    QVERIFY(writeBytes(w.preview(QStringLiteral("bad.jpg")), "not a picture"));
    w.openResults();
    // Near the middle of the 654x368 screen that sits at (4,24) at the designed size.
    const QPoint middle(331, 207);

    // Nothing loaded: the white background behind the screen.
    w.setMode(3);
    QVERIFY(w.form.MonitorImage->isVisible());
    QVERIFY(isWhite(w.form.PreviewScroll->viewport()->grab().toImage().pixelColor(middle)));

    QVERIFY(w.select(QStringLiteral("red.jpg")));
    QVERIFY(w.form.PreviewScroll->viewport()->grab().toImage().pixelColor(middle).red() > 200);

    // A file loaded in another mode is on screen when the monitor comes back.
    w.setMode(0);
    QVERIFY(w.select(QStringLiteral("blue.jpg")));
    w.setMode(3);
    QVERIFY(isBlue(w.form.PreviewScroll->viewport()->grab().toImage().pixelColor(middle)));

    // A header that does not read leaves nothing behind the screen, while the monitor stays.
    QVERIFY(w.select(QStringLiteral("bad.jpg")));
    const QImage view = w.form.PreviewScroll->viewport()->grab().toImage();
    QVERIFY(isWhite(view.pixelColor(middle)));
    QVERIFY(qGray(view.pixel(2, 200)) < 80); // the left edge of the monitor
}

void TestMonitor::scrolledViewComesBackForTheMonitor()
{
    ViewerWindow w;
    QVERIFY(writeSnapshot(w.preview(QStringLiteral("blue.jpg")), solidImage(QSize(1920, 1080), Qt::blue)));
    w.openResults();
    QVERIFY(w.select(QStringLiteral("blue.jpg")));
    // In the starting mode the 1920x1080 snapshot is larger than the view, so there is something
    // to scroll.
    QVERIFY(w.form.PreviewScroll->horizontalScrollBar()->isVisible());
    w.form.PreviewScroll->horizontalScrollBar()->setValue(600);
    w.form.PreviewScroll->verticalScrollBar()->setValue(400);

    w.setMode(3);
    QVERIFY(!w.form.PreviewScroll->horizontalScrollBar()->isVisible());
    QVERIFY(!w.form.PreviewScroll->verticalScrollBar()->isVisible());
    const QImage view = w.form.PreviewScroll->viewport()->grab().toImage();
    // If the old offset of 600 by 400 survived the change of mode, these points would hit other
    // parts. The first two lie just inside opposite corners of the screen; the third, at x 800, is
    // to the right of the 675-pixel monitor.
    QVERIFY(isBlue(view.pixelColor(10, 30)));
    QVERIFY(isBlue(view.pixelColor(650, 385)));
    QVERIFY(isWhite(view.pixelColor(800, 100)));
}

void TestMonitor::relayoutsDoNotDecodeAgain()
{
    ViewerWindow w;
    QVERIFY(
        writeSnapshot(w.preview(QStringLiteral("1080x1920.jpg")), solidImage(QSize(1080, 1920), Qt::blue)));
    w.openResults();
    w.setMode(3);
    QVERIFY(w.select(QStringLiteral("1080x1920.jpg")));
    const rv::JpegImage *holder = w.form.Jpeg();
    // QImage gives a new cache key to newly decoded or altered pixels. An equal key at the end
    // therefore shows that the same decoded image served every layout in between.
    const qint64 decoded = holder->image().cacheKey();

    // Looks up the screen's place on every call, so the same check works after the view has been
    // resized.
    auto screenIsBlue = [&w] {
        const QImage view = w.form.PreviewScroll->viewport()->grab().toImage();
        return isBlue(view.pixelColor(w.form.ScreenImage->geometry().center()));
    };
    QVERIFY(screenIsBlue());
    // Visits every mode and ends at 3, so the monitor is showing again for the next check.
    for (int mode : {0, 1, 2, 3})
        w.setMode(mode);
    QVERIFY(screenIsBlue());
    w.setScrollSize(QSize(1245, 676));
    QCOMPARE(w.form.ScreenImage->geometry(), QRect(6, 31, 876, 492));
    QVERIFY(screenIsBlue());
    // The left pane widens from 185 to 400 pixels and the viewer gives up the difference: 1245 -
    // 215 = 1030.
    w.form.Splitter1->setSizes({400, 1245 - 215});
    QCOMPARE(w.form.PreviewScroll->width(), 1030);
    QVERIFY(screenIsBlue());
    // Opening the results page again with a file already shown must not load that file anew
    // either.
    w.openResults();
    QVERIFY(screenIsBlue());

    // The holder must be the same object and hold the same image; either comparison alone would
    // miss one way of decoding again.
    QCOMPARE(w.form.Jpeg(), holder);
    QCOMPARE(w.form.Jpeg()->image().cacheKey(), decoded);
    QCOMPARE(w.form.ShownFile(), w.preview(QStringLiteral("1080x1920.jpg")));
}

// Supplies main() with a QApplication, needed here to show and grab widgets.
QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
