#include "core/jpegfile.h"
#include "core/listfile.h"
#include "core/manifest.h"
#include "core/monitorview.h"
#include "core/sizeentry.h"
#include "core/viewlayout.h"
#include "defaultsignal.h"
#include "engine/enginetexts.h"
#include "enginetest.h"
#include "processsignal.h"
#include "testfiles.h"
#include "testwindow.h"
#include "toolrun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <csignal>
#include <memory>

namespace {

// The largest difference of any channel of any pixel; -1 when the sizes differ.
int maxDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max({worst, qAbs(qRed(ra[x]) - qRed(rb[x])), qAbs(qGreen(ra[x]) - qGreen(rb[x])),
                              qAbs(qBlue(ra[x]) - qBlue(rb[x]))});
        }
    }
    return worst;
}

// A finished shard of a two-page list at 640x480, holding page `position` with its one shot as
// `outcome` says: "plain" (not compared), "same", "changed", "new", "missing" (the same, and a shot of
// the baseline the run did not take), or "failed" (the page did not load).
bool writeShard(const QString &folder, int position, const QString &outcome)
{
    rv::Manifest m;
    m.toolVersion = QStringLiteral("1.0.0");
    m.browserName = QStringLiteral("HeadlessChrome");
    m.browserVersion = QStringLiteral("156.0.8078.149");
    m.sizes = QStringList{QStringLiteral("640x480")};
    m.shardIndex = position + 1;
    m.shardCount = 2;
    m.total = 2;
    rv::ManifestPage page;
    page.address = QStringLiteral("https://example.com/%1").arg(position);
    page.name = QStringLiteral("example.com_%1").arg(position);
    page.position = position;
    page.browser = QStringLiteral("local");
    page.status = QStringLiteral("ok");
    rv::ManifestShot shot{QStringLiteral("640x480"),
                          page.name + QStringLiteral("/640x480.jpg"),
                          640,
                          480,
                          QStringLiteral("written"),
                          QString(),
                          100,
                          {},
                          {},
                          {}};
    if (outcome == u"failed") {
        page.status = QStringLiteral("failed");
        page.error =
            QStringLiteral("Не удаётся загрузить \"%1\": net::ERR_CONNECTION_REFUSED").arg(page.address);
        shot = rv::ManifestShot{
            QStringLiteral("640x480"), QString(), 0, 0, QStringLiteral("failed"), page.error, 0, {}, {}, {}};
    } else if (outcome != u"plain") {
        m.compared = true;
        m.baselineFolder = QStringLiteral("/ci/baseline");
        shot.diff = rv::ShotDiff{
            outcome == u"missing" ? QStringLiteral("same") : outcome, 0, 0, QString(), QString(), QString()};
        if (outcome == u"missing")
            m.missing = {rv::MissingShot{QStringLiteral("https://example.com/old"), QStringLiteral("640x480"),
                                         QString(), QStringLiteral("example.com_old/640x480.jpg"),
                                         QString()}};
    }
    page.shots = {shot};
    m.pages = {page};
    if (!QDir().mkpath(folder))
        return false;
    if (shot.status == u"written") {
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor(20, 120, 220));
        QString error;
        if (!QDir().mkpath(QDir(folder).filePath(page.name)) ||
            !rv::writeJpegFile(picture, QDir(folder).filePath(shot.file), 90, &error))
            return false;
    }
    QString error;
    return rv::writeManifest(QDir(folder).filePath(QStringLiteral("manifest.json")), m, &error);
}

// The browser a process started: its child that leads a process group of its own; 0 until then.
qint64 browserStartedBy(qint64 parent)
{
    for (const ProcessEntry &p : processTable()) {
        if (p.parent == parent && p.group == p.pid)
            return p.pid;
    }
    return 0;
}

} // namespace

