#include "engine/snapshot.h"
#include "enginetest.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Serves a tall page with lazily loaded pictures far below the first screen ("/slow.png" comes
// after a delay, "/never.png" never), and "/fonts.html", whose text in a web font that comes
// after a delay shows only in a wide view.
class PictureServer : public QTcpServer
{
public:
    static constexpr int kDelayMs = 700;

    PictureServer()
    {
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(QColor(0, 150, 90));
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QByteArray path = request.split(' ').value(1);
        request.clear();
        if (path.startsWith("/never"))
            return;
        if (path.startsWith("/slow.png")) {
            QTimer::singleShot(kDelayMs, socket, [this, socket] { send(socket, "image/png", m_png); });
            return;
        }
        if (path.startsWith("/slow.ttf")) {
            QTimer::singleShot(kDelayMs, socket, [socket] {
                QFile font(QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"));
                send(socket, "font/ttf", font.open(QIODevice::ReadOnly) ? font.readAll() : QByteArray());
            });
            return;
        }
        if (path.startsWith("/fonts")) {
            // While the font loads, text in it is not drawn at all (font-display: block).
            send(socket, "text/html",
                 "<!doctype html><html><head><style>"
                 "@font-face{font-family:Late;src:url(/slow.ttf);font-display:block}"
                 "#t{display:none;font:bold 160px Late;color:#000;margin:0}"
                 "@media (min-width:1500px){#t{display:block}}</style></head>"
                 "<body style=\"margin:0;background:#fff\"><p id=\"t\">MMMMMM</p></body></html>");
            return;
        }
        const QByteArray page = "<!doctype html><html><body style=\"margin:0\">"
                                "<div style=\"height:5000px;background:rgb(240,240,240)\"></div>"
                                "<img loading=\"lazy\" src=\"/slow.png\" width=\"200\" height=\"200\">"
                                "<img loading=\"lazy\" src=\"/never.png\" width=\"200\" height=\"200\">"
                                "<div style=\"height:600px\"></div></body></html>";
        send(socket, "text/html", page);
    }
    static void send(QTcpSocket *socket, const QByteArray &type, const QByteArray &body)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\n\r\n" + body);
    }
    QByteArray m_png;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

// A command to the page, answered (empty on failure).
QJsonObject sendNow(WebView *view, const QString &method, const QJsonObject &params, int timeoutMs = 60000)
{
    return answerNow<QJsonObject>(
        [view, method, params](auto done) {
            view->session()->send(method, params, [done](const rv::Answer &answer) { done(answer.result); });
        },
        timeoutMs);
}

// The browser's own full-page picture at the view's current screen: the page's whole content as
// the browser measures it, taken beyond the viewport.
QImage browsersOwnWholePage(WebView *view)
{
    const QJsonObject metrics = sendNow(view, QStringLiteral("Page.getLayoutMetrics"), {});
    const QJsonObject content = metrics.value(QStringLiteral("cssContentSize")).toObject();
    const int w = int(content.value(QStringLiteral("width")).toDouble());
    const int h = int(content.value(QStringLiteral("height")).toDouble());
    const QJsonObject shot = sendNow(view, QStringLiteral("Page.captureScreenshot"),
                                     {{QStringLiteral("format"), QStringLiteral("png")},
                                      {QStringLiteral("captureBeyondViewport"), true},
                                      {QStringLiteral("clip"), QJsonObject{{QStringLiteral("x"), 0},
                                                                           {QStringLiteral("y"), 0},
                                                                           {QStringLiteral("width"), w},
                                                                           {QStringLiteral("height"), h},
                                                                           {QStringLiteral("scale"), 1}}}});
    return QImage::fromData(QByteArray::fromBase64(shot.value(QStringLiteral("data")).toString().toLatin1()),
                            "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

// The mean difference of the channels over every pixel of the part both pictures share.
double meanDifference(const QImage &a, const QImage &b)
{
    const int w = qMin(a.width(), b.width()), h = qMin(a.height(), b.height());
    if (w == 0 || h == 0)
        return 255;
    qint64 sum = 0;
    for (int y = 0; y < h; ++y) {
        const QRgb *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < w; ++x)
            sum += qAbs(qRed(ra[x]) - qRed(rb[x])) + qAbs(qGreen(ra[x]) - qGreen(rb[x])) +
                   qAbs(qBlue(ra[x]) - qBlue(rb[x]));
    }
    return double(sum) / (3.0 * w * h);
}

// A snapshot of the size entry's size into dir (the file named after the entry).
rv::SnapshotRequest snapshotRequest(const QTemporaryDir &dir, const QString &entry, int w, int h,
                                    double scale = 1, bool fullHeight = false)
{
    rv::SnapshotRequest request;
    request.entry = entry;
    request.width = w;
    request.height = h;
    request.scale = scale;
    request.fullHeight = fullHeight;
    request.path = dir.filePath(entry + QStringLiteral(".jpg"));
    return request;
}

} // namespace

// The snapshot operation of the real browser: exact pixel sizes, the page laid out at that size.
class TstCapture : public QObject
{
    Q_OBJECT
    TestWebView *m_view = nullptr;

