// The pictures compiled into the program: the monitor mock-up whose transparent screen the
// results viewer places snapshots behind, the two speed buttons and the application icon.

#include <QColor>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QtEndian>
#include <QtTest>

namespace {

// Inclusive bounds of the fully transparent screen of the monitor picture.
const QRect Screen(QPoint(9, 47), QPoint(1338, 794));

// Gives pixels as plain 32-bit ARGB with colours not multiplied by alpha, so they can be compared
// exactly and a scan line can be read as an array of QRgb. A picture that fails to load stays null
// for the caller to check.
QImage loadStraight(const QString &path)
{
    QImage img(path);
    return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32);
}

// Share of the clearly coloured opaque pixels whose hue lies in [lo, hi].
double hueShare(const QImage &img, int lo, int hi)
{
    int coloured = 0;
    int inRange = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // Translucent, pale and very dark pixels are left out: their hue says little about the
            // colour one sees.
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() < 255 || c.hsvSaturation() < 100 || c.value() < 60)
                continue;
            ++coloured;
            if (c.hsvHue() >= lo && c.hsvHue() <= hi)
                ++inRange;
        }
    }
    // The cast avoids integer division. A picture with no coloured pixels gives 0 instead of
    // dividing by zero, and so fails a test that asks for a minimum share.
    return coloured == 0 ? 0.0 : double(inRange) / coloured;
}

// Gives a number instead of a share and, unlike hueShare(), sets no lower limit on brightness.
// Both ends of the range count.
int countHue(const QImage &img, int lo, int hi)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() == 255 && c.hsvSaturation() >= 100 && c.hsvHue() >= lo && c.hsvHue() <= hi)
                ++n;
        }
    return n;
}

// White means exactly opaque white; Dark means opaque with a grey level below 80. monitorLayout()
// applies both.
enum class Look { White, Dark };

} // namespace

// Lets the enum be a column of test data. It has to stand at global scope, after the type and
// before the first use in addColumn() or QFETCH.
Q_DECLARE_METATYPE(Look)

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void monitorIsStraightRgbaPng();
    void monitorScreenIsExactlyTransparent();
    void monitorLayout_data();
    void monitorLayout();
    void monitorTopBandIsLighterThanBezel();

    void buttons_data();
    void buttons();

    void icons_data();
    void icons();

private:
    // Loaded once in initTestCase() and only read afterwards, so the monitor tests do not depend
    // on each other.
    QImage m_monitor;
};

void TestResources::initTestCase()
{
    // The pictures live in a static library; its resources are not registered on their own.
    Q_INIT_RESOURCE(resources);
    m_monitor = loadStraight(QStringLiteral(":/MONITORIMAGE"));
    // When this fails Qt Test runs none of the tests, so they need not check for a null picture
    // themselves.
    QVERIFY(!m_monitor.isNull());
}

