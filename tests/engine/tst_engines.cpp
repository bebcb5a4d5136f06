// Every engine through the one snapshot routine, on the same local pages: exact sizes and pixel
// ratios, the whole page, today's CSS, pages that open dialogs, loop forever or crash, and the
// identity a page sees. Engines that are not installed here are skipped. Firefox's own: the one
// BiDi session nobody else can take, its port, its private folder. WebKit's own: what it cannot
// draw, its display that nobody else can use and that goes with it, a display killed under it.
#include "core/engines.h"
#include "core/sizeentry.h"
#include "engine/enginetexts.h"
#include "engine/firefox/firefoxprocess.h"
#include "engine/firefox/firefoxview.h"
#include "engine/hosts/browsers.h"
#include "engine/snapshot.h"
#include "engine/webkit/webkitprocess.h"
#include "engine/webkit/webkitview.h"
#include "enginetest.h"
#include "fileidentity.h"
#include "processsignal.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <map>

namespace {

// The first byte of an X server's answer to a connection set-up with this authorisation: 1 when
// it lets the client in, 0 when it refuses; -1 when nothing came.
int xServerAnswer(const QString &socket, const QByteArray &name, const QByteArray &data)
{
    QLocalSocket x;
    x.connectToServer(socket);
    if (!x.waitForConnected(5000))
        return -1;
    auto padded = [](QByteArray b) { return b.append(QByteArray((4 - b.size() % 4) % 4, '\0')); };
    QByteArray setup("l\0", 2);
    for (int value : {11, 0, int(name.size()), int(data.size()), 0}) {
        setup += char(value & 0xff);
        setup += char(value >> 8);
    }
    setup += padded(name) + padded(data);
    x.write(setup);
    x.flush();
    if (!x.bytesAvailable() && !x.waitForReadyRead(5000))
        return -1;
    return x.read(1).at(0);
}

} // namespace

class TstEngines : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::map<QString, std::unique_ptr<rv::BrowserHost>> m_others;
    std::unique_ptr<BrowserView> m_view; // of the row's engine

    rv::BrowserHost *browserOf(const QString &engine)
    {
        if (engine == rv::kChromium)
            return testBrowser();
        std::unique_ptr<rv::BrowserHost> &host = m_others[engine];
        if (!host)
            host = rv::makeBrowser(engine, QString(), nullptr);
        return host.get();
    }
    // A view of the row's engine, or a skip when that engine is not installed here.
    bool viewFor(const QString &engine, const QString &userAgent = QString())
    {
        m_view.reset();
        if (!rv::engineInstalled(engine))
            return false;
        m_view = browserOf(engine)->createView(userAgent);
        return m_view != nullptr;
    }
    void engineRows()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &engine : rv::knownEngines())
            QTest::newRow(qPrintable(engine)) << engine;
    }
    // The picture the routine writes for this size entry ("390x844@3"), decoded; null with the
    // reason in *error.
    QImage snap(const QString &entry, bool fullHeight = false, rv::SnapshotResult *out = nullptr)
    {
        const rv::ParsedSize size = rv::parseSizeEntry(entry);
        rv::SnapshotRequest request;
        request.entry = entry;
        request.width = size.width;
        request.height = size.height;
        request.scale = size.scale;
        request.fullHeight = fullHeight;
        request.path = m_dir.filePath(entry + QStringLiteral(".jpg"));
        QFile::remove(request.path);
        const rv::SnapshotResult result = rv::takeSnapshotNow(m_view.get(), request);
        if (out)
            *out = result;
        if (!result.written)
            qWarning("%s: %s", qPrintable(entry), qPrintable(result.error));
        rv::JpegImage jpeg;
        return result.written && jpeg.load(request.path) ? jpeg.image() : QImage();
    }
