// Each picture of the capture tool is what a visitor of that size sees, in every engine: the page
// loaded at its size (once at the run's first size, or each size afresh with --load-each-size),
// nothing an earlier page left (a service worker, cookies, storage) in the next one, and a page its
// server answers with an error failing with the code unless such pages are asked for.
#include "core/engines.h"
#include "core/manifest.h"
#include "engine/hosts/browsers.h"
#include "enginetest.h"
#include "sitetest.h"
#include "toolrun.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QColor kGreen(0, 160, 0);
const QColor kBlue(0, 0, 200);
const QColor kRed(200, 0, 0);

// Green when the page's own script saw the size of its query (w, h; the screen too with screen=1)
// while it loaded, red when not.
const QByteArray kSizePage =
    "<!doctype html><body style=\"margin:0\"><script>var q = new URLSearchParams(location.search);"
    "var w = +q.get('w'), h = +q.get('h');"
    "var ok = innerWidth == w && innerHeight == h && (!q.get('screen') || (screen.width == w && "
    "screen.height == h));"
    "document.body.style.background = ok ? 'rgb(0,160,0)' : 'rgb(200,0,0)';</script></body>";

// The width it loaded at, as a colour: 640 blue, 800 green, any other red.
const QByteArray kWidthPage =
    "<!doctype html><body style=\"margin:0\"><script>document.body.style.background = "
    "innerWidth == 640 ? 'rgb(0,0,200)' : innerWidth == 800 ? 'rgb(0,160,0)' : 'rgb(200,0,0)';"
    "</script></body>";

// Registers a worker that answers later.html itself (red) and leaves a cookie and storage behind;
// green once the worker is active and both are set.
const QByteArray kWorkerPage =
    "<!doctype html><body style=\"margin:0;background:rgb(200,0,0)\"><script>"
    "document.cookie = 'visited=1; max-age=3600'; localStorage.setItem('visited', '1');"
    "navigator.serviceWorker.register('worker.js').then(function () { return navigator.serviceWorker.ready; "
    "})"
    ".then(function () { document.body.style.background = 'rgb(0,160,0)'; });</script></body>";
const QByteArray kWorker =
    "self.addEventListener('install', function (e) { self.skipWaiting(); });"
    "self.addEventListener('activate', function (e) { e.waitUntil(self.clients.claim()); });"
    "self.addEventListener('fetch', function (e) { if (/\\/later\\.html$/.test(e.request.url)) "
    "e.respondWith(new Response('<body style=\"margin:0;background:rgb(200,0,0)\">', "
    "{headers: {'Content-Type': 'text/html'}})); });";
// Green from the server; blue when it sees what the page before it left (as stored.html, which the
// worker does not answer).
const QByteArray kLaterPage =
    "<!doctype html><body style=\"margin:0\"><script>document.body.style.background = "
    "document.cookie.indexOf('visited') >= 0 || localStorage.getItem('visited') ? 'rgb(0,0,200)' : "
    "'rgb(0,160,0)';</script></body>";

// A server's own error pages, each of its colour.
const QByteArray kMissingPage =
    "<!doctype html><body style=\"margin:0;background:rgb(0,0,200)\">Нет такой</body>";
const QByteArray kBrokenPage =
    "<!doctype html><body style=\"margin:0;background:rgb(200,0,0)\">Сломалось</body>";

void engineRows()
{
    QTest::addColumn<QString>("engine");
    for (const QString &engine : {rv::kChromium, rv::kFirefox, rv::kWebKit})
        QTest::newRow(qPrintable(engine)) << engine;
}

#define ENGINE_INSTALLED_OR_SKIP(engine)                                                                     \
    if (!rv::engineInstalled(engine))                                                                        \
        QSKIP(qPrintable(engine + QStringLiteral(" is not installed here")));

QString colourName(QRgb pixel)
{
    return QColor(pixel).name();
}

} // namespace

class TstVisits : public QObject
{
    Q_OBJECT

    QTemporaryDir m_site;
    std::unique_ptr<HttpFolder> m_server;