// Reads the raw bytes, because a decoded QImage no longer tells whether the file used a palette or
// interlacing.
void TestResources::monitorIsStraightRgbaPng()
{
    QFile file(QStringLiteral(":/MONITORIMAGE"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // 8 bytes of signature, then 4 of length, 4 of chunk type, 13 of data and 4 of checksum make
    // 33.
    const QByteArray data = file.read(33); // signature + IHDR chunk
    QCOMPARE(data.size(), 33);
    QCOMPARE(data.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    QCOMPARE(data.mid(12, 4), QByteArray("IHDR"));
    // The chunk's data starts after signature, length and type: 8 + 4 + 4 = 16. Width is at 0,
    // height at 4, depth at 8, colour type at 9 and interlacing at 12.
    const auto *ihdr = reinterpret_cast<const uchar *>(data.constData()) + 16;
    // PNG stores numbers with the high byte first, whatever the machine's own order.
    QCOMPARE(qFromBigEndian<quint32>(ihdr), 1373u);
    QCOMPARE(qFromBigEndian<quint32>(ihdr + 4), 1021u);
    QCOMPARE(int(ihdr[8]), 8);  // bits per channel
    QCOMPARE(int(ihdr[9]), 6);  // colour type: RGB with alpha, not a palette
    QCOMPARE(int(ihdr[12]), 0); // not interlaced

    QCOMPARE(m_monitor.size(), QSize(1373, 1021));
    QVERIFY(m_monitor.hasAlphaChannel());
}

void TestResources::monitorScreenIsExactlyTransparent()
{
    // alpha 0 over the screen, a partly transparent fringe at most two pixels wide around it,
    // opaque everywhere else
    const QRect fringe = Screen.adjusted(-2, -2, 2, 2);
    bool partialOnSide[4] = {}; // left, top, right, bottom
    for (int y = 0; y < m_monitor.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(m_monitor.constScanLine(y));
        for (int x = 0; x < m_monitor.width(); ++x) {
            const int a = qAlpha(line[x]);
            // Each pixel falls into one of three zones, tested from the inside out, since the
            // fringe rectangle also contains the screen.
            if (Screen.contains(x, y)) {
                if (a != 0)
                    QFAIL(
                        qPrintable(QStringLiteral("screen pixel (%1,%2) has alpha %3").arg(x).arg(y).arg(a)));
            } else if (!fringe.contains(x, y)) {
                if (a != 255)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1,%2) has alpha %3").arg(x).arg(y).arg(a)));
            } else {
                // A clear pixel here would make the hole larger than the screen rectangle. Opaque
                // ones are accepted, as the fringe may be narrower than two pixels.
                if (a == 0)
                    QFAIL(qPrintable(QStringLiteral("fringe pixel (%1,%2) is clear").arg(x).arg(y)));
                if (a < 255) {
                    // A corner pixel counts for two sides: (8, 46) lies both left of the screen
                    // and above it.
                    partialOnSide[0] |= x < Screen.left();
                    partialOnSide[1] |= y < Screen.top();
                    partialOnSide[2] |= x > Screen.right();
                    partialOnSide[3] |= y > Screen.bottom();
                }
            }
        }
    }
    // The loop above would accept a hard edge, so a partly transparent pixel is required somewhere
    // on each side.
    for (int side = 0; side < 4; ++side)
        QVERIFY2(partialOnSide[side],
                 qPrintable(QStringLiteral("no partly transparent fringe on side %1").arg(side)));

    QCOMPARE(qAlpha(m_monitor.pixel(Screen.center())), 0);
    // Fixed points just beyond the fringe, at the top left here and at the bottom right below,
    // which do not move if the rectangles are changed.
    QCOMPARE(qAlpha(m_monitor.pixel(5, 40)), 255);
    QCOMPARE(qAlpha(m_monitor.pixel(1345, 800)), 255);
}

void TestResources::monitorLayout_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<Look>("look");

    // The last valid coordinates are 1372 and 1020, one less than the picture's width and height.
    QTest::newRow("top-left corner") << QPoint(0, 0) << Look::White;
    QTest::newRow("top-right corner") << QPoint(1372, 0) << Look::White;
    QTest::newRow("bottom-left corner") << QPoint(0, 1020) << Look::White;
    QTest::newRow("bottom-right corner") << QPoint(1372, 1020) << Look::White;

    QTest::newRow("left bezel") << QPoint(4, 420) << Look::Dark;
    QTest::newRow("right bezel") << QPoint(1343, 420) << Look::Dark;
    QTest::newRow("bottom bezel") << QPoint(300, 830) << Look::Dark;
    // Taken with the next row, this shows that the column is off centre: at the same height of 920
    // the picture is dark at x 1100 and white at x 300.
    QTest::newRow("column, right-hand part") << QPoint(1100, 920) << Look::Dark;
    QTest::newRow("no column on the left") << QPoint(300, 920) << Look::White;
    QTest::newRow("base, left end") << QPoint(60, 998) << Look::Dark;
    QTest::newRow("base, right end") << QPoint(1300, 998) << Look::Dark;
}

void TestResources::monitorLayout()
{
    QFETCH(QPoint, at);
    QFETCH(Look, look);
    const QRgb px = m_monitor.pixel(at);
    if (look == Look::White) {
        QCOMPARE(px, qRgba(255, 255, 255, 255));
    } else {
        // The grey level ignores alpha, so a fully transparent black pixel would pass as dark
        // without this check.
        QCOMPARE(qAlpha(px), 255);
        QVERIFY2(qGray(px) < 80, qPrintable(QStringLiteral("grey level %1").arg(qGray(px))));
    }
}

void TestResources::monitorTopBandIsLighterThanBezel()
{
    // Both samples share column 680, at rows 6 and 30. The margin keeps slight shading from
    // passing: with a bezel at 30 the band needs at least 71.
    const int band = qGray(m_monitor.pixel(680, 6));
    const int bezel = qGray(m_monitor.pixel(680, 30));
    QVERIFY2(band > bezel + 40, qPrintable(QStringLiteral("band %1, bezel %2").arg(band).arg(bezel)));

    // The round button breaks the plain bottom edge in its middle.
    const int button = qGray(m_monitor.pixel(672, 827));
    const int edge = qGray(m_monitor.pixel(600, 827));
    QVERIFY2(button > edge + 20, qPrintable(QStringLiteral("button %1, edge %2").arg(button).arg(edge)));
}

void TestResources::buttons_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("hueLo");
    QTest::addColumn<int>("hueHi");

    // Hues are in degrees: 90 to 150 surrounds pure green at 120, while the 15 to 45 of the stop
    // button is orange.
    QTest::newRow("go") << ":/btngo.png" << 24 << 90 << 150;
    // The size is in real pixels, so the high-density picture is 48 wide, twice the normal 24.
    QTest::newRow("go, high density") << ":/btngo@2x.png" << 48 << 90 << 150;
    QTest::newRow("stop") << ":/btnstop.png" << 24 << 15 << 45;
    QTest::newRow("stop, high density") << ":/btnstop@2x.png" << 48 << 15 << 45;
}

