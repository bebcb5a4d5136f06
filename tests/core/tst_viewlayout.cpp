/*
 * Checks the size arithmetic that fits pictures, controls and a drawn monitor into given areas, as
 * plain functions of sizes with no window involved. Qt Test calls the _data slot of a test first,
 * then runs the test once for each row, and QFETCH reads the row's columns by name. The expected
 * numbers also pin down rounding, which differs between functions: drawn pictures round down,
 * while control heights, the monitor's screen and source heights round up. Further rows cover
 * empty sizes and quotients that floating point puts just beside a whole number.
 */
#include "core/viewlayout.h"

#include <QTest>

using namespace rv;

// Qt Test finds the slots through the meta-object and pairs them by name, so a test and its _data
// slot must be renamed together.
class TestViewLayout : public QObject
{
    Q_OBJECT

private slots:
    void proportionalRect_data();
    void proportionalRect();
    void fitWidthControlSize_data();
    void fitWidthControlSize();
    void fitWindowControlSize_data();
    void fitWindowControlSize();
    void layoutMonitor_data();
    void layoutMonitor();
    void monitorSourceHeight_data();
    void monitorSourceHeight();
};

// Picture size the monitor rows start from; their expected screens are the rectangle (8, 47, 1330,
// 747) of this picture, scaled.
static const QSize kMonitor(1373, 1021);

void TestViewLayout::proportionalRect_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("control");
    QTest::addColumn<QSize>("drawn");

    QTest::newRow("wide into window control") << QSize(1920, 1080) << QSize(832, 486) << QSize(832, 468);
    QTest::newRow("small one enlarged, height bound")
        << QSize(480, 320) << QSize(832, 486) << QSize(729, 486);
    // 827 * 1080 / 1920 is 465.19. The control was rounded up to 466, the picture is rounded down
    // to 465, so one row of the control stays uncovered.
    QTest::newRow("wide into width control, cut down")
        << QSize(1920, 1080) << QSize(827, 466) << QSize(827, 465);
    QTest::newRow("monitor, height bound") << kMonitor << QSize(848, 502) << QSize(675, 502);
    QTest::newRow("monitor, width bound") << kMonitor << QSize(596, 696) << QSize(596, 443);
    // The area is wider than tall, yet height 596 would need a width of 801, so width binds: 696 *
    // 1021 / 1373 is 517.56, cut to 517 and not rounded to nearest.
    QTest::newRow("monitor, slightly wide area") << kMonitor << QSize(696, 596) << QSize(696, 517);
    QTest::newRow("tall, height bound") << QSize(1080, 1920) << QSize(832, 486) << QSize(273, 486);
    QTest::newRow("tall, width bound") << QSize(720, 1280) << QSize(300, 900) << QSize(300, 533);
    QTest::newRow("square starts from height") << QSize(500, 500) << QSize(832, 486) << QSize(486, 486);
    // Filling the height would make the square 900 wide in a control of 300, so the width has to
    // decide.
    QTest::newRow("square, width bound") << QSize(500, 500) << QSize(300, 900) << QSize(300, 300);
    // 35 / (700 / 300.0) is 14.999...98 in floating point; the true height is 15.
    QTest::newRow("whole-number height kept") << QSize(700, 300) << QSize(35, 100) << QSize(35, 15);
    QTest::newRow("empty picture") << QSize(0, 0) << QSize(832, 486) << QSize(0, 0);
    QTest::newRow("empty control") << QSize(1920, 1080) << QSize(0, 486) << QSize(0, 0);
}

void TestViewLayout::proportionalRect()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, control);
    QFETCH(QSize, drawn);

    // The rv:: is needed: inside this class the bare name finds the test slot of the same name,
    // which hides the free function.
    const QRect r = rv::proportionalRect(picture, control);
    QCOMPARE(r.topLeft(), QPoint(0, 0));
    // An empty result may carry negative sides, as an invalid QSize does; raising them to 0 lets
    // it match the 0x0 rows.
    QCOMPARE(r.size().expandedTo(QSize(0, 0)), drawn);
    QVERIFY(r.width() <= control.width() && r.height() <= control.height());
}