#define ENGINE_OR_SKIP(engine)                                                                               \
    QFETCH(QString, engine);                                                                                 \
    if (!viewFor(engine))                                                                                    \
        QSKIP(qPrintable(engine + QStringLiteral(" is not installed here")));

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }
    void cleanup()
    {
        m_view.reset();
    }
    void cleanupTestCase()
    {
        m_view.reset();
        for (auto &[engine, host] : m_others)
            host->stop();
    }

    // Every engine of the table has its browser here: asked for a program that is not there, each
    // says so naming its own package; a name that is none is not built.
    void browserPerEngine_data()
    {
        engineRows();
    }
    void browserPerEngine()
    {
        QFETCH(QString, engine);
        const rv::EngineInfo *row = rv::findEngine(engine);
        QVERIFY(row);
        QString why;
        QVERIFY(!rv::makeBrowser(engine, m_dir.filePath(QStringLiteral("nothing")), &why));
        QVERIFY2(why.contains(row->title) && why.contains(row->packages.value(0)), qPrintable(why));
        QVERIFY(!rv::makeBrowser(QStringLiteral("opera"), QString(), &why));
        QCOMPARE(why, rv::texts::engineNotBuilt(QStringLiteral("opera")));
        QVERIFY(!rv::engineInstalled(QStringLiteral("opera"), &why));
        QCOMPARE(why, rv::texts::engineNotBuilt(QStringLiteral("opera")));
    }

    // The viewport is exactly the size asked for, in CSS and in device pixels: the page's media
    // queries see it, its corner mark sits at the picture's edge.
    void exactSizes_data()
    {
        engineRows();
    }
    void exactSizes()
    {
        ENGINE_OR_SKIP(engine);
        QVERIFY(loadAndWait(m_view.get(), fixturePage(QStringLiteral("mediaquery.html"))));
        const struct
        {
            const char *entry;
            QSize pixels;
            QColor top, bottom;
        } rows[] = {{"1024x768", {1024, 768}, QColor(0, 0, 255), QColor(0, 128, 0)},
                    {"480x320", {480, 320}, QColor(255, 0, 0), QColor(128, 0, 0)},
                    {"1920x1080", {1920, 1080}, QColor(255, 0, 255), QColor(128, 128, 0)},
                    {"390x844@3", {1170, 2532}, QColor(255, 0, 0), QColor(0, 0, 128)},
                    {"1440x900@2", {2880, 1800}, QColor(0, 255, 255), QColor(0, 0, 128)}};
        for (const auto &row : rows) {
            const QImage image = snap(QString::fromLatin1(row.entry));
            QVERIFY2(!image.isNull(), row.entry);
            QCOMPARE(image.size(), row.pixels);
            const int w = image.width(), h = image.height();
            QVERIFY2(nearColour(image.pixel(w / 2, h / 4), row.top, 16), row.entry);
            QVERIFY2(nearColour(image.pixel(w / 2, 3 * h / 4), row.bottom, 16), row.entry);
            // The corner mark (4 CSS pixels) at the picture's very edge.
            const int scale = w / rv::parseSizeEntry(QString::fromLatin1(row.entry)).width;
            QVERIFY2(nearColour(image.pixel(w - 1 - scale, h - 1 - scale), Qt::white, 40), row.entry);
            QVERIFY2(!nearColour(image.pixel(w - 8 * scale, h - 8 * scale), Qt::white, 40), row.entry);
        }
    }

    // The whole page: the page's whole height at the entry's screen plus 20, a first screen of
    // 100vh keeping the screen's height, no scroll bar, the marks where they are.
    void wholePage_data()
    {
        engineRows();
    }
    void wholePage()
    {
        ENGINE_OR_SKIP(engine);
        QVERIFY(loadAndWait(m_view.get(), fixturePage(QStringLiteral("tall.html"))));
        QImage image = snap(QStringLiteral("1024x768"), true);
        QCOMPARE(image.size(), QSize(1024, 20020));
        QVERIFY(nearColour(image.pixel(512, 50), QColor(220, 0, 0)));
        QVERIFY(nearColour(image.pixel(512, 10000), QColor(0, 180, 0)));
        QVERIFY(nearColour(image.pixel(512, 19950), QColor(0, 0, 220)));
        QVERIFY2(nearColour(image.pixel(1021, 5000), QColor(230, 230, 230)),
                 "a scroll bar at the right edge");
        QVERIFY(loadAndWait(m_view.get(), fixturePage(QStringLiteral("hero.html"))));
        image = snap(QStringLiteral("480x320@2"), true);
        QCOMPARE(image.size(), QSize(960, (320 + 1500 + 20) * 2));
        // The first screen is the screen's height: red above 320, blue below.
        QVERIFY(nearColour(image.pixel(480, 2 * 300), QColor(200, 0, 0)));
        QVERIFY(nearColour(image.pixel(480, 2 * 340), QColor(0, 0, 200)));
    }

    // Pages written for today's browsers: each cell turns green where the engine knows its CSS.
    // What each engine renders is said in the test's output (Chromium 156 and Firefox 153 all eight).
    void currentCss_data()
    {
        engineRows();
    }
    void currentCss()
    {
        ENGINE_OR_SKIP(engine);
        QVERIFY(loadAndWait(m_view.get(), fixturePage(QStringLiteral("moderncss.html"))));
        const QImage image = snap(QStringLiteral("900x200"));
        QCOMPARE(image.size(), QSize(900, 200));
        const char *const features[] = {"container queries", "has()",     "nesting",   "dvh and svh",
                                        "subgrid",           "text-wrap", "color-mix", "anchor positioning"};
        QStringList known, unknown;
        for (int i = 0; i < 8; ++i)
            (nearColour(image.pixel(100 * i + 50, 25), QColor(0, 170, 0), 24) ? known : unknown)
                << features[i];
        qInfo("%s renders: %s; not: %s", qPrintable(engine), qPrintable(known.join(QStringLiteral(", "))),
              qPrintable(unknown.isEmpty() ? QStringLiteral("-") : unknown.join(QStringLiteral(", "))));
        QVERIFY2(known.size() >= 7, qPrintable(unknown.join(QStringLiteral(", "))));
        if (engine == rv::kChromium)
            QVERIFY(unknown.isEmpty());
    }

    // Dialogs a page opens while loading and when its size changes are answered by the view; every
    // picture is taken.
    void dialogs_data()
    {
        engineRows();
    }
    void dialogs()
    {
        ENGINE_OR_SKIP(engine);
        const QString page = m_dir.filePath(QStringLiteral("dialogs.html"));
        QVERIFY(writePage(page,
                          "<!doctype html><body style='margin:0;background:rgb(0,120,200)'><script>"
                          "alert('loading'); confirm('sure?');"
                          "addEventListener('resize', () => { prompt('size?', 'x'); alert('resized'); });"
                          "</script></body>"));
        QVERIFY(loadAndWait(m_view.get(), page));
        for (const char *entry : {"800x600", "640x480", "1024x768"}) {
            QElapsedTimer t;
            t.start();
            const QImage image = snap(QString::fromLatin1(entry));
            QVERIFY2(!image.isNull(), entry);
            QVERIFY(nearColour(image.pixel(10, 10), QColor(0, 120, 200)));
            QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        }
    }

    // A page whose script never returns: the snapshot ends within its budget, saying the page does
    // not answer; the next page loads and is taken.
    void endlessScript_data()
    {
        engineRows();
    }
    void endlessScript()
    {
        ENGINE_OR_SKIP(engine);
        const QString page = m_dir.filePath(QStringLiteral("loops.html"));
        QVERIFY(writePage(page, "<!doctype html><body>looping<script>"
                                "setTimeout(() => { for (;;) {} }, 200);</script></body>"));
        QVERIFY(loadAndWait(m_view.get(), page));
        QTest::qWait(500);
        rv::SnapshotResult result;
        QElapsedTimer t;
        t.start();
        QVERIFY(snap(QStringLiteral("800x600"), false, &result).isNull());
        QVERIFY2(t.elapsed() < rv::snapshotBudgetMs(QSize(800, 600)) + 2000,
                 qPrintable(QString::number(t.elapsed())));
        QVERIFY(loadAndWait(m_view.get(), fixturePage(QStringLiteral("mediaquery.html")), 30000));
        const QImage image = snap(QStringLiteral("480x320"));
        QCOMPARE(image.size(), QSize(480, 320));
        QVERIFY(nearColour(image.pixel(240, 80), QColor(255, 0, 0), 16));
    }

    // The process drawing the page ends under it: the snapshot ends within its budget, and the
    // next page is taken in a fresh one.
    void crash_data()
    {
        engineRows();
    }
    void crash()
    {
        ENGINE_OR_SKIP(engine);
        QVERIFY(loadAndWait(m_view.get(), fixturePage(QStringLiteral("mediaquery.html"))));
        QVERIFY(!snap(QStringLiteral("640x480")).isNull());
        qint64 leader = 0;
        QByteArray word;
        if (engine == rv::kChromium) {
            leader = testBrowser()->processId();
            word = "--type=renderer";
        } else if (engine == rv::kFirefox) {
            leader = static_cast<rv::FirefoxProcess *>(browserOf(engine))->processId();
            word = "tab"; // the content processes of web pages
        } else {
            leader = static_cast<rv::WebKitView *>(m_view.get())->helperProcessId();
            word = "WebKitWebProcess";
        }
        const QList<qint64> renderers = childrenWith(leader, word);
        QVERIFY2(!renderers.isEmpty(), word.constData());
        for (qint64 pid : renderers)
            QVERIFY(signalProcess(pid, SIGKILL));
        QElapsedTimer t;
        t.start();
        snap(QStringLiteral("800x600")); // no picture, or one of a fresh page: either ends in time
        QVERIFY2(t.elapsed() < rv::snapshotBudgetMs(QSize(800, 600)) + 2000,
                 qPrintable(QString::number(t.elapsed())));
        QVERIFY(loadAndWait(m_view.get(), fixturePage(QStringLiteral("mediaquery.html")), 30000));
        QCOMPARE(snap(QStringLiteral("1024x768")).size(), QSize(1024, 768));
    }

    // A visitor at a desktop size has a mouse and a screen of the window's size: the page's media
    // queries and screen.* say so in the files, at every size the loaded page is taken at.
    void desktopVisitor_data()
    {
        engineRows();
    }
    void desktopVisitor()
    {
        ENGINE_OR_SKIP(engine);
        QVERIFY(loadAndWait(m_view.get(), fixturePage(QStringLiteral("visitor.html"))));
        for (const char *entry : {"1024x768", "390x844@3", "1920x1080"}) {
            const QImage image = snap(QString::fromLatin1(entry));
            QVERIFY2(!image.isNull(), entry);
            QStringList misses = visitorMisses(image, rv::parseSizeEntry(QString::fromLatin1(entry)).scale);
            // WebKitGTK's device-width and device-height are its display's, whatever the view
            // (said in the README).
            if (engine == rv::kWebKit)
                misses.removeAll(QStringLiteral("(device-width)"));
            QVERIFY2(misses.isEmpty(), qPrintable(QString::fromLatin1(entry) + QStringLiteral(": ") +
                                                  misses.join(QStringLiteral(", "))));
        }
    }

    // The identity the page sees is the one asked for.
    void userAgent_data()
    {
        engineRows();
    }
    void userAgent()
    {
        QFETCH(QString, engine);
        if (!viewFor(engine, QStringLiteral("Probe/1.0 (Resolvista test)")))
            QSKIP(qPrintable(engine + QStringLiteral(" is not installed here")));
        QVERIFY(loadAndWait(m_view.get(), fixturePage(QStringLiteral("mediaquery.html"))));
        std::optional<QString> agent;
        rv::waitForAnswer(
            [&](std::function<void()> done) {
                m_view->ReadUserAgent([&agent, done](std::optional<QString> v) {
                    agent = v;
                    done();
                });
            },
            10000);
        QCOMPARE(agent.value_or(QString()), QStringLiteral("Probe/1.0 (Resolvista test)"));
    }

    // Firefox offers BiDi on a TCP port: it listens on 127.0.0.1 only, our session is the only one,
    // and another client is refused both a session and every command; its folder goes with it.
    void firefoxRefusesOthers()
    {
        if (!rv::engineInstalled(rv::kFirefox))
            QSKIP("Firefox is not installed here");
        rv::FirefoxProcess firefox;
        QString error;
        rv::waitForAnswer(
            [&](std::function<void()> done) {
                firefox.whenReady(&firefox, [&, done](const QString &e) {
                    error = e;
                    done();
                });
            },
            30000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(firefox.endpoint().startsWith(QLatin1String("ws://127.0.0.1:")),
                 qPrintable(firefox.endpoint()));
        QWebSocket other;
        QSignalSpy connected(&other, &QWebSocket::connected);
        other.open(QUrl(firefox.endpoint() + QStringLiteral("/session")));
        QVERIFY(connected.wait(10000));
        QStringList answers;
        connect(&other, &QWebSocket::textMessageReceived, this,
                [&answers](const QString &m) { answers << m; });
        other.sendTextMessage(
            QStringLiteral(R"({"id":1,"method":"session.new","params":{"capabilities":{}}})"));
        other.sendTextMessage(QStringLiteral(R"({"id":2,"method":"browsingContext.getTree","params":{}})"));
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
        QVERIFY2(answers.at(0).contains(QLatin1String("Maximum number of active sessions")),
                 qPrintable(answers.at(0)));
        QVERIFY2(answers.at(1).contains(QLatin1String("invalid session id")), qPrintable(answers.at(1)));
        // A session's own path is refused to anyone who guesses at it.
        QWebSocket guess;
        QSignalSpy guessed(&guess, &QWebSocket::connected);
        QSignalSpy refused(&guess, &QWebSocket::disconnected);
        guess.open(
            QUrl(firefox.endpoint() + QStringLiteral("/session/00000000-0000-0000-0000-000000000000")));
        QVERIFY(refused.wait(10000));
        QVERIFY(guessed.isEmpty());
        // Ours still works.
        auto view = firefox.createView(QString());
        QVERIFY(loadAndWait(view.get(), fixturePage(QStringLiteral("mediaquery.html"))));
        const QString folder = firefox.folderPath();
        QVERIFY(QFileInfo(QDir(folder).filePath(QStringLiteral("profile/user.js"))).isFile());
        view.reset();
        firefox.stop();
        QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
    }

    // What WebKitGTK cannot draw is refused for what it is, with no file: a pixel ratio that is not
    // whole, a picture taller than its 32767 pixels; the same view goes on with the next size.
    void webkitRefusals()
    {
        if (!viewFor(rv::kWebKit))
            QSKIP("WebKit is not built here");
        QVERIFY(loadAndWait(m_view.get(), fixturePage(QStringLiteral("tall.html"))));
        rv::SnapshotResult result;
        QVERIFY(snap(QStringLiteral("412x915@2.625"), false, &result).isNull());
        QVERIFY2(result.error.contains(QStringLiteral("2.625")) && !result.reason.isEmpty(),
                 qPrintable(result.error));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("412x915@2.625.jpg"))));
        QVERIFY(snap(QStringLiteral("390x844@2"), true, &result).isNull());
        QVERIFY2(result.error.contains(QStringLiteral("780x40040")) &&
                     result.error.contains(QStringLiteral("32767")),
                 qPrintable(result.error));
        QCOMPARE(snap(QStringLiteral("390x844@2")).size(), QSize(780, 1688));
        QCOMPARE(snap(QStringLiteral("1024x768"), true).size(), QSize(1024, 20020));
    }

    // WebKit draws on a display of its own: nobody reaches it without the cookie in our private
    // folder (our helpers get in with it), and display and folder go with the browser.
    void webkitDisplayIsOurs()
    {
        if (!rv::engineInstalled(rv::kWebKit))
            QSKIP("WebKit is not built here");
        rv::WebKitProcess webkit;
        QString error = QStringLiteral("no answer");
        rv::waitForAnswer(
            [&](std::function<void()> done) {
                webkit.whenReady(&webkit, [&, done](const QString &e) {
                    error = e;
                    done();
                });
            },
            30000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString display = webkit.helperEnvironment().value(QStringLiteral("DISPLAY"));
        QVERIFY2(display.startsWith(u':'), qPrintable(display));
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
        const std::optional<FileIdentity> ours = fileIdentity(socket);
        QVERIFY2(ours, qPrintable(socket));
        const QString folder = webkit.folderPath();
        QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                    QFileDevice::ExeGroup | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        QCOMPARE(xServerAnswer(socket, QByteArray(), QByteArray()), 0);
        QCOMPARE(xServerAnswer(socket, "MIT-MAGIC-COOKIE-1", QByteArray(16, 'x')), 0);
        QFile authority(QDir(folder).filePath(QStringLiteral("Xauthority")));
        QVERIFY(authority.open(QIODevice::ReadOnly));
        const QByteArray cookie = authority.readAll().right(16);
        QCOMPARE(xServerAnswer(socket, "MIT-MAGIC-COOKIE-1", cookie), 1);
        // A page drawn there, then everything gone with the browser.
        auto view = webkit.createView(QString());
        QVERIFY(loadAndWait(view.get(), fixturePage(QStringLiteral("mediaquery.html"))));
        const qint64 server = webkit.displayProcessId();
        const qint64 helper = static_cast<rv::WebKitView *>(view.get())->helperProcessId();
        QVERIFY(server > 0 && helper > 0);
        view.reset();
        webkit.stop();
        QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(helper)), 5000);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(server)));
        // Ended politely, the server took its socket with it (another server may have taken the
        // number since: its socket is another file).
        QVERIFY2(fileIdentity(socket) != ours, qPrintable(socket));
    }

    // WebKit's display killed from outside: the picture asked for just then is taken on a fresh
    // one, told at once that the old one went instead of running out of time; so are the next.
    void webkitDisplayLost_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("wholePage");
        QTest::addColumn<QSize>("size");
        QTest::newRow("screen") << QStringLiteral("800x600@2") << false << QSize(1600, 1200);
        QTest::newRow("whole page") << QStringLiteral("800x600") << true << QSize(800, 20020);
    }
    void webkitDisplayLost()
    {
        QFETCH(QString, entry);
        QFETCH(bool, wholePage);
        QFETCH(QSize, size);
        if (!viewFor(rv::kWebKit))
            QSKIP("WebKit is not built here");
        auto *webkit = static_cast<rv::WebKitProcess *>(browserOf(rv::kWebKit));
        QVERIFY(loadAndWait(m_view.get(), fixturePage(QStringLiteral("tall.html"))));
        QCOMPARE(snap(QStringLiteral("640x480")).size(), QSize(640, 480));
        const qint64 server = webkit->displayProcessId();
        const qint64 helper = static_cast<rv::WebKitView *>(m_view.get())->helperProcessId();
        QVERIFY(signalProcess(server, SIGKILL));
        rv::SnapshotResult result;
        const QImage image = snap(entry, wholePage, &result);
        QVERIFY2(result.written, qPrintable(result.error));
        QCOMPARE(image.size(), size);
        QVERIFY(nearColour(image.pixel(size.width() / 2, 50), QColor(220, 0, 0)));
        if (wholePage)
            QVERIFY(nearColour(image.pixel(400, 10000), QColor(0, 180, 0)));
        QVERIFY(webkit->displayProcessId() > 0 && webkit->displayProcessId() != server);
        QCOMPARE(snap(QStringLiteral("1024x768")).size(), QSize(1024, 768));
        QVERIFY(static_cast<rv::WebKitView *>(m_view.get())->helperProcessId() != helper);
    }
};

ENGINE_TEST_MAIN(TstEngines)
#include "tst_engines.moc"