void TestResources::buttons()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QFETCH(int, hueLo);
    QFETCH(int, hueHi);

    const QImage img = loadStraight(path);
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), QSize(size, size));
    QVERIFY(img.hasAlphaChannel());

    // The last row and column, 23 for a picture of 24 pixels.
    const int e = size - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(e, 0), QPoint(0, e), QPoint(e, e)})
        QCOMPARE(qAlpha(img.pixel(corner)), 0);

    // White glyph (triangle or cross) in the middle.
    const QColor centre = img.pixelColor(size / 2, size / 2);
    // Opaque, bright and hardly coloured together mean white; brightness alone would also accept a
    // vivid green or orange.
    QCOMPARE(centre.alpha(), 255);
    QVERIFY2(centre.value() > 200 && centre.hsvSaturation() < 60, qPrintable(centre.name()));

    // The white glyph is too pale to be counted, so the share describes the coloured background
    // alone. Up to a fifth of it may have other hues.
    const double share = hueShare(img, hueLo, hueHi);
    QVERIFY2(share > 0.8,
             qPrintable(QStringLiteral("only %1 of the coloured pixels in hue range").arg(share)));
}

void TestResources::icons_data()
{
    QTest::addColumn<int>("size");
    // Each size is a row of its own, so one bad icon does not hide the results for the others.
    for (const int size : {16, 32, 48, 64, 128, 256})
        QTest::addRow("%d", size) << size;
}

void TestResources::icons()
{
    QFETCH(int, size);
    const QImage img = loadStraight(QStringLiteral(":/icon-%1.png").arg(size));
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), QSize(size, size));
    QVERIFY(img.hasAlphaChannel());

    int opaque = 0;
    int clear = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int a = qAlpha(img.pixel(x, y));
            // A comparison adds 1 or 0. Partly transparent pixels enter neither count, so the two
            // need not add up to the whole area.
            opaque += a == 255;
            clear += a == 0;
        }
    // Two windows on a transparent background, not a filled square and not an empty one.
    QVERIFY2(opaque > size * size / 2, qPrintable(QString::number(opaque)));
    // Integer division: the 16 pixel icon has 256 pixels, so it needs at least 26 clear ones here
    // and at least 129 opaque ones above.
    QVERIFY2(clear > size * size / 10, qPrintable(QString::number(clear)));

    // Blue globes and title bars, and the orange arrow between the windows, at every size.
    QVERIFY(countHue(img, 200, 230) > 0);
    // One pixel of the hue is enough, because small icons have little room for the arrow.
    QVERIFY(countHue(img, 15, 40) > 0);
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
