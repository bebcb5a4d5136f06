// When the capture tool takes a loaded page's pictures, in every engine: a page whose script loads
// its content and a CSS background picture after the load event (from a slow server) is taken once
// they are drawn; a page that never settles is taken at the end of its time-out and said to be so
// in the lines, the manifest and the report; --wait-for waits for its element (and fails a page
// where it never shows); --wait-until load takes the page right after its load event, as before.
#include "core/engines.h"
#include "core/manifest.h"
#include "engine/hosts/browsers.h"
#include "enginetest.h"
#include "sitetest.h"
#include "testfiles.h"
#include "toolrun.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QColor kContent(0, 150, 0); // what the page's script fetches after the load
const QColor kPicture(200, 0, 0); // its CSS background picture, asked for after the load
const QColor kBlank(255, 255, 255);

QString shotFile(const QString &entry, const QString &engine)
{
    return engine == rv::kChromium ? entry + QStringLiteral(".jpg")
                                   : QStringLiteral("%1.%2.jpg").arg(entry, engine);
}

bool installed(const QString &engine)
{
    return engine == rv::kChromium || rv::engineInstalled(engine);
}

// A page's box (the whole screen) takes its colour from a slow answer fetched after the load, and
// its corner a slow picture that a class set after the load asks for.
QByteArray latePage(int waitMs)
{
    return QStringLiteral(
               "<!doctype html><style>body{margin:0;background:#fff}#box{height:100vh}"
               "#pic{position:absolute;left:0;top:0;width:100px;height:100px}"
               ".late #pic{background:url(picture.png?wait=%1)}</style><body><div id=box></div><div id=pic>"
               "</div><script>addEventListener('load',function(){setTimeout(function(){"
               "document.body.className='late';fetch('colour.txt?wait=%1').then(function(r){return r.text()})"
               ".then(function(t){document.getElementById('box').style.background=t})},50)})</script>")
        .arg(waitMs)
        .toUtf8();
}

} // namespace

class TstReady : public QObject
{
    Q_OBJECT

    QTemporaryDir m_site;
    std::unique_ptr<HttpFolder> m_server;

