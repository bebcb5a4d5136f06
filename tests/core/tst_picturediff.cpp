#include "core/jpegfile.h"
#include "core/picturediff.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace rv;

namespace {

PixelBuffer pixelsOf(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    PixelBuffer buffer;
    buffer.width = argb.width();
    buffer.height = argb.height();
    buffer.alpha = image.hasAlphaChannel();
    buffer.pixels.resize(size_t(argb.width()) * size_t(argb.height()));
    for (int y = 0; y < argb.height(); ++y)
        std::memcpy(buffer.pixels.data() + size_t(y) * size_t(argb.width()), argb.constScanLine(y),
                    size_t(argb.width()) * 4);
    return buffer;
}

PictureSource sourceOf(const QImage &image)
{
    return PictureSource::fromPixels(pixelsOf(image));
}

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

QImage fixture(const QString &name)
{
    return QImage(QStringLiteral(FIXTURES_DIR "/diff/") + name);
}

// A page-like picture: flat areas, a gradient, hard and soft edges.
QImage pagePicture(int width, int height)
{
    QImage image = filled(width, height, QColor(244, 245, 247));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, QColor(74, 144, 226));
    gradient.setColorAt(1, QColor(144, 19, 254));
    p.fillRect(0, 0, width, height / 4, gradient);
    p.setBrush(QColor(31, 45, 61));
    p.drawEllipse(QPointF(width / 2.0, height / 2.0), width / 5.0, height / 6.0);
    p.fillRect(width / 8, height * 3 / 4, width / 2, height / 10, QColor(255, 255, 255));
    return image;
}

} // namespace

class TstPictureDiff : public QObject
{
    Q_OBJECT

private slots:
    // The pixel counts of the perceptual comparison, as people see pictures.
    void counts_data()
    {
        QTest::addColumn<QImage>("base");
        QTest::addColumn<QImage>("next");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<bool>("countAntialiased");
        QTest::addColumn<qint64>("changed");
        QTest::addColumn<qint64>("antialiased");

        const QImage page = pagePicture(200, 150);
        QTest::newRow("identical") << page << page << 0.1 << false << qint64(0) << qint64(0);
        QImage onePixel = page;
        onePixel.setPixel(100, 10, qRgb(255, 0, 0));
        QTest::newRow("one pixel") << page << onePixel << 0.1 << false << qint64(1) << qint64(0);
        // A step of one in one channel: below any threshold but none.
        const QImage grey = filled(8, 8, QColor(120, 120, 120));
        const QImage nearGrey = filled(8, 8, QColor(121, 120, 120));
        QTest::newRow("below threshold") << grey << nearGrey << 0.1 << false << qint64(0) << qint64(0);
        QTest::newRow("threshold 0") << grey << nearGrey << 0.0 << false << qint64(64) << qint64(0);
        // Black against white is 0.966 of the largest distance (35215, as pixelmatch and odiff scale it).
        QTest::newRow("black on white, threshold 0.96")
            << filled(4, 4, Qt::white) << filled(4, 4, Qt::black) << 0.96 << false << qint64(16) << qint64(0);
        QTest::newRow("black on white, threshold 0.97")
            << filled(4, 4, Qt::white) << filled(4, 4, Qt::black) << 0.97 << false << qint64(0) << qint64(0);
        // Transparency is seen over white: a fully transparent pixel is white.
        QImage clear(4, 4, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        QTest::newRow("transparent over white")
            << clear << filled(4, 4, Qt::white) << 0.1 << false << qint64(0) << qint64(0);
        // The counts pixelmatch 7.2 (the YIQ one) gives for these pairs, with and without
        // anti-aliasing: text moved by one pixel, a circle grown by 0.4 pixels (soft edges only).
        QTest::newRow("text moved 1 px")
            << fixture(QStringLiteral("text-a.png")) << fixture(QStringLiteral("text-b.png")) << 0.1 << false
            << qint64(450) << qint64(774);
        QTest::newRow("text moved 1 px, anti-aliasing counted")
            << fixture(QStringLiteral("text-a.png")) << fixture(QStringLiteral("text-b.png")) << 0.1 << true
            << qint64(1224) << qint64(0);
        QTest::newRow("circle grown")
            << fixture(QStringLiteral("circle-a.png")) << fixture(QStringLiteral("circle-b.png")) << 0.1
            << false << qint64(0) << qint64(268);
        QTest::newRow("circle grown, anti-aliasing counted")
            << fixture(QStringLiteral("circle-a.png")) << fixture(QStringLiteral("circle-b.png")) << 0.1
            << true << qint64(268) << qint64(0);
        // One picture through JPEG at quality 90 and at 70: the same to the eye.
        QTest::newRow("JPEG quality 90 against 70")
            << fixture(QStringLiteral("photo-q90.png")) << fixture(QStringLiteral("photo-q70.png")) << 0.1
            << false << qint64(0) << qint64(0);
    }
    void counts()
    {
        QFETCH(QImage, base);
        QFETCH(QImage, next);
        QFETCH(double, threshold);
        QFETCH(bool, countAntialiased);
        QFETCH(qint64, changed);
        QFETCH(qint64, antialiased);
        QVERIFY(!base.isNull() && !next.isNull());
        DiffOptions options;
        options.threshold = threshold;
        options.countAntialiased = countAntialiased;
        const DiffResult result = comparePictures(sourceOf(base), sourceOf(next), options);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.changed, changed);
        QCOMPARE(result.antialiased, antialiased);
        QCOMPARE(result.total, qint64(base.width()) * base.height());
        // Either way round: what differs between two pictures does not depend on which is first.
        const DiffResult reverse = comparePictures(sourceOf(next), sourceOf(base), options);
        QCOMPARE(reverse.changed, changed);
    }

