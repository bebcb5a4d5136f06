#include "enginetest.h"

#include <QBuffer>
#include <QFile>
#include <QScrollArea>
#include <QTcpServer>
#include <QTcpSocket>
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

} // namespace

// The snapshot operation of the real engine: exact pixel sizes, the page laid out at that size.
class TstCapture : public QObject
{
    Q_OBJECT
    QScrollArea *m_area = nullptr;
    WebView *m_view = nullptr;

private slots:
    void initTestCase()
    {
        m_area = new QScrollArea;
        m_area->resize(1053, 500);
        m_view = new WebView;
        m_area->setWidget(m_view);
        m_area->show();
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("mediaquery.html"))));
    }
    void cleanupTestCase() { delete m_area; }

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
        QVERIFY2(nearColour(image.pixel(w / 2, h / 4), top), "width band");
        QVERIFY2(nearColour(image.pixel(w / 2, 3 * h / 4), bottom), "height band");
        // The marker used to detect a fresh frame is gone, and the page's own corner is at the edge.
        QVERIFY(nearColour(image.pixel(0, 0), top));
        QVERIFY(nearColour(image.pixel(w - 1, h - 1), Qt::white));
        QVERIFY(!nearColour(image.pixel(w - 6, h - 6), Qt::white));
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
        QVERIFY(nearColour(image.pixel(w / 2, 300), colour));
    }

    void tallPageWhole()
    {
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("tall.html"))));
        m_view->SetWidth(1024);
        m_view->SetHeight(768);
        const auto metrics = measureNow(m_view);
        QVERIFY(metrics.has_value());
        const auto height = rv::fittedHeight(*metrics);
        QVERIFY(height.has_value());
        QCOMPARE(*height, 20020);
        m_view->SetHeight(*height);
        QCOMPARE(m_view->Height(), 20020);
        const QImage image = captureNow(m_view, 60000);
        QCOMPARE(image.size(), QSize(1024, 20020));
        QVERIFY(nearColour(image.pixel(512, 50), QColor(220, 0, 0)));
        QVERIFY(nearColour(image.pixel(512, 10000), QColor(0, 180, 0)));
        QVERIFY(nearColour(image.pixel(512, 19950), QColor(0, 0, 220)));
        QVERIFY(nearColour(image.pixel(512, 5000), QColor(230, 230, 230)));
    }

    // A new size brings into view what the page had not loaded yet: lazily loaded pictures far
    // down (a whole-page height) and text in a web font that only a wide layout uses. What arrives
    // a moment later is in the snapshot; a picture that never arrives holds it up only briefly.
    void resourcesBroughtIntoView_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QSize>("before");
        QTest::addColumn<QSize>("after");
        QTest::addColumn<int>("y");    // the row looked at, from x = 0
        QTest::addColumn<int>("xEnd"); // to here, every other pixel
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<int>("least"); // pixels of that colour needed
        QTest::newRow("lazy picture") << "/page.html" << QSize(1024, 768) << QSize(1024, 5800) << 5100 << 200
                                      << QColor(0, 150, 90) << 8 << 95;
        QTest::newRow("late font") << "/fonts.html" << QSize(1024, 400) << QSize(1600, 400) << 100 << 1000
                                   << QColor(0, 0, 0) << 60 << 50;
    }
    void resourcesBroughtIntoView()
    {
        QFETCH(QString, page);
        QFETCH(QSize, before);
        QFETCH(QSize, after);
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

        m_view->SetWidth(after.width());
        m_view->SetHeight(after.height());
        const QImage image = captureNow(m_view, 30000);
        QCOMPARE(image.size(), after);
        int found = 0;
        for (int x = 0; x < xEnd; x += 2)
            found += nearColour(image.pixel(x, y), colour, tolerance);
        QVERIFY2(found >= least, qPrintable(QStringLiteral("%1 of %2").arg(found).arg(xEnd / 2)));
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
        m_view->SetWidth(1024);
        m_view->SetHeight(32000);
        QCOMPARE(m_view->size(), QSize(1024, 32000));
        m_view->SetWidth(8192);
        QCOMPARE(m_view->size(), QSize(8192, 8192));
        m_view->SetHeight(20000);
        QCOMPARE(m_view->size(), QSize(8192, 8192));
        m_view->SetWidth(1024);
        m_view->SetHeight(768);
    }
};

ENGINE_TEST_MAIN(TstCapture)
#include "tst_capture.moc"