// The capture tool as scripts run it: the built binary, its files, its output and exit codes,
// and the same pictures as the window's snapshot run.
class TstCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(resources); }

    // With no sizes: the eight layout sizes, each file of its exact size with the page laid out
    // at that size; stdout holds the paths, stderr one line per size.
    void layoutSizes()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const ToolRun run = runTool({fixturePage(QStringLiteral("mediaquery.html"))}, work.path());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(errorLines(run)));

        struct Expected
        {
            const char *entry;
            QColor top, bottom;
        };
        const Expected expected[] = {
            {"1024x768", QColor(0, 0, 255), QColor(0, 128, 0)},
            {"1280x720", QColor(255, 255, 0), QColor(0, 128, 0)},
            {"1600x900", QColor(0, 255, 255), QColor(0, 0, 128)},
            {"1920x1080", QColor(255, 0, 255), QColor(128, 128, 0)},
            {"480x320", QColor(255, 0, 0), QColor(128, 0, 0)},
            {"768x1024", QColor(0, 255, 0), QColor(128, 128, 0)},
            {"720x1280", QColor(0, 255, 0), QColor(128, 128, 0)},
            {"1080x1920", QColor(0, 0, 255), QColor(0, 128, 128)},
        };
        QStringList paths;
        for (const Expected &e : expected) {
            const QString entry = QString::fromLatin1(e.entry);
            paths << QStringLiteral("previews/") + entry + QStringLiteral(".jpg");
            const rv::ParsedSize size = rv::parseSizeEntry(entry);
            const QImage image = decodeJpeg(work.filePath(paths.last()));
            QCOMPARE(image.size(), QSize(size.width, size.height));
            const int w = size.width, h = size.height;
            QVERIFY2(nearColour(image.pixel(w / 2, h / 4), e.top), e.entry);
            QVERIFY2(nearColour(image.pixel(w / 2, 3 * h / 4), e.bottom), e.entry);
            QVERIFY2(nearColour(image.pixel(w - 2, h - 2), Qt::white), e.entry); // the viewport's corner
        }
        QCOMPARE(run.outLines(), paths);
        // Eight pictures and the manifest, which says the page was taken whole.
        QCOMPARE(filesIn(work.filePath(QStringLiteral("previews"))).size(), 9);
        rv::Manifest manifest;
        QString error;
        QVERIFY2(rv::readManifest(work.filePath(QStringLiteral("previews/manifest.json")), &manifest, &error),
                 qPrintable(error));
        QCOMPARE(manifest.pages.size(), 1);
        QCOMPARE(manifest.pages.front().status, QStringLiteral("ok"));
        QCOMPARE(manifest.pages.front().error, QString());
        const QStringList progress = run.errText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(progress.size(), 8);
        for (int i = 0; i < 8; ++i)
            QVERIFY2(progress[i].startsWith(QStringLiteral("[%1/8] %2: ").arg(i + 1).arg(expected[i].entry)),
                     qPrintable(progress[i]));
    }

    // The size list file beside the executable replaces the layout sizes; its entries are read
    // as the window reads them, and one that does not parse stops the run before any loading.
    void listFileBesideTheTool()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString tool = work.filePath(QStringLiteral("bin/resolvista-capture"));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("bin"))));
        QVERIFY(QFile::copy(QStringLiteral(CAPTURE_TOOL), tool));
        QString error;
        const QString list = work.filePath(QStringLiteral("bin/ssizes.txt"));
        QVERIFY(rv::writeListFile(list, {QStringLiteral("640x480"), QStringLiteral(" 800x$258")}, &error));
        const QString out = work.filePath(QStringLiteral("shots"));

        ToolRun run = runTool({QStringLiteral("--out"), out, fixturePage(QStringLiteral("mediaquery.html"))},
                              work.path(), tool);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(errorLines(run)));
        QCOMPARE(run.outLines(),
                 (QStringList{out + QStringLiteral("/640x480.jpg"), out + QStringLiteral("/ 800x$258.jpg")}));
        QCOMPARE(decodeJpeg(out + QStringLiteral("/ 800x$258.jpg")).size(), QSize(800, 600));

        // No Latin x: in a list this is the window's width message.
        QVERIFY(rv::writeListFile(list, {QStringLiteral("640x480"), QStringLiteral("1024X768")}, &error));
        const QString out2 = work.filePath(QStringLiteral("shots2"));
        run = runTool({QStringLiteral("--out"), out2, fixturePage(QStringLiteral("mediaquery.html"))},
                      work.path(), tool);
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 2, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(QStringLiteral("\"1024X768\": ") + rv::kMsgBadWidth),
                 qPrintable(run.errText()));
        QVERIFY(run.errText().contains(list));
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QFileInfo::exists(out2));
    }

    // Usage errors: exit 2, the reason on stderr, nothing on stdout, and nothing done.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("mentions");
        const QString page = fixturePage(QStringLiteral("mediaquery.html"));
        QTest::newRow("bad height") << QStringList{page, "800x600", "1920x10a0"}
                                    << QStringList{"\"1920x10a0\"", rv::kMsgBadHeight};
        QTest::newRow("bad width") << QStringList{page, "l024x768"}
                                   << QStringList{"\"l024x768\"", rv::kMsgBadWidth};
        QTest::newRow("no Latin x") << QStringList{page, "1920X1080"}
                                    << QStringList{"\"1920X1080\"", rv::kMsgBadFormat};
        QTest::newRow("no address") << QStringList{"--mockup"} << QStringList{"адрес"};
        QTest::newRow("unknown option") << QStringList{"--widht", "5", page} << QStringList{"--widht"};
        QTest::newRow("quality") << QStringList{"--quality", "0", page} << QStringList{"--quality"};
        QTest::newRow("level not in the table")
            << QStringList{"--level", "9001", page} << QStringList{"9001"};
        QTest::newRow("ratio above 4")
            << QStringList{page, "390x844@5"} << QStringList{"\"390x844@5\"", rv::kMsgBadScale};
        QTest::newRow("ratio with a comma")
            << QStringList{page, "390x844@2,5"} << QStringList{"\"390x844@2,5\"", rv::kMsgBadScale};
        QTest::newRow("--scale out of range")
            << QStringList{"--scale", "0.5", page} << QStringList{"--scale", rv::kMsgBadScale};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, mentions);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const ToolRun run = runTool(args, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 2, qPrintable(errorLines(run)));
        for (const QString &m : mentions)
            QVERIFY2(run.errText().contains(m), qPrintable(run.errText()));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(filesIn(work.path()), QStringList()); // not even the previews folder
    }

    void help()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const ToolRun run = runTool({QStringLiteral("--help")}, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QVERIFY(run.out.contains("--full-height") && run.out.contains("--mockup"));
        QCOMPARE(filesIn(work.path()), QStringList());
    }

    // Pages that do not load: exit 3 with the address and the cause, and no file.
    void loadFailures()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString missing = work.filePath(QStringLiteral("no-such-page.html"));
        ToolRun run = runTool({missing, QStringLiteral("800x600")}, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 3, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(missing) &&
                     run.errText().contains(QStringLiteral("ERR_FILE_NOT_FOUND")),
                 qPrintable(run.errText()));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(filesIn(work.filePath(QStringLiteral("previews"))), QStringList());

        // A server that takes the connection and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
        run = runTool({QStringLiteral("--timeout"), QStringLiteral("2"), address, QStringLiteral("800x600")},
                      work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 3, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(address) && run.errText().contains(QStringLiteral("(2 с)")),
                 qPrintable(run.errText()));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(filesIn(work.filePath(QStringLiteral("previews"))), QStringList());
    }

    // Without a browser to start: exit 3 naming what to install, and nothing written.
    void noBrowser_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mention");
        QTest::newRow("none on the path") << QStringList() << QString() << "/nonexistent"
                                          << "chromium";
        QTest::newRow("wrong variable")
            << QStringList() << "/nonexistent/chromium" << QString() << "/nonexistent/chromium";
        QTest::newRow("wrong option") << QStringList{"--browser", "/nonexistent/chrome"} << QString()
                                      << QString() << "/nonexistent/chrome";
    }
    void noBrowser()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, variable);
        QFETCH(QString, path);
        QFETCH(QString, mention);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QProcessEnvironment env;
        if (!variable.isEmpty())
            env.insert(QStringLiteral("RESOLVISTA_BROWSER"), variable);
        if (!path.isEmpty())
            env.insert(QStringLiteral("PATH"), path);
        const ToolRun run = runTool(
            options + QStringList{fixturePage(QStringLiteral("mediaquery.html")), QStringLiteral("800x600")},
            work.path(), QStringLiteral(CAPTURE_TOOL), env);
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 3, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(mention), qPrintable(run.errText()));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(filesIn(work.path()), QStringList());
    }

    // The browser named by --browser is the one used.
    void browserOption()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QProcessEnvironment env;
        env.insert(QStringLiteral("RESOLVISTA_BROWSER"), QStringLiteral("/nonexistent/chromium"));
        const ToolRun run =
            runTool({QStringLiteral("--browser"), QStringLiteral("/usr/bin/chromium"),
                     fixturePage(QStringLiteral("mediaquery.html")), QStringLiteral("640x480")},
                    work.path(), QStringLiteral(CAPTURE_TOOL), env);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(errorLines(run)));
        QCOMPARE(decodeJpeg(work.filePath(QStringLiteral("previews/640x480.jpg"))).size(), QSize(640, 480));
    }

    // Pages that misbehave end within their waits, with a clear message and no file for what could
    // not be taken.
    void pagesThatMisbehave_data()
    {
        QTest::addColumn<QString>("html");    // written as the page; empty: the address is `address`
        QTest::addColumn<QString>("address"); // when there is no page file
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("mention");
        QTest::addColumn<bool>("file");
        QTest::newRow("alert while loading")
            << "<!doctype html><body style=\"background:rgb(0,160,0)\"><script>alert('hi');"
               "confirm('sure?');prompt('name?')</script></body>"
            << QString() << 0 << QString() << true;
        QTest::newRow("question before leaving")
            << "<!doctype html><body style=\"background:rgb(0,160,0)\"><script>"
               "addEventListener('beforeunload',function(e){e.preventDefault();e.returnValue='x';})</"
               "script></body>"
            << QString() << 0 << QString() << true;
        QTest::newRow("script address")
            << QString() << "javascript:alert(1)" << 3 << "javascript:alert(1)" << false;
        QTest::newRow("script that loops forever")
            << "<!doctype html><body><script>addEventListener('load',function(){setTimeout(function(){"
               "for(;;){}},50)})</script></body>"
            << QString() << 4 << QStringLiteral("не отвечает") << false;
        // A page that loads itself anew soon after every load is gone before the delay ends: no
        // picture is of the page that was loaded.
        QTest::newRow("page that keeps navigating")
            << "<!doctype html><body><script>addEventListener('load',function(){setTimeout(function(){"
               "location.reload()},20)})</script></body>"
            << QString() << 4 << QStringLiteral("страница перешла к другому документу") << false;
    }
    void pagesThatMisbehave()
    {
        QFETCH(QString, html);
        QFETCH(QString, address);
        QFETCH(int, exitCode);
        QFETCH(QString, mention);
        QFETCH(bool, file);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        if (!html.isEmpty()) {
            address = work.filePath(QStringLiteral("page.html"));
            QFile page(address);
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write(html.toUtf8());
        }
        const QString out = work.filePath(QStringLiteral("out"));
        const ToolRun run =
            runTool({QStringLiteral("--timeout"), QStringLiteral("20"), QStringLiteral("--delay"),
                     QStringLiteral("300"), QStringLiteral("--out"), out, address, QStringLiteral("640x480"),
                     QStringLiteral("320x200")},
                    work.path());
        QVERIFY2(run.finished, qPrintable(errorLines(run)));
        QCOMPARE(run.exitCode, exitCode);
        if (!mention.isEmpty())
            QVERIFY2(run.errText().contains(mention), qPrintable(run.errText()));
        // A size that got no file says why, not merely that there was no picture.
        QVERIFY2(!run.errText().contains(QStringLiteral("файл не записан: ") + rv::texts::noPicture()),
                 qPrintable(run.errText()));
        if (file) {
            const QImage image = decodeJpeg(out + QStringLiteral("/640x480.jpg"));
            QCOMPARE(image.size(), QSize(640, 480));
            QVERIFY(nearColour(image.pixel(320, 240), QColor(0, 160, 0)));
        } else {
            // A page that did not load leaves nothing; one that loaded has its manifest.
            QCOMPARE(filesIn(out),
                     exitCode == 3 ? QStringList() : QStringList{QStringLiteral("manifest.json")});
        }
    }

    // Sizes the view cannot take exactly get no file and an error line; the others are written.
    void sizesTheViewCannotTake()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const QStringList bad{"0x0", "-5x10", "65501x10", "10x65501", "70000x10", "100x0", "16385x16385"};
        const ToolRun run =
            runTool(QStringList{QStringLiteral("--out"), out, fixturePage(QStringLiteral("mediaquery.html")),
                                QStringLiteral("--"), QStringLiteral("320x200")} +
                        bad + QStringList{QStringLiteral("8192x16")},
                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 4, qPrintable(errorLines(run)));
        QCOMPARE(run.outLines(),
                 (QStringList{out + QStringLiteral("/320x200.jpg"), out + QStringLiteral("/8192x16.jpg")}));
        QCOMPARE(filesIn(out), (QStringList{QStringLiteral("320x200.jpg"), QStringLiteral("8192x16.jpg"),
                                            QStringLiteral("manifest.json")}));
        QCOMPARE(decodeJpeg(out + QStringLiteral("/8192x16.jpg")).size(), QSize(8192, 16));
        for (const QString &entry : bad)
            QVERIFY2(run.errText().contains(QStringLiteral("] %1: ").arg(entry)), qPrintable(entry));

        // The manifest says the same, size by size in the order given.
        rv::Manifest manifest;
        QString error;
        QVERIFY2(rv::readManifest(out + QStringLiteral("/manifest.json"), &manifest, &error),
                 qPrintable(error));
        QCOMPARE(manifest.pages.size(), 1);
        const rv::ManifestPage &page = manifest.pages.front();
        QCOMPARE(page.name, QString());
        QCOMPARE(page.browser, QStringLiteral("local"));
        QCOMPARE(manifest.sizes,
                 QStringList{QStringLiteral("320x200")} + bad + QStringList{QStringLiteral("8192x16")});
        QCOMPARE(page.shots.size(), bad.size() + 2);
        QCOMPARE(page.shots.front().file, QStringLiteral("320x200.jpg"));
        QCOMPARE(page.shots.front().status, QStringLiteral("written"));
        QCOMPARE(page.shots.back().width, 8192);
        QCOMPARE(page.shots.back().height, 16);
        for (int i = 1; i <= bad.size(); ++i) {
            QCOMPARE(page.shots.at(i).status, QStringLiteral("failed"));
            QVERIFY(!page.shots.at(i).error.isEmpty());
        }
        // Not every size was written: the page failed, with the first size's reason, as in a site run.
        QCOMPARE(page.status, QStringLiteral("failed"));
        QCOMPARE(page.error, page.shots.at(1).error);
        QVERIFY(!manifest.browserVersion.isEmpty());
    }

    // A file that cannot be written is named; the sizes after it are still written.
    void unwritableFile()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        // A folder where the file should go: the rename into place fails, whoever runs the tool.
        QVERIFY(QDir().mkpath(out + QStringLiteral("/640x480.jpg")));
        const ToolRun run =
            runTool({QStringLiteral("--out"), out, fixturePage(QStringLiteral("mediaquery.html")),
                     QStringLiteral("640x480"), QStringLiteral("480x320")},
                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 4, qPrintable(errorLines(run)));
        QCOMPARE(run.outLines(), QStringList{out + QStringLiteral("/480x320.jpg")});
        QVERIFY2(run.errText().contains(out + QStringLiteral("/640x480.jpg")), qPrintable(run.errText()));
        QCOMPARE(decodeJpeg(out + QStringLiteral("/480x320.jpg")).size(), QSize(480, 320));
        // No temporary file is left behind.
        QCOMPARE(filesIn(out), (QStringList{QStringLiteral("480x320.jpg"), QStringLiteral("640x480.jpg"),
                                            QStringLiteral("manifest.json")}));
    }

    // A folder that cannot be created (below a regular file: permission bits do not matter).
    void unwritableFolder()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QFile plain(work.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QString out = plain.fileName() + QStringLiteral("/shots");
        const ToolRun run =
            runTool({QStringLiteral("--out"), out, fixturePage(QStringLiteral("mediaquery.html")),
                     QStringLiteral("640x480")},
                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 4, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(out), qPrintable(run.errText()));
        QVERIFY(run.out.isEmpty());
    }

    // The output folder is not written through a link either: a link in a shot's place is refused
    // with its path, the other sizes are written, and what it points to stays as it was.
    void linkInTheOutputFolder()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const QString secret = work.filePath(QStringLiteral("secret.txt"));
        QVERIFY(putFile(secret, "the secret"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QFile::link(secret, out + QStringLiteral("/640x480.jpg")));
        const ToolRun run =
            runTool({QStringLiteral("--out"), out, fixturePage(QStringLiteral("mediaquery.html")),
                     QStringLiteral("640x480"), QStringLiteral("480x320")},
                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 4, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(u'"' + out + QStringLiteral("/640x480.jpg\" - символическая ссылка")),
                 qPrintable(run.errText()));
        QCOMPARE(fileBytes(secret), QByteArray("the secret"));
        QVERIFY(QFileInfo(out + QStringLiteral("/640x480.jpg")).isSymLink());
        QCOMPARE(decodeJpeg(out + QStringLiteral("/480x320.jpg")).size(), QSize(480, 320));
    }

    // A merge of shards ends as the whole run would have: 5 when a shard found a change against its
    // baseline (a changed, new or missing shot), 4 when one had failures, which win over 5.
    void mergeExitCodes_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("code");
        QTest::newRow("nothing compared") << "plain"
                                          << "plain" << 0;
        QTest::newRow("the same as the baseline") << "same"
                                                  << "same" << 0;
        QTest::newRow("a change in one shard") << "same"
                                               << "changed" << 5;
        QTest::newRow("a shot new to the baseline") << "new"
                                                    << "same" << 5;
        QTest::newRow("a baseline shot not taken") << "missing"
                                                   << "same" << 5;
        QTest::newRow("a page that failed") << "plain"
                                            << "failed" << 4;
        QTest::newRow("a failure and a change") << "changed"
                                                << "failed" << 4;
    }
    void mergeExitCodes()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, code);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QStringList shards{work.filePath(QStringLiteral("shard-1")),
                                 work.filePath(QStringLiteral("shard-2"))};
        QVERIFY(writeShard(shards[0], 0, first) && writeShard(shards[1], 1, second));
        const QString merged = work.filePath(QStringLiteral("merged"));
        const ToolRun run = runTool(
            QStringList{QStringLiteral("--merge"), QStringLiteral("--out"), merged} + shards, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == code, qPrintable(errorLines(run)));
        // Everything was merged all the same.
        rv::Manifest manifest;
        QString error;
        QVERIFY2(rv::readManifest(merged + QStringLiteral("/manifest.json"), &manifest, &error),
                 qPrintable(error));
        QCOMPARE(manifest.pages.size(), 2);
    }

    // A shard folder is another job's: a link in it that leads to a file of this machine is refused
    // (exit 2, the link named) and nothing is written; the file stays where it was.
    void mergeRefusesLinks()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QStringList shards{work.filePath(QStringLiteral("s1")), work.filePath(QStringLiteral("s2"))};
        QVERIFY(writeShard(shards[0], 0, QStringLiteral("plain")) &&
                writeShard(shards[1], 1, QStringLiteral("plain")));
        const QString secret = work.filePath(QStringLiteral("secret.txt"));
        QVERIFY(putFile(secret, "the secret"));
        const QString link = shards[0] + QStringLiteral("/example.com_0/640x480.jpg");
        QVERIFY(QFile::remove(link) && QFile::link(secret, link));
        const QString merged = work.filePath(QStringLiteral("merged"));
        const ToolRun run = runTool(
            QStringList{QStringLiteral("--merge"), QStringLiteral("--out"), merged} + shards, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 2, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(u'"' + link + QStringLiteral("\" - символическая ссылка")),
                 qPrintable(run.errText()));
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QFileInfo::exists(merged));
        QCOMPARE(fileBytes(secret), QByteArray("the secret"));
    }

    // A signal that comes while the tool closes its browser after the last file still finds it
    // caught: the browser's folder goes all the same.
    void signalWhileClosing()
    {
        QTemporaryDir work, tmp, runtime;
        QVERIFY(work.isValid() && tmp.isValid() && runtime.isValid());
        QProcessEnvironment env;
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess p;
        {
            const DefaultSignalAction inherited(SIGTERM);
            startTool(p,
                      {QStringLiteral("--out"), work.filePath(QStringLiteral("out")),
                       fixturePage(QStringLiteral("mediaquery.html")), QStringLiteral("300x200")},
                      work.path(), QStringLiteral(CAPTURE_TOOL), env);
            QVERIFY(p.waitForStarted());
        }
        QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine(), 60000); // the last file is written
        QTest::qWait(30);                                 // mostly into the browser's close by now
        // The tool may have ended already: then there is nothing left to signal.
        if (p.state() != QProcess::NotRunning)
            signalProcess(p.processId(), SIGTERM);
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(30000));
        // Whether the signal came before the close, during it or after it.
        QVERIFY((p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) ||
                (p.exitStatus() == QProcess::CrashExit && p.exitCode() == SIGTERM));
        const QStringList left =
            QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(", "))));
    }

    // Ended by a signal (a script's time limit, Ctrl+C, a closed terminal), the tool ends by that
    // signal, as the shell expects, but after its browser: no process of it and nothing in the
    // temporary folder is left. The files already written stay whole, and there is no other.
    void endedBySignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("loading"); // during a load that never ends, else between sizes
        QTest::addColumn<QString>("name");
        for (const auto &[name, signal] :
             {std::pair{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}}) {
            QTest::addRow("%s while loading", name) << signal << true << QString::fromLatin1(name);
            QTest::addRow("%s between sizes", name) << signal << false << QString::fromLatin1(name);
        }
    }
    void endedBySignal()
    {
        QFETCH(int, signal);
        QFETCH(bool, loading);
        QFETCH(QString, name);
        QTemporaryDir work, tmp, runtime;
        QVERIFY(work.isValid() && tmp.isValid() && runtime.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        QStringList args{QStringLiteral("--out"), out};
        QTcpServer silent; // takes the connection and never answers
        if (loading) {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            args << QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())
                 << QStringLiteral("640x480");
        } else {
            args << fixturePage(QStringLiteral("mediaquery.html"));
            for (int i = 0; i < 100; ++i)
                args << QStringLiteral("%1x200").arg(300 + i);
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        // Else Qt makes its runtime folder in TMPDIR, one for every Qt program of the user.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess p;
        {
            const DefaultSignalAction inherited(signal);
            startTool(p, args, work.path(), QStringLiteral(CAPTURE_TOOL), env);
            QVERIFY(p.waitForStarted());
        }

        // Its browser has started, in its folder in the tool's temporary folder.
        qint64 leader = 0;
        QTRY_VERIFY_WITH_TIMEOUT((leader = browserStartedBy(p.processId())) != 0, 30000);
        QVERIFY(!QDir(tmp.path()).entryList({QStringLiteral("resolvista-browser-*")}, QDir::Dirs).isEmpty());
        if (loading)
            QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine(), 60000); // the first file is written
        QCOMPARE(p.state(), QProcess::Running);

        QVERIFY(signalProcess(p.processId(), signal));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(p.exitCode(), signal); // the code of a crash exit is the signal's number
        QTRY_VERIFY_WITH_TIMEOUT(browserProcesses(leader).isEmpty(), 5000);

        QStringList reported =
            QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(reported.isEmpty(), loading);
        QStringList present;
        for (const QString &name :
             QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            present << out + QLatin1Char('/') + name;
        reported.sort();
        present.sort();
        QCOMPARE(present, reported);
        for (const QString &path : present) {
            const rv::ParsedSize size = rv::parseSizeEntry(QFileInfo(path).completeBaseName());
            QCOMPARE(decodeJpeg(path).size(), QSize(size.width, size.height));
        }
        const QStringList left =
            QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(", "))));
        // The sizes under way as the browser went say that the run was ended, and by what.
        if (!loading) {
            const QStringList failed = QString::fromUtf8(p.readAllStandardError())
                                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           .filter(QStringLiteral("файл не записан"));
            QVERIFY(!failed.isEmpty());
            for (const QString &line : failed)
                QVERIFY2(line.endsWith(QStringLiteral("файл не записан: запуск прерван сигналом ") + name),
                         qPrintable(line));
        }
    }

    // A browser that ends under the run (killed, crashed) costs the sizes left, each saying so,
    // and the manifest says the page failed and why.
    void browserEnds()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        QStringList args{QStringLiteral("--out"), out, fixturePage(QStringLiteral("mediaquery.html"))};
        for (int i = 0; i < 100; ++i)
            args << QStringLiteral("%1x200").arg(300 + i);
        QProcess p;
        startTool(p, args, work.path());
        QVERIFY(p.waitForStarted());
        qint64 leader = 0;
        QTRY_VERIFY_WITH_TIMEOUT((leader = browserStartedBy(p.processId())) != 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine(), 60000); // the first file is written
        QVERIFY(signalProcess(leader, SIGKILL, true));
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QString text = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitCode() == 4, qPrintable(text));
        const QStringList failed =
            text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("файл не записан"));
        QVERIFY(!failed.isEmpty());
        for (const QString &line : failed)
            QVERIFY2(line.endsWith(QStringLiteral("файл не записан: браузер Chromium завершил работу")),
                     qPrintable(line));

        rv::Manifest manifest;
        QString error;
        QVERIFY2(rv::readManifest(out + QStringLiteral("/manifest.json"), &manifest, &error),
                 qPrintable(error));
        QCOMPARE(manifest.pages.size(), 1);
        const rv::ManifestPage &page = manifest.pages.front();
        QCOMPARE(page.status, QStringLiteral("failed"));
        QCOMPARE(page.error, QStringLiteral("браузер Chromium завершил работу"));
        QCOMPARE(page.shots.size(), 100);
        QCOMPARE(page.shots.front().status, QStringLiteral("written"));
        QCOMPARE(page.shots.back().status, QStringLiteral("failed"));
    }

    // Full height: the entry's width, the page's whole height on a screen of the entry's size plus
    // 20 (a page shorter than that screen fills it, as in the browser's own full-page picture); a
    // page taller than a file can hold gets no file.
    void fullHeight()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const ToolRun run = runTool({QStringLiteral("--full-height"), QStringLiteral("--out"), out,
                                     fixturePage(QStringLiteral("ratio.html")), QStringLiteral("400x300"),
                                     QStringLiteral("16000x300"), QStringLiteral("600x5000")},
                                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 4, qPrintable(errorLines(run)));
        QCOMPARE(run.outLines(),
                 (QStringList{out + QStringLiteral("/400x300.jpg"), out + QStringLiteral("/600x5000.jpg")}));
        QVERIFY2(run.errText().contains(QStringLiteral("] 16000x300: ")) &&
                     run.errText().contains(QStringLiteral("80020")),
                 qPrintable(run.errText()));
        for (const int w : {400, 600}) {
            const int screen = w == 400 ? 300 : 5000;
            const QImage image = decodeJpeg(out + QStringLiteral("/%1x%2.jpg").arg(w).arg(screen));
            const int h = qMax(5 * w, screen) + 20;
            QCOMPARE(image.size(), QSize(w, h));
            // The whole block: red above its middle, blue below, then white to the end.
            QVERIFY(nearColour(image.pixel(w / 2, 10), QColor(200, 0, 0)));
            QVERIFY(nearColour(image.pixel(w / 2, 5 * w / 2 - 10), QColor(200, 0, 0)));
            QVERIFY(nearColour(image.pixel(w / 2, 5 * w / 2 + 10), QColor(0, 0, 200)));
            QVERIFY(nearColour(image.pixel(w / 2, 5 * w - 10), QColor(0, 0, 200)));
            QVERIFY(nearColour(image.pixel(w / 2, 5 * w + 10), Qt::white));
            QVERIFY(nearColour(image.pixel(w / 2, h - 5), Qt::white));
        }
    }

    // Sizes at a device pixel ratio: their own "@", or --scale for those without; files of device
    // pixels, named after the entry.
    void deviceRatio()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const ToolRun run =
            runTool({QStringLiteral("--scale"), QStringLiteral("2"), QStringLiteral("--out"), out,
                     fixturePage(QStringLiteral("resolution.html")), QStringLiteral("390x844@3"),
                     QStringLiteral("320x200"), QStringLiteral("300x200@1")},
                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QCOMPARE(run.outLines(),
                 (QStringList{out + QStringLiteral("/390x844@3.jpg"), out + QStringLiteral("/320x200@2.jpg"),
                              out + QStringLiteral("/300x200@1.jpg")}));
        struct Expected
        {
            const char *file;
            QSize size;
            QColor colour;
        };
        for (const Expected &e : {Expected{"390x844@3.jpg", QSize(1170, 2532), QColor(0, 0, 220)},
                                  Expected{"320x200@2.jpg", QSize(640, 400), QColor(0, 170, 0)},
                                  Expected{"300x200@1.jpg", QSize(300, 200), QColor(220, 0, 0)}}) {
            const QImage image = decodeJpeg(out + QLatin1Char('/') + QLatin1String(e.file));
            QCOMPARE(image.size(), e.size);
            QVERIFY2(nearColour(image.pixel(e.size.width() / 2, e.size.height() * 3 / 4), e.colour), e.file);
        }
    }

    // The monitor picture: the window's drawing of the written snapshot, at the picture's size.
    void mockup()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const ToolRun run = runTool({QStringLiteral("--mockup"), QStringLiteral("--out"), out,
                                     fixturePage(QStringLiteral("mediaquery.html")),
                                     QStringLiteral("1920x1080"), QStringLiteral("480x320")},
                                    work.path());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(errorLines(run)));
        QCOMPARE(run.outLines(), (QStringList{out + "/1920x1080.jpg", out + "/1920x1080-monitor.png",
                                              out + "/480x320.jpg", out + "/480x320-monitor.png"}));
        const QImage monitor(QStringLiteral(":/MONITORIMAGE"));
        QVERIFY(!monitor.isNull());
        for (const QString &entry : {QStringLiteral("1920x1080"), QStringLiteral("480x320")}) {
            const QImage png(out + QLatin1Char('/') + entry + QStringLiteral("-monitor.png"));
            QCOMPARE(png.size(), monitor.size());
            const QImage expected =
                rv::composeMonitorMockup(decodeJpeg(out + QLatin1Char('/') + entry + ".jpg"), monitor);
            QCOMPARE(maxDifference(png.convertToFormat(QImage::Format_RGB32), expected), 0);
        }
        // The page shows on the screen: the width band on top, the height band below.
        const QImage png(out + QStringLiteral("/1920x1080-monitor.png"));
        const int cx = int(rv::kScreenLeft + rv::kScreenWidth / 2);
        QVERIFY(nearColour(png.pixel(cx, int(rv::kScreenTop + rv::kScreenHeight / 4)), QColor(255, 0, 255)));
        QVERIFY(
            nearColour(png.pixel(cx, int(rv::kScreenTop + rv::kScreenHeight * 3 / 4)), QColor(128, 128, 0)));
    }

    // The identity the page sees: an emulation level of the window's table or a given string.
    void identity_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("engine's own") << QStringList() << QColor(200, 0, 0);
        QTest::newRow("level 11001") << QStringList{"--level", "11001"} << QColor(0, 160, 0);
        QTest::newRow("given string")
            << QStringList{"--user-agent", "ResolvistaProbe/1.0 (test)"} << QColor(0, 0, 200);
    }
    void identity()
    {
        QFETCH(QStringList, options);
        QFETCH(QColor, colour);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const ToolRun run = runTool(
            options + QStringList{fixturePage(QStringLiteral("useragent.html")), QStringLiteral("320x200")},
            work.path());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(errorLines(run)));
        const QImage image = decodeJpeg(work.filePath(QStringLiteral("previews/320x200.jpg")));
        QCOMPARE(image.size(), QSize(320, 200));
        QVERIFY(nearColour(image.pixel(160, 100), colour));
    }

    // Waiting after the load lets a page finish drawing before the first snapshot.
    // A page the browser cannot set up is reported with the command and the browser's reason, not
    // loaded with settings it did not take (an identity no HTTP header can carry).
    void setUpFailsLoudly()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const ToolRun run =
            runTool({QStringLiteral("--user-agent"), QStringLiteral("Agent\nInjected: 1"),
                     fixturePage(QStringLiteral("mediaquery.html")), QStringLiteral("400x300")},
                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 3, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(QStringLiteral("Emulation.setUserAgentOverride")) &&
                     run.errText().contains(QStringLiteral("Страница не подготовлена")),
                 qPrintable(run.errText()));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(filesIn(work.filePath(QStringLiteral("previews"))), QStringList());
    }

    void delay_data()
    {
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("none") << "0" << QColor(200, 0, 0);
        QTest::newRow("3 s") << "3000" << QColor(0, 160, 0);
    }
    void delay()
    {
        QFETCH(QString, delay);
        QFETCH(QColor, colour);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const ToolRun run = runTool({QStringLiteral("--delay"), delay,
                                     fixturePage(QStringLiteral("late.html")), QStringLiteral("320x200")},
                                    work.path());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(errorLines(run)));
        const QImage image = decodeJpeg(work.filePath(QStringLiteral("previews/320x200.jpg")));
        QVERIFY(nearColour(image.pixel(160, 100), colour));
    }

    // The window's snapshot run and the tool give the same pictures for the same page and sizes.
    void sameAsTheWindow_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("fullHeight");
        QTest::addColumn<QStringList>("sizes");
        QTest::newRow("media queries")
            << "mediaquery.html" << false << QStringList{"1024x768", "480x320", "1920x1080", "768x1024"};
        QTest::newRow("full height") << "ratio.html" << true << QStringList{"400x300", "600x5000"};
        // Text, pictures and gradients: a different quality or a shifted layout shows here.
        QTest::newRow("detailed page")
            << "../../../bench/pages/responsive.html" << false << QStringList{"1280x720", "480x320"};
    }
    void sameAsTheWindow()
    {
        QFETCH(QString, page);
        QFETCH(bool, fullHeight);
        QFETCH(QStringList, sizes);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString appDir = work.filePath(QStringLiteral("app/"));
        QVERIFY(QDir().mkpath(appDir));
        {
            TestWindow<TestWebView> w({.sizes = sizes, .appDir = work.filePath(QStringLiteral("app"))});
            QVERIFY(w.ready());
            QVERIFY(w.showAndWaitForStartPage());
            QVERIFY(w.go(QDir::cleanPath(fixturePage(page))));
            QVERIFY(w.form.WB->DocumentLoaded());
            if (fullHeight)
                w.form.HeightBox->click();
            w.form.BtnPreviewGen->click(); // runs to the end before it returns
            QCOMPARE(w.dialogs.errors, QStringList());
        }

        const QString out = work.filePath(QStringLiteral("tool"));
        QStringList args{QStringLiteral("--out"), out, fixturePage(page)};
        if (fullHeight)
            args.prepend(QStringLiteral("--full-height"));
        const ToolRun run = runTool(args + sizes, work.path());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(errorLines(run)));

        for (const QString &entry : sizes) {
            const QImage window =
                decodeJpeg(appDir + QStringLiteral("previews/") + entry + QStringLiteral(".jpg"));
            const QImage tool = decodeJpeg(out + QLatin1Char('/') + entry + QStringLiteral(".jpg"));
            QVERIFY2(!window.isNull(), qPrintable(entry));
            QCOMPARE(tool.size(), window.size());
            const int difference = maxDifference(tool, window);
            QVERIFY2(difference >= 0 && difference <= 2,
                     qPrintable(entry + QStringLiteral(": %1").arg(difference)));
        }
    }
};

ENGINE_TEST_MAIN(TstCli)
#include "tst_cli.moc"