    // Runs the tool in engine over these addresses (a site run with more than one, or with
    // `list`); the manifest it left, in out.
    ToolRun capture(const QString &engine, const QStringList &addresses, bool list,
                    const QStringList &options, const QString &out, const QString &work)
    {
        QStringList args{QStringLiteral("--engine"), engine, QStringLiteral("--out"), out};
        if (list) {
            const QString path = QDir(work).filePath(QStringLiteral("urls.txt"));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write((addresses.join(u'\n') + u'\n').toUtf8());
            args << QStringLiteral("--urls") << path;
        } else {
            args << addresses;
        }
        return runTool(args + options, work);
    }
    // The colour at the middle of every shot of the manifest, by page and size.
    static QStringList colours(const QString &out, const rv::Manifest &manifest)
    {
        QStringList lines;
        for (const rv::ManifestPage &entry : manifest.pages) {
            for (const rv::ManifestShot &shot : entry.shots) {
                const QImage image = decodeJpeg(QDir(out).filePath(shot.file));
                lines << QStringLiteral("%1 %2 %3")
                             .arg(entry.address, shot.size,
                                  image.isNull()
                                      ? QStringLiteral("-")
                                      : colourName(image.pixel(image.width() / 2, image.height() / 2)));
            }
        }
        return lines;
    }
    static QString near(const QString &line, QColor colour)
    {
        // The JPEG's colours are near, not equal: the line is rewritten with the colour it is near.
        const QString name = line.section(u' ', -1);
        return QColor::isValidColorName(name) && nearColour(QColor::fromString(name).rgb(), colour, 16)
                   ? line.section(u' ', 0, -2) + u' ' + colour.name()
                   : line;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.isValid());
        QVERIFY(writePage(m_site.filePath(QStringLiteral("size.html")), kSizePage));
        QVERIFY(writePage(m_site.filePath(QStringLiteral("width.html")), kWidthPage));
        QVERIFY(writePage(m_site.filePath(QStringLiteral("worker.html")), kWorkerPage));
        QVERIFY(writePage(m_site.filePath(QStringLiteral("worker.js")), kWorker));
        QVERIFY(writePage(m_site.filePath(QStringLiteral("later.html")), kLaterPage));
        QVERIFY(writePage(m_site.filePath(QStringLiteral("stored.html")), kLaterPage));
        QVERIFY(writePage(m_site.filePath(QStringLiteral("missing.html")), kMissingPage));
        QVERIFY(writePage(m_site.filePath(QStringLiteral("broken.html")), kBrokenPage));
        m_server = std::make_unique<HttpFolder>(m_site.path());
        m_server->answerWith(QStringLiteral("missing.html"), 404);
        m_server->answerWith(QStringLiteral("broken.html"), 500);
    }

    // A run of only a phone's size, or only a wide screen's: the page's script sees that size
    // while it loads (Chromium's screen too), for one address and for a site.
    void loadedAtTheRunsSize_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("list");
        for (const QString &engine : {rv::kChromium, rv::kFirefox, rv::kWebKit}) {
            for (const char *size : {"390x844", "1920x1080"}) {
                QTest::addRow("%s %s, one address", qPrintable(engine), size) << engine << size << false;
                QTest::addRow("%s %s, site", qPrintable(engine), size) << engine << size << true;
            }
        }
    }
    void loadedAtTheRunsSize()
    {
        QFETCH(QString, engine);
        QFETCH(QString, size);
        QFETCH(bool, list);
        ENGINE_INSTALLED_OR_SKIP(engine);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const QString query = QStringLiteral("size.html?w=%1&h=%2%3")
                                  .arg(size.section(u'x', 0, 0), size.section(u'x', 1),
                                       engine == rv::kChromium ? QStringLiteral("&screen=1") : QString());
        QStringList addresses{m_server->url(query)};
        if (list)
            addresses << m_server->url(query + QStringLiteral("&second"));
        const ToolRun run = capture(engine, addresses, list, {size}, out, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.loadEachSize, false);
        QStringList expected;
        for (const QString &address : addresses)
            expected << QStringLiteral("%1 %2 %3").arg(address, size, kGreen.name());
        QStringList seen = colours(out, manifest);
        for (QString &line : seen)
            line = near(line, kGreen);
        QCOMPARE(seen, expected);
    }

    // With --load-each-size every size is loaded afresh at it: the page's script saw 640 for the
    // 640x480 picture and 800 for the 800x600 one; the manifest says so. Without it both are of
    // the load at the first size.
    void loadEachSize_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("each");
        for (const QString &engine : {rv::kChromium, rv::kFirefox, rv::kWebKit}) {
            for (bool list : {false, true}) {
                for (bool each : {true, false})
                    QTest::addRow("%s, %s, %s", qPrintable(engine), list ? "site" : "one address",
                                  each ? "each size" : "once")
                        << engine << list << each;
            }
        }
    }
    void loadEachSize()
    {
        QFETCH(QString, engine);
        QFETCH(bool, list);
        QFETCH(bool, each);
        ENGINE_INSTALLED_OR_SKIP(engine);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        QStringList addresses{m_server->url(QStringLiteral("width.html"))};
        if (list)
            addresses << m_server->url(QStringLiteral("width.html?second"));
        QStringList options{QStringLiteral("640x480"), QStringLiteral("800x600")};
        if (each)
            options << QStringLiteral("--load-each-size");
        const ToolRun run = capture(engine, addresses, list, options, out, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.loadEachSize, each);
        QStringList expected, seen = colours(out, manifest);
        for (const QString &address : addresses) {
            expected << QStringLiteral("%1 640x480 %2").arg(address, kBlue.name())
                     << QStringLiteral("%1 800x600 %2").arg(address, (each ? kGreen : kBlue).name());
        }
        for (QString &line : seen)
            line = near(near(line, kGreen), kBlue);
        QCOMPARE(seen, expected);
        for (const rv::ManifestPage &entry : manifest.pages)
            QCOMPARE(entry.status, QStringLiteral("ok"));
    }

    // A page that registers a service worker, sets a cookie and keeps something in its storage,
    // then a page of the same origin: the later one comes from the server and sees none of it,
    // also in a browser elsewhere.
    void pagesApart_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("remote");
        for (const QString &engine : {rv::kChromium, rv::kFirefox, rv::kWebKit})
            QTest::newRow(qPrintable(engine)) << engine << false;
        QTest::newRow("chromium elsewhere") << QString(rv::kChromium) << true;
    }
    void pagesApart()
    {
        QFETCH(QString, engine);
        QFETCH(bool, remote);
        ENGINE_INSTALLED_OR_SKIP(engine);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        PortBrowser browser;
        // The worker installs within a moment; the delay leaves it time to be active on a busy
        // machine before the next page loads (the first page's picture shows whether it was).
        QStringList options{QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--delay"),
                            QStringLiteral("3000"), QStringLiteral("640x480")};
        if (remote) {
            QString error;
            QVERIFY2(browser.start(&error), qPrintable(error));
            options << QStringLiteral("--browser-url") << browser.wsEndpoint();
        }
        const QString out = work.filePath(QStringLiteral("out"));
        const QStringList addresses{m_server->url(QStringLiteral("worker.html")),
                                    m_server->url(QStringLiteral("later.html")),
                                    m_server->url(QStringLiteral("stored.html"))};
        const ToolRun run = capture(engine, addresses, true, options, out, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QStringList seen = colours(out, readManifest(out));
        for (QString &line : seen)
            line = near(line, kGreen);
        // The first page's worker was active, its cookie and storage set, when it was photographed.
        // Compared whole: which of the worker (red) and the cookie or storage (blue) came through.
        QStringList expected;
        for (const QString &address : addresses)
            expected << address + QStringLiteral(" 640x480 ") + kGreen.name();
        QCOMPARE(seen.join(u'\n'), expected.join(u'\n'));
    }

    // Pages the server answers with 404 and 500 fail with the code: in a site run beside a page
    // that loads (exit 4), as one address (exit 3); with --allow-http-errors they are
    // photographed as the browser shows them.
    void httpErrors_data() { engineRows(); }
    void httpErrors()
    {
        QFETCH(QString, engine);
        ENGINE_INSTALLED_OR_SKIP(engine);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString good = m_server->url(QStringLiteral("size.html?w=640&h=480"));
        const QString missing = m_server->url(QStringLiteral("missing.html"));
        const QString broken = m_server->url(QStringLiteral("broken.html"));
        const QString out = work.filePath(QStringLiteral("site"));
        ToolRun run =
            capture(engine, {good, missing, broken}, true, {QStringLiteral("640x480")}, out, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 4, qPrintable(errorLines(run)));
        rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.pages.size(), 3);
        QCOMPARE(manifest.pages.at(0).status, QStringLiteral("ok"));
        for (const auto &[i, address, code] : {std::tuple{1, missing, 404}, std::tuple{2, broken, 500}}) {
            const rv::ManifestPage &entry = manifest.pages.at(i);
            QCOMPARE(entry.status, QStringLiteral("failed"));
            QVERIFY2(entry.error.contains(QStringLiteral("HTTP %1").arg(code)), qPrintable(entry.error));
            QCOMPARE(entry.shots.size(), 1);
            QCOMPARE(entry.shots.front().status, QStringLiteral("failed"));
            QVERIFY(!QFileInfo::exists(QDir(out).filePath(entry.shots.front().file)));
            const QString line = QStringLiteral("Страница не снята: ") + address;
            QVERIFY2(run.errText().contains(line) &&
                         run.errText().contains(QStringLiteral("HTTP %1").arg(code)),
                     qPrintable(run.errText()));
        }

        const QString one = work.filePath(QStringLiteral("one"));
        run = capture(engine, {missing}, false, {QStringLiteral("640x480")}, one, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 3 && run.errText().contains(QStringLiteral("HTTP 404")),
                 qPrintable(errorLines(run)));
        QVERIFY(!QFileInfo::exists(QDir(one).filePath(QStringLiteral("640x480.jpg"))));

        // Asked for: the server's error pages, as any other.
        const QString allowed = work.filePath(QStringLiteral("allowed"));
        run =
            capture(engine, {missing, broken}, true,
                    {QStringLiteral("--allow-http-errors"), QStringLiteral("640x480")}, allowed, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QStringList seen = colours(allowed, readManifest(allowed));
        for (QString &line : seen)
            line = near(near(line, kBlue), kRed);
        QCOMPARE(seen, (QStringList{missing + QStringLiteral(" 640x480 ") + kBlue.name(),
                                    broken + QStringLiteral(" 640x480 ") + kRed.name()}));
        run = capture(engine, {broken}, false,
                      {QStringLiteral("--allow-http-errors"), QStringLiteral("640x480")},
                      work.filePath(QStringLiteral("one-allowed")), work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
    }
};

ENGINE_TEST_MAIN(TstVisits)
#include "tst_visits.moc"