void TestViewLayout::fitWidthControlSize_data()
{
    QTest::addColumn<QSize>("snapshot");
    QTest::addColumn<int>("scrollWidth");
    QTest::addColumn<QSize>("control");

    // The width limit is the scroll width less 25: 852 - 25 = 827. The height follows as 827 *
    // 1080 / 1920 = 465.19, rounded up to 466.
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 852 << QSize(827, 466);
    QTest::newRow("1024x768") << QSize(1024, 768) << 852 << QSize(827, 621);
    // Just past the limit the picture is already scaled: 600 * 827 / 828 is 599.28, which rounds
    // up to 600 again.
    QTest::newRow("one pixel wider than limit") << QSize(828, 600) << 852 << QSize(827, 600);
    QTest::newRow("exactly the limit") << QSize(827, 600) << 852 << QSize(827, 600);
    QTest::newRow("narrow") << QSize(480, 320) << 852 << QSize(480, 320);
    QTest::newRow("tall and wide") << QSize(1080, 1920) << 852 << QSize(827, 1471);
    QTest::newRow("tall and narrow") << QSize(768, 1024) << 852 << QSize(768, 1024);
    // 900 * (112 / 1600.0) is 63.00000000000001 in floating point; the true height is 63.
    QTest::newRow("whole-number height kept") << QSize(1600, 900) << 137 << QSize(112, 63);
    QTest::newRow("empty snapshot") << QSize(0, 0) << 852 << QSize(0, 0);
    // 20 - 25 would be negative; the expected control is empty instead.
    QTest::newRow("scroll box narrower than margin") << QSize(1920, 1080) << 20 << QSize(0, 0);
}

void TestViewLayout::fitWidthControlSize()
{
    QFETCH(QSize, snapshot);
    QFETCH(int, scrollWidth);
    QFETCH(QSize, control);

    QCOMPARE(rv::fitWidthControlSize(snapshot, scrollWidth), control);
}

void TestViewLayout::fitWindowControlSize_data()
{
    QTest::addColumn<QSize>("scroll");
    QTest::addColumn<QSize>("control");

    QTest::newRow("layout size") << QSize(852, 506) << QSize(832, 486);
    // Each side loses 20 on its own and stops at 0: 10 gives 0, 30 gives 10.
    QTest::newRow("one side below margin") << QSize(10, 30) << QSize(0, 10);
    QTest::newRow("empty") << QSize(0, 0) << QSize(0, 0);
}

void TestViewLayout::fitWindowControlSize()
{
    QFETCH(QSize, scroll);
    QFETCH(QSize, control);

    QCOMPARE(rv::fitWindowControlSize(scroll), control);
}