    // Pictures of other sizes: the common part compared, all the rest changed, the union counted.
    void otherSizes_data()
    {
        QTest::addColumn<QSize>("baseSize");
        QTest::addColumn<QSize>("newSize");
        QTest::addColumn<QString>("note");
        QTest::newRow("taller") << QSize(30, 20) << QSize(30, 26) << QStringLiteral("высота 20 -> 26");
        QTest::newRow("shorter") << QSize(30, 26) << QSize(30, 20) << QStringLiteral("высота 26 -> 20");
        QTest::newRow("wider and shorter")
            << QSize(30, 26) << QSize(40, 20) << QStringLiteral("ширина 30 -> 40, высота 26 -> 20");
    }
    void otherSizes()
    {
        QFETCH(QSize, baseSize);
        QFETCH(QSize, newSize);
        QFETCH(QString, note);
        const QImage base = filled(baseSize.width(), baseSize.height(), QColor(200, 210, 220));
        const QImage next = filled(newSize.width(), newSize.height(), QColor(200, 210, 220));
        DiffPicture diff;
        const DiffResult result = comparePictures(sourceOf(base), sourceOf(next), {}, &diff);
        const QSize all = baseSize.expandedTo(newSize);
        const QSize common = baseSize.boundedTo(newSize);
        QCOMPARE(result.total, qint64(all.width()) * all.height());
        QCOMPARE(result.changed, result.total - qint64(common.width()) * common.height());
        QCOMPARE(sizeChangeText(result.baseSize, result.newSize), note);
        QCOMPARE(QSize(diff.width, diff.height), all);
        for (int y = 0; y < all.height(); ++y) {
            for (int x = 0; x < all.width(); ++x) {
                const uchar mark = diff.at(x, y);
                const bool inCommon = x < common.width() && y < common.height();
                const bool inNew = x < newSize.width() && y < newSize.height();
                if (inCommon)
                    QVERIFY2(mark < kDiffGreys,
                             qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(mark)));
                else
                    QCOMPARE(mark, inNew ? kDiffOnlyNew : kDiffOnlyBase);
            }
        }
    }

    // The difference picture marks what differs where it differs, and the rest is the new picture
    // faded: dark parts of the page stay darker than light ones.
    void differencePicture()
    {
        const QImage base = pagePicture(200, 150);
        QImage next = base;
        next.setPixel(5, 140, qRgb(0, 0, 0));
        next.setPixel(150, 75, qRgb(255, 255, 0));
        DiffPicture diff;
        const DiffResult result = comparePictures(sourceOf(base), sourceOf(next), {}, &diff);
        QCOMPARE(result.changed, qint64(2));
        QCOMPARE(diff.at(5, 140), kDiffChanged);
        QCOMPARE(diff.at(150, 75), kDiffChanged);
        QVERIFY(diff.at(100, 75) < diff.at(10, 100)); // the dark ellipse against the light page

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.png"));
        QString cause;
        QVERIFY2(writeDiffPicture(diff, path, &cause), qPrintable(cause));
        const QImage written(path);
        QCOMPARE(written.size(), base.size());
        QCOMPARE(written.format(), QImage::Format_Indexed8); // a palette picture
        const QList<quint32> palette = diffPalette();
        QCOMPARE(palette.size(), 16);
        QCOMPARE(written.pixel(5, 140), QRgb(palette.at(kDiffChanged)));
        QCOMPARE(written.pixel(150, 75), QRgb(palette.at(kDiffChanged)));
        QCOMPARE(written.pixel(100, 75), QRgb(palette.at(diff.at(100, 75))));
        QCOMPARE(written.pixel(199, 0), QRgb(palette.at(diff.at(199, 0))));
        QVERIFY(dir.isValid() &&
                QDir(dir.path()).entryList(QDir::Files) == QStringList{QStringLiteral("d.png")});
    }

    // Masked boxes count as the same whatever either picture shows there, edges included, and the
    // difference picture shows them as the new picture does; what lies outside them still counts.
    void masksCountAsSame_data()
    {
        QTest::addColumn<QList<QRect>>("masks");
        QTest::addColumn<qint64>("changed");
        QTest::newRow("none") << QList<QRect>() << qint64(40 * 20 + 1);
        QTest::newRow("the box exactly") << QList<QRect>{QRect(30, 40, 40, 20)} << qint64(1);
        QTest::newRow("one pixel short") << QList<QRect>{QRect(30, 40, 39, 20)} << qint64(20 + 1);
        QTest::newRow("in two parts")
            << QList<QRect>{QRect(30, 40, 20, 20), QRect(50, 40, 20, 20)} << qint64(1);
        QTest::newRow("beyond the picture") << QList<QRect>{QRect(-10, 30, 500, 500)} << qint64(0);
    }
    void masksCountAsSame()
    {
        QFETCH(QList<QRect>, masks);
        QFETCH(qint64, changed);
        const QImage base = filled(200, 150, QColor(244, 245, 247));
        QImage next = base;
        QPainter(&next).fillRect(QRect(30, 40, 40, 20), QColor(255, 0, 255)); // a mask over a clock
        next.setPixel(150, 140, qRgb(0, 0, 0));                               // a real change
        DiffOptions options;
        options.ignore = masks;
        DiffPicture diff;
        const DiffResult result = comparePictures(sourceOf(base), sourceOf(next), options, &diff);
        QCOMPARE(result.changed, changed);
        if (!masks.isEmpty() && masks.front().contains(31, 41))
            QVERIFY(diff.at(31, 41) < kDiffGreys);
        if (changed == 0)
            QCOMPARE(diff.at(150, 140) < kDiffGreys, true);
        else
            QCOMPARE(diff.at(150, 140), kDiffChanged);
    }

    // A JPEG is compared row by row as it is decoded, with the same answer as its whole picture,
    // also for a picture whose differences lie where its decoding rows meet.
    void jpegRowByRow()
    {
        const QImage page = pagePicture(301, 203);
        QString error;
        const QByteArray jpeg = encodeJpeg(page, 90, &error);
        QVERIFY2(!jpeg.isEmpty(), qPrintable(error));
        const PixelBuffer decoded = readPictureData(jpeg, &error);
        QVERIFY2(!decoded.isNull(), qPrintable(error));
        const PictureSource streamed = PictureSource::fromData(jpeg, &error);
        QVERIFY(streamed.isJpeg());
        QCOMPARE(comparePictures(streamed, PictureSource::fromPixels(decoded), {}).changed, qint64(0));

        QImage changedPage = QImage(reinterpret_cast<const uchar *>(decoded.pixels.data()), decoded.width,
                                    decoded.height, QImage::Format_RGB32)
                                 .copy();
        // In the flat part of the page (a lone pixel in a smooth gradient passes for anti-aliasing),
        // on both sides of where rows of 8 and 16 meet.
        for (int y : {63, 66, 79, 82, 95, 202})
            changedPage.setPixel(290, y, qRgb(255, 0, 0));
        const DiffResult fromJpeg = comparePictures(streamed, sourceOf(changedPage), {});
        const DiffResult fromPixels =
            comparePictures(PictureSource::fromPixels(decoded), sourceOf(changedPage), {});
        QCOMPARE(fromJpeg.changed, fromPixels.changed);
        QCOMPARE(fromJpeg.antialiased, fromPixels.antialiased);
        QVERIFY2(fromJpeg.error.isEmpty(), qPrintable(fromJpeg.error));
        QCOMPARE(fromJpeg.changed, qint64(6));
    }

    // A file that is no picture, or one that breaks off, says so; a comparison never takes it for a
    // picture of its own size.
    void unreadable_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("headerReads"); // the fault shows only while the rows are read
        const QImage page = pagePicture(120, 300);
        QString error;
        const QByteArray jpeg = encodeJpeg(page, 90, &error);
        const QByteArray png = pngOf(page);
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("text") << QByteArray("<html>not a picture</html>") << false;
        QTest::newRow("JPEG header only") << jpeg.left(200) << false;
        QTest::newRow("JPEG cut in half") << jpeg.left(jpeg.size() / 2) << true;
        QTest::newRow("PNG cut in half") << png.left(png.size() / 2) << false;
    }
    void unreadable()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, headerReads);
        QString error;
        const PictureSource source = PictureSource::fromData(data, &error);
        QCOMPARE(!source.isNull(), headerReads);
        if (!headerReads) {
            QVERIFY(!error.isEmpty());
            QVERIFY(readPictureData(data, &error).isNull());
            return;
        }
        const PictureSource good = sourceOf(pagePicture(120, 300));
        const DiffResult asBase = comparePictures(source, good, {});
        QVERIFY(!asBase.error.isEmpty());
        QVERIFY(asBase.baseBroken);
        const DiffResult asNew = comparePictures(good, source, {});
        QVERIFY(!asNew.error.isEmpty());
        QVERIFY(!asNew.baseBroken);
        QVERIFY(readPictureData(data, &error).isNull());
    }

    // PNG with transparency reads as what it shows.
    void pngWithAlpha()
    {
        QImage image(10, 10, QImage::Format_ARGB32);
        image.fill(QColor(0, 0, 255, 128));
        QString error;
        const PixelBuffer read = readPictureData(pngOf(image), &error);
        QVERIFY2(!read.isNull(), qPrintable(error));
        QVERIFY(read.alpha);
        QCOMPARE(read.pixels.front() >> 24, 128u);
        QCOMPARE(read.pixels.front() & 0xff, 255u);
    }

    // A difference picture that cannot be written says why and leaves nothing behind.
    void unwritableDiffPicture()
    {
        QTemporaryDir dir;
        DiffPicture diff;
        comparePictures(sourceOf(filled(4, 4, Qt::white)), sourceOf(filled(4, 4, Qt::black)), {}, &diff);
        QString cause;
        QVERIFY(!writeDiffPicture(diff, dir.filePath(QStringLiteral("missing/d.png")), &cause));
        QVERIFY(!cause.isEmpty());
        QVERIFY(!writeDiffPicture(DiffPicture(), dir.filePath(QStringLiteral("d.png")), &cause));
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
};

QTEST_APPLESS_MAIN(TstPictureDiff)
#include "tst_picturediff.moc"