    // The view laid out for a screen and stretched to the page's whole height, as the snapshot
    // routine does it; the height given.
    int showWholePage(int w, int h)
    {
        m_view->SetWidth(w);
        m_view->SetHeight(h);
        const auto metrics = measureNow(m_view);
        const auto height = metrics ? rv::fittedHeight(*metrics) : std::nullopt;
        if (!height)
            return -1;
        m_view->SetWholePageHeight(*height);
        return *height;
    }

private slots:
    void initTestCase()
    {
        // Never shown, as in the capture tool: pictures come only when asked for.
        m_view = new TestWebView;
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("mediaquery.html"))));
    }
    void cleanupTestCase() { delete m_view; }

    void mediaQueries_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");
        // Sizes in an order that jumps across bands, so that a stale frame shows the wrong colour.
        QTest::newRow("1024x768") << 1024 << 768 << QColor(0, 0, 255) << QColor(0, 128, 0);
        QTest::newRow("480x320") << 480 << 320 << QColor(255, 0, 0) << QColor(128, 0, 0);
        QTest::newRow("1920x1080") << 1920 << 1080 << QColor(255, 0, 255) << QColor(128, 128, 0);
        QTest::newRow("768x1024") << 768 << 1024 << QColor(0, 255, 0) << QColor(128, 128, 0);
        QTest::newRow("1280x720") << 1280 << 720 << QColor(255, 255, 0) << QColor(0, 128, 0);
        QTest::newRow("1080x1920") << 1080 << 1920 << QColor(0, 0, 255) << QColor(0, 128, 128);
        QTest::newRow("1600x900") << 1600 << 900 << QColor(0, 255, 255) << QColor(0, 0, 128);
        QTest::newRow("720x1280") << 720 << 1280 << QColor(0, 255, 0) << QColor(128, 128, 0);
        QTest::newRow("3840x2160") << 3840 << 2160 << QColor(255, 0, 255) << QColor(0, 128, 128);
    }
    void mediaQueries()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);
        m_view->SetWidth(w);
        m_view->SetHeight(h);
        const QImage image = captureNow(m_view);
        QCOMPARE(image.size(), QSize(w, h));
        QVERIFY2(nearColour(image.pixel(w / 2, h / 4), top, 16), "width band");
        QVERIFY2(nearColour(image.pixel(w / 2, 3 * h / 4), bottom, 16), "height band");
        QVERIFY(nearColour(image.pixel(0, 0), top, 16));
        // The page's own corner mark is at the picture's edge: the viewport is exactly the size.
        QVERIFY(nearColour(image.pixel(w - 2, h - 2), Qt::white, 40));
        QVERIFY(!nearColour(image.pixel(w - 8, h - 8), Qt::white, 40));
    }

    void resizeHandler_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("800") << 800 << QColor(200, 40, 40);
        QTest::newRow("1920") << 1920 << QColor(40, 40, 200);
        QTest::newRow("1024") << 1024 << QColor(40, 200, 40);
        QTest::newRow("480") << 480 << QColor(200, 40, 40);
    }
    void resizeHandler()
    {
        if (QTest::currentDataTag() == QByteArray("800"))
            QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("resizehandler.html"))));
        QFETCH(int, w);
        QFETCH(QColor, colour);
        m_view->SetWidth(w);
        m_view->SetHeight(600);
        const QImage image = captureNow(m_view);
        QCOMPARE(image.size(), QSize(w, 600));
        QVERIFY(nearColour(image.pixel(w / 2, 300), colour, 16));
    }

    // Pages written for today's browsers: each of eight cells turns from red to green only where
    // the browser knows the CSS it uses (container queries, :has(), nesting, dvh/svh, subgrid,
    // text-wrap: balance, color-mix(), anchor positioning).
    void currentCss()
    {
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("moderncss.html"))));
        m_view->SetWidth(900);
        m_view->SetHeight(200);
        const QImage image = captureNow(m_view);
        QCOMPARE(image.size(), QSize(900, 200));
        const char *const features[] = {"container queries", "has()",     "nesting",   "dvh and svh",
                                        "subgrid",           "text-wrap", "color-mix", "anchor positioning"};
        for (int i = 0; i < 8; ++i)
            QVERIFY2(nearColour(image.pixel(100 * i + 50, 25), QColor(0, 170, 0), 24), features[i]);
    }

    void tallPageWhole()
    {
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("tall.html"))));
        QCOMPARE(showWholePage(1024, 768), 20020);
        QCOMPARE(m_view->size(), QSize(1024, 20020));
        QCOMPARE(m_view->ScreenHeight(), 768);
        const QImage image = captureNow(m_view, 60000);
        QCOMPARE(image.size(), QSize(1024, 20020));
        QVERIFY(nearColour(image.pixel(512, 50), QColor(220, 0, 0)));
        QVERIFY(nearColour(image.pixel(512, 10000), QColor(0, 180, 0)));
        QVERIFY(nearColour(image.pixel(512, 19950), QColor(0, 0, 220)));
        QVERIFY(nearColour(image.pixel(512, 5000), QColor(230, 230, 230)));
        // No scroll bar at the right edge: the whole page is in the picture.
        QVERIFY(nearColour(image.pixel(1020, 5000), QColor(230, 230, 230)));
    }

    // The whole page is the browser's own full-page picture plus 20 pixels, the same on every
    // refit, also for pages whose height follows the viewport they are laid out for.
    void wholePageAsTheBrowserTakesIt_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("content"); // the page's whole height at that screen
        QTest::newRow("tall page") << "tall.html" << 1280 << 720 << 20000;
        QTest::newRow("100vh first screen") << "hero.html" << 1024 << 768 << 768 + 1500;
        QTest::newRow("100vh first screen, narrow") << "hero.html" << 480 << 320 << 320 + 1500;
        QTest::newRow("root and body 100% tall") << "fullroot.html" << 1024 << 768 << 768;
        QTest::newRow("quirks mode") << "quirks.html" << 1024 << 768 << 768;
        QTest::newRow("page that reflows") << "reflow.html" << 768 << 1024 << 3500;
    }
    void wholePageAsTheBrowserTakesIt()
    {
        QFETCH(QString, page);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, content);
        QVERIFY(loadAndWait(m_view, fixturePage(page)));
        const int height = showWholePage(w, h);
        QCOMPARE(height, content + 20);
        const QImage ours = captureNow(m_view, 60000);
        QCOMPARE(ours.size(), QSize(w, content + 20));
        // Fitting again, from the whole page's own state, gives the same.
        QCOMPARE(showWholePage(w, h), height);
        const QImage own = browsersOwnWholePage(m_view);
        QCOMPARE(own.size(), QSize(w, content));
        QVERIFY2(meanDifference(ours, own) < 2.0, qPrintable(QString::number(meanDifference(ours, own))));
    }

    // Sizes at a device pixel ratio: the page is laid out at the CSS size and drawn at that many
    // device pixels per CSS pixel; resolution queries and devicePixelRatio see the ratio.
    void deviceRatio_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("@1") << 1.0 << QSize(390, 300) << QColor(220, 0, 0);
        QTest::newRow("@2") << 2.0 << QSize(780, 600) << QColor(0, 170, 0);
        QTest::newRow("@3") << 3.0 << QSize(1170, 900) << QColor(0, 0, 220);
        QTest::newRow("@2.625") << 2.625 << QSize(1024, 788) << QColor(0, 170, 0);
        QTest::newRow("@1 again") << 1.0 << QSize(390, 300) << QColor(220, 0, 0);
    }
    void deviceRatio()
    {
        QFETCH(double, scale);
        QFETCH(QSize, picture);
        QFETCH(QColor, colour);
        if (QTest::currentDataTag() == QByteArray("@1"))
            QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("resolution.html"))));
        QTemporaryDir dir;
        const rv::SnapshotRequest request = snapshotRequest(dir, QStringLiteral("shot"), 390, 300, scale);
        const rv::SnapshotResult result = rv::takeSnapshotNow(m_view, request);
        QVERIFY2(result.written, qPrintable(result.error));
        QCOMPARE(result.size, picture);
        const QImage image(request.path);
        QCOMPARE(image.size(), picture);
        QVERIFY(nearColour(image.pixel(picture.width() / 2, picture.height() * 3 / 4), colour, 16));
        // The corner mark is 4 CSS pixels: scale times that in the picture, at its edge (at a
        // fractional ratio the browser may leave a seam of a pixel).
        const int mark = int(4 * scale);
        QVERIFY(nearColour(image.pixel(picture.width() - 3, picture.height() - 3), Qt::white, 40));
        QVERIFY(
            nearColour(image.pixel(picture.width() - mark + 1, picture.height() - mark + 1), Qt::white, 40));
        QVERIFY(
            !nearColour(image.pixel(picture.width() - mark - 2, picture.height() - mark - 2), Qt::white, 40));
        QCOMPARE(evaluateNow(m_view, QStringLiteral("devicePixelRatio")).toDouble(), scale);
        QCOMPARE(evaluateNow(m_view, QStringLiteral("innerWidth")).toInt(), 390);
        QCOMPARE(
            evaluateNow(m_view, QStringLiteral("document.getElementById('ratio').textContent")).toString(),
            QStringLiteral("devicePixelRatio ") + QString::number(scale));
    }

    // Full height at a ratio: the browser's own full page at that ratio, plus 20 CSS pixels.
    void wholePageAtARatio()
    {
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("hero.html"))));
        QTemporaryDir dir;
        const rv::SnapshotRequest request =
            snapshotRequest(dir, QStringLiteral("480x320@2"), 480, 320, 2, true);
        const rv::SnapshotResult result = rv::takeSnapshotNow(m_view, request);
        QVERIFY2(result.written, qPrintable(result.error));
        QCOMPARE(result.size, QSize(960, (320 + 1500 + 20) * 2));
        const QImage own = browsersOwnWholePage(m_view);
        QCOMPARE(own.size(), QSize(960, (320 + 1500) * 2));
        const QImage ours = QImage(request.path).convertToFormat(QImage::Format_RGB32);
        QVERIFY2(meanDifference(ours, own) < 2.0, qPrintable(QString::number(meanDifference(ours, own))));
        m_view->SetDeviceScale(1);
    }

    // The routine takes the picture again when taking it made the page change its height.
    void pageThatChangesWhenTaken()
    {
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("growonresize.html"))));
        QTemporaryDir dir;
        const rv::SnapshotRequest request =
            snapshotRequest(dir, QStringLiteral("800x600"), 800, 600, 1, true);
        const rv::SnapshotResult result = rv::takeSnapshotNow(m_view, request);
        QVERIFY2(result.written, qPrintable(result.error));
        QCOMPARE(result.size, QSize(800, 1200 + 600 + 20));
        rv::JpegImage jpeg;
        QVERIFY(jpeg.load(request.path));
        QCOMPARE(jpeg.size(), QSize(800, 1820));
        QVERIFY(nearColour(jpeg.image().pixel(400, 1700), QColor(0, 0, 200), 16));
    }

    // A new size brings into view what the page had not loaded yet: lazily loaded pictures far
    // down and text in a web font that only a wide layout uses. What arrives a moment later is in
    // the snapshot; a picture that never arrives holds it up only briefly.
    void resourcesBroughtIntoView_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QSize>("before");
        QTest::addColumn<QSize>("after");
        QTest::addColumn<bool>("whole"); // the whole page at the screen "after"
        QTest::addColumn<int>("y");      // the row looked at, from x = 0
        QTest::addColumn<int>("xEnd");   // to here, every other pixel
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<int>("least"); // pixels of that colour needed
        QTest::newRow("lazy picture, tall screen") << "/page.html" << QSize(1024, 768) << QSize(1024, 5800)
                                                   << false << 5100 << 200 << QColor(0, 150, 90) << 8 << 95;
        QTest::newRow("lazy picture, whole page") << "/page.html" << QSize(1024, 768) << QSize(1024, 768)
                                                  << true << 5100 << 200 << QColor(0, 150, 90) << 8 << 95;
        QTest::newRow("late font") << "/fonts.html" << QSize(1024, 400) << QSize(1600, 400) << false << 100
                                   << 1000 << QColor(0, 0, 0) << 60 << 50;
    }
    void resourcesBroughtIntoView()
    {
        QFETCH(QString, page);
        QFETCH(QSize, before);
        QFETCH(QSize, after);
        QFETCH(bool, whole);
        QFETCH(int, y);
        QFETCH(int, xEnd);
        QFETCH(QColor, colour);
        QFETCH(int, tolerance);
        QFETCH(int, least);
        PictureServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QVERIFY(
            loadAndWait(m_view, QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(page)));
        m_view->SetWidth(before.width());
        m_view->SetHeight(before.height());
        QVERIFY(!captureNow(m_view).isNull());

        if (whole) {
            QVERIFY(showWholePage(after.width(), after.height()) > y);
        } else {
            m_view->SetWidth(after.width());
            m_view->SetHeight(after.height());
        }
        const QImage image = captureNow(m_view, 30000);
        QCOMPARE(image.size(), m_view->size());
        int found = 0;
        for (int x = 0; x < xEnd; x += 2)
            found += nearColour(image.pixel(x, y), colour, tolerance);
        QVERIFY2(found >= least, qPrintable(QStringLiteral("%1 of %2").arg(found).arg(xEnd / 2)));
    }

    // Every size within the bounds gets its file, the smallest and the largest included.
    void sizesWithinTheBounds_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("1x1") << 1 << 1;
        QTest::newRow("10x10") << 10 << 10;
        QTest::newRow("4096x16384") << 4096 << 16384;
        QTest::newRow("widest") << BrowserView::kMaxWidth << 64;
        QTest::newRow("tallest") << 64 << BrowserView::kMaxHeight;
    }
    void sizesWithinTheBounds()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("mediaquery.html"))));
        QTemporaryDir dir;
        const rv::SnapshotRequest request = snapshotRequest(dir, QStringLiteral("%1x%2").arg(w).arg(h), w, h);
        const rv::SnapshotResult result = rv::takeSnapshotNow(m_view, request);
        QVERIFY2(result.written, qPrintable(result.error));
        rv::JpegImage jpeg;
        QVERIFY(jpeg.load(request.path));
        QCOMPARE(jpeg.size(), QSize(w, h));
    }

    void clampedSizes()
    {
        m_view->SetWidth(2147483647);
        m_view->SetHeight(-5);
        QCOMPARE(m_view->Width(), BrowserView::kMaxWidth);
        QCOMPARE(m_view->Height(), 0);
        // An empty view gives no picture, at once.
        QVERIFY(captureNow(m_view, 1000).isNull());
        // Past the largest area the height gives way, also when the width grows later.
        m_view->SetWidth(4096);
        m_view->SetHeight(65500);
        QCOMPARE(m_view->size(), QSize(4096, 65500));
        m_view->SetWidth(16385);
        QCOMPARE(m_view->size(), QSize(16385, int(BrowserView::kMaxArea / 16385)));
        m_view->SetHeight(20000);
        QCOMPARE(m_view->size(), QSize(16385, int(BrowserView::kMaxArea / 16385)));
        m_view->SetWidth(1024);
        m_view->SetHeight(768);
    }
};

ENGINE_TEST_MAIN(TstCapture)
#include "tst_capture.moc"