void TestViewLayout::layoutMonitor_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("drawn");

    // The scale is the smaller of 848 / 1373 and 502 / 1021, here 0.4917. Each part of the screen
    // rounds up: 3.93 to 4, 23.11 to 24, 653.93 to 654, 367.28 to 368.
    QTest::newRow("layout size") << QSize(848, 502) << kMonitor << 502.0 / 1021.0 << QRect(4, 24, 654, 368)
                                 << QSize(675, 502);
    QTest::newRow("large window") << QSize(1241, 672) << kMonitor << 672.0 / 1021.0 << QRect(6, 31, 876, 492)
                                  << QSize(903, 672);
    QTest::newRow("taller than wide")
        << QSize(596, 696) << kMonitor << 596.0 / 1373.0 << QRect(4, 21, 578, 325) << QSize(596, 443);
    // Wider than tall, but less wide than the picture: the width is the tighter side.
    QTest::newRow("slightly wide") << QSize(696, 596) << kMonitor << 696.0 / 1373.0 << QRect(5, 24, 675, 379)
                                   << QSize(696, 517);
    QTest::newRow("square") << QSize(600, 600) << kMonitor << 600.0 / 1373.0 << QRect(4, 21, 582, 327)
                            << QSize(600, 446);
    QTest::newRow("picture size") << kMonitor << kMonitor << 1.0 << QRect(8, 47, 1330, 747) << kMonitor;
    QTest::newRow("twice the picture")
        << QSize(2746, 2042) << kMonitor << 2.0 << QRect(16, 94, 2660, 1494) << QSize(2746, 2042);
    // (900 / 1400.0) * 1330 is 855.0000000000001 in floating point; the screen must stay 855 wide.
    QTest::newRow("whole-number side kept") << QSize(900, 1000) << QSize(1400, 1000) << 900.0 / 1400.0
                                            << QRect(6, 31, 855, 481) << QSize(900, 642);
    // Without a client area or a picture there is no ratio to take, so scale, screen and drawn
    // size are all expected to be zero.
    QTest::newRow("empty client") << QSize(0, 0) << kMonitor << 0.0 << QRect() << QSize(0, 0);
    QTest::newRow("no picture") << QSize(848, 502) << QSize(0, 0) << 0.0 << QRect() << QSize(0, 0);
}

void TestViewLayout::layoutMonitor()
{
    QFETCH(QSize, client);
    QFETCH(QSize, picture);
    QFETCH(double, scale);
    QFETCH(QRect, screen);
    QFETCH(QSize, drawn);

    const MonitorLayout layout = rv::layoutMonitor(client, picture);
    // QCOMPARE compares doubles with a relative tolerance, so the last bits of the quotient may
    // differ, but an expected 0.0 matches only zero.
    QCOMPARE(layout.scale, scale);
    QCOMPARE(layout.screen, screen);
    QCOMPARE(layout.monitorDrawn.expandedTo(QSize(0, 0)), drawn);
    // The screen lies on the drawn monitor and within the client area.
    QVERIFY(screen.isEmpty() || QRect(QPoint(0, 0), layout.monitorDrawn).contains(layout.screen));
}

void TestViewLayout::monitorSourceHeight_data()
{
    QTest::addColumn<int>("snapshotWidth");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("height");

    const QSize layoutScreen(654, 368);
    // The height keeps the screen's proportions at the snapshot's width: 1920 * 368 / 654 is
    // 1080.37, rounded up to 1081.
    QTest::newRow("1920 at layout size") << 1920 << layoutScreen << 1081;
    QTest::newRow("1600 at layout size") << 1600 << layoutScreen << 901;
    QTest::newRow("1280 at layout size") << 1280 << layoutScreen << 721;
    QTest::newRow("1024 at layout size") << 1024 << layoutScreen << 577;
    QTest::newRow("768 at layout size") << 768 << layoutScreen << 433;
    QTest::newRow("480 at layout size") << 480 << layoutScreen << 271;
    QTest::newRow("as wide as the screen") << 654 << layoutScreen << 368;
    QTest::newRow("1920 at large window") << 1920 << QSize(876, 492) << 1079;
    // 27 * (700 / 300.0) is 63.00000000000001 in floating point; the true height is 63.
    QTest::newRow("whole-number height kept") << 27 << QSize(300, 700) << 63;
    // The width is the divisor, so zero needs an answer of its own.
    QTest::newRow("screen of no width") << 1920 << QSize(0, 368) << 0;
    QTest::newRow("no snapshot") << 0 << layoutScreen << 0;
}

void TestViewLayout::monitorSourceHeight()
{
    QFETCH(int, snapshotWidth);
    QFETCH(QSize, screen);
    QFETCH(int, height);

    QCOMPARE(rv::monitorSourceHeight(snapshotWidth, screen), height);
}

// No application object is created; the tests use only value types such as QSize and QRect, which
// need none.
QTEST_APPLESS_MAIN(TestViewLayout)
#include "tst_viewlayout.moc"