    void site(const QString &name, const QByteArray &text) { QVERIFY(putFile(m_site.filePath(name), text)); }
    void engines()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &engine : {rv::kChromium, rv::kFirefox, rv::kWebKit})
            QTest::newRow(qPrintable(engine)) << engine;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.isValid());
        QImage picture(100, 100, QImage::Format_RGB32);
        picture.fill(kPicture);
        QVERIFY(picture.save(m_site.filePath(QStringLiteral("picture.png"))));
        site(QStringLiteral("colour.txt"), kContent.name().toUtf8());
        site(QStringLiteral("late.html"), latePage(1200));
        site(QStringLiteral("later.html"), latePage(2500));
        // Only a picture comes late, as a size's own pictures do: no fetch gives the page away.
        site(QStringLiteral("latepicture.html"),
             "<!doctype html><style>body{margin:0;background:#fff}#box{height:100vh;background:rgb(0,150,0)}"
             "#pic{position:absolute;left:0;top:0;width:100px;height:100px}"
             ".late #pic{background:url(picture.png?wait=1200)}</style><body><div id=box></div><div id=pic>"
             "</div><script>addEventListener('load',function(){setTimeout(function(){"
             "document.body.className='late'},50)})</script>");
        m_server = std::make_unique<HttpFolder>(m_site.path());
    }

    // What a script loads after the load event is in every picture, the first size's too, in a
    // site run (sizes taken ahead, taken again once the page is found still loading) and for one
    // address (waited for first); with every size loaded afresh, each load is waited for.
    void lateContent_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("siteRun");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("loadEach");
        for (const QString &engine : {rv::kChromium, rv::kFirefox, rv::kWebKit}) {
            QTest::addRow("%s, site run", qPrintable(engine))
                << engine << true << QStringLiteral("late.html") << false;
            QTest::addRow("%s, one address", qPrintable(engine))
                << engine << false << QStringLiteral("late.html") << false;
            QTest::addRow("%s, site run, a late picture only", qPrintable(engine))
                << engine << true << QStringLiteral("latepicture.html") << false;
            QTest::addRow("%s, one address, each size loaded", qPrintable(engine))
                << engine << false << QStringLiteral("late.html") << true;
        }
        QTest::newRow("chromium, site run, each size loaded")
            << rv::kChromium << true << QStringLiteral("late.html") << true;
    }
    void lateContent()
    {
        QFETCH(QString, engine);
        QFETCH(bool, siteRun);
        QFETCH(QString, page);
        QFETCH(bool, loadEach);
        if (!installed(engine))
            QSKIP("this engine is not installed here");
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const QString address = m_server->url(page);
        QStringList args{QStringLiteral("--engine"), engine, QStringLiteral("--out"), out};
        if (loadEach)
            args << QStringLiteral("--load-each-size");
        if (siteRun) {
            const QString list = work.filePath(QStringLiteral("urls.txt"));
            QVERIFY(putFile(list, (address + QStringLiteral("\n")).toUtf8()));
            args << QStringLiteral("--urls") << list << QStringLiteral("--jobs") << QStringLiteral("1");
        } else {
            args << address;
        }
        args << QStringLiteral("640x480") << QStringLiteral("800x600");
        const ToolRun run = runTool(args, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QVERIFY2(!run.errText().contains(QStringLiteral("не успокоилась")), qPrintable(run.errText()));
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.pages.size(), 1);
        QCOMPARE(manifest.pages.front().settled, true);
        const QString folder = siteRun ? QDir(out).filePath(manifest.pages.front().name) : out;
        for (const QString &size : {QStringLiteral("640x480"), QStringLiteral("800x600")}) {
            const QImage image = decodeJpeg(QDir(folder).filePath(shotFile(size, engine)));
            QVERIFY2(!image.isNull(), qPrintable(size));
            QVERIFY2(nearColour(image.pixel(50, 50), kPicture, 24), qPrintable(size));
            QVERIFY2(nearColour(image.pixel(image.width() - 20, image.height() - 20), kContent, 24),
                     qPrintable(size));
        }
    }

    // --wait-until load is what the tool did before: the pictures are taken right after the load
    // event, before the late content; and no page is marked.
    void waitUntilLoad_data() { engines(); }
    void waitUntilLoad()
    {
        QFETCH(QString, engine);
        if (!installed(engine))
            QSKIP("this engine is not installed here");
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const ToolRun run = runTool({QStringLiteral("--engine"), engine, QStringLiteral("--wait-until"),
                                     QStringLiteral("load"), QStringLiteral("--out"), out,
                                     m_server->url(QStringLiteral("later.html")), QStringLiteral("640x480")},
                                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const QImage image = decodeJpeg(QDir(out).filePath(shotFile(QStringLiteral("640x480"), engine)));
        QVERIFY(!image.isNull());
        QVERIFY(nearColour(image.pixel(600, 440), kBlank, 24));
        QCOMPARE(readManifest(out).pages.front().settled, true);
    }

    // A page that never settles (requests that never stop, or a picture that keeps changing) is
    // taken at the end of its time-out, and every account says so.
    void neverSettles_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("page");
        for (const QString &engine : {rv::kChromium, rv::kFirefox, rv::kWebKit}) {
            QTest::addRow("%s, requests", qPrintable(engine)) << engine << QStringLiteral("busy.html");
            QTest::addRow("%s, moving picture", qPrintable(engine))
                << engine << QStringLiteral("moving.html");
        }
    }
    void neverSettles()
    {
        QFETCH(QString, engine);
        QFETCH(QString, page);
        if (!installed(engine))
            QSKIP("this engine is not installed here");
        site(QStringLiteral("busy.html"),
             "<!doctype html><body style=\"margin:0;background:rgb(0,0,160)\"><script>"
             "addEventListener('load',function(){setInterval(function(){fetch('colour.txt?wait=400&'+"
             "Math.random())},100)})</script></body>");
        site(QStringLiteral("moving.html"),
             "<!doctype html><body style=\"margin:0\"><div id=d style=\"height:100vh;font:80px "
             "sans-serif\"></div>"
             "<script>var n=0;function f(){var d=document.getElementById('d');d.textContent=++n;"
             "d.style.background=n%2?'rgb(0,0,160)':'rgb(200,200,0)';requestAnimationFrame(f)}f()</script></"
             "body>");
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const QString list = work.filePath(QStringLiteral("urls.txt"));
        QVERIFY(putFile(list, (m_server->url(page) + QStringLiteral("\n")).toUtf8()));
        QElapsedTimer took;
        took.start();
        const ToolRun run =
            runTool({QStringLiteral("--engine"), engine, QStringLiteral("--timeout"), QStringLiteral("3"),
                     QStringLiteral("--report"), QStringLiteral("--urls"), list, QStringLiteral("--out"), out,
                     QStringLiteral("640x480")},
                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QVERIFY2(took.elapsed() >= 3000, "taken before the end of its time-out");
        QVERIFY2(run.errText().contains(QStringLiteral("не успокоилась")), qPrintable(run.errText()));
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.pages.size(), 1);
        const rv::ManifestPage &entry = manifest.pages.front();
        QCOMPARE(entry.status, QStringLiteral("ok"));
        QCOMPARE(entry.settled, false);
        const QImage image = decodeJpeg(
            QDir(out).filePath(entry.name + QLatin1Char('/') + shotFile(QStringLiteral("640x480"), engine)));
        QCOMPARE(image.size(), QSize(640, 480));
        const QString report =
            QString::fromUtf8(fileBytes(QDir(out).filePath(QStringLiteral("report.html"))));
        QVERIFY2(report.contains(QStringLiteral("не успокоилась")), qPrintable(report.left(2000)));
    }

    // --wait-for: the pictures show the element once it is there; a page where it never shows (or
    // a selector that does not parse) is one that did not load.
    void waitFor_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("error"); // empty: taken
        QTest::addColumn<bool>("loadEach");
        for (const QString &engine : {rv::kChromium, rv::kFirefox, rv::kWebKit})
            QTest::addRow("%s, shown late", qPrintable(engine))
                << engine << QStringLiteral("#late") << QString() << false;
        QTest::newRow("shown late, each size loaded")
            << rv::kChromium << QStringLiteral("#late") << QString() << true;
        QTest::newRow("never shown") << rv::kChromium << QStringLiteral("#hidden")
                                     << QStringLiteral("не появился на странице") << false;
        QTest::newRow("never shown, each size loaded") << rv::kChromium << QStringLiteral("#hidden")
                                                       << QStringLiteral("не появился на странице") << true;
        QTest::newRow("bad selector")
            << rv::kChromium << QStringLiteral("#late[") << QStringLiteral("неверный селектор") << false;
    }
    void waitFor()
    {
        QFETCH(QString, engine);
        QFETCH(QString, selector);
        QFETCH(QString, error);
        QFETCH(bool, loadEach);
        if (!installed(engine))
            QSKIP("this engine is not installed here");
        // Nothing is loaded and nothing moves: only --wait-for keeps the page from being taken at once.
        site(QStringLiteral("waitfor.html"),
             "<!doctype html><body style=\"margin:0;background:#fff\"><div id=hidden style=\"display:none\">"
             "</div><script>setTimeout(function(){var d=document.createElement('div');d.id='late';"
             "d.style.cssText='height:100vh;background:rgb(0,150,0)';document.body.appendChild(d)},1500)"
             "</script></body>");
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        QStringList args{QStringLiteral("--engine"),
                         engine,
                         QStringLiteral("--wait-for"),
                         selector,
                         QStringLiteral("--timeout"),
                         QStringLiteral("4"),
                         QStringLiteral("--out"),
                         out,
                         m_server->url(QStringLiteral("waitfor.html")),
                         QStringLiteral("640x480")};
        if (loadEach)
            args << QStringLiteral("--load-each-size");
        const ToolRun run = runTool(args, work.path());
        QVERIFY(run.finished);
        if (!error.isEmpty()) {
            QVERIFY2(run.exitCode == 3, qPrintable(errorLines(run)));
            QVERIFY2(run.errText().contains(error), qPrintable(run.errText()));
            QVERIFY(!QFileInfo::exists(QDir(out).filePath(shotFile(QStringLiteral("640x480"), engine))));
            return;
        }
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const QImage image = decodeJpeg(QDir(out).filePath(shotFile(QStringLiteral("640x480"), engine)));
        QVERIFY(!image.isNull());
        QVERIFY(nearColour(image.pixel(320, 240), kContent, 24));
    }
};

QTEST_MAIN(TstReady)
#include "tst_ready.moc"
