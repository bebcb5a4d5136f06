// The capture tool in several engines, as scripts run it: the files of each engine at exact sizes
// (a pixel ratio and the whole page too), the manifest's engines, each engine against its own
// baseline, the cross-check against Chromium, WebKit's whole scales, an engine that is not
// installed, the browsers keeping to their private folders and leaving nothing behind, and
// WebKit's display killed during a run.
#include "core/engines.h"
#include "core/manifest.h"
#include "core/sizeentry.h"
#include "engine/hosts/browsers.h"
#include "enginetest.h"
#include "fileidentity.h"
#include "processsignal.h"
#include "sitetest.h"
#include "testfiles.h"
#include "toolrun.h"

#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// The processes the tool started itself.
QList<qint64> childrenOf(qint64 parent)
{
    // Matches the parent in one reading of the process table, so what a child has started in turn
    // is left out, and so is a process that starts a moment later. A caller that waits for a
    // process to appear has to ask again.
    QList<qint64> children;
    for (const ProcessEntry &p : processTable()) {
        if (p.parent == parent)
            children << p.pid;
    }
    return children;
}

// The file name of the program a process runs ("Xvfb", "resolvista-webkit").
QString programOf(qint64 pid)
{
    // /proc gives the command line as arguments with a zero byte after each one. A process that
    // has ended meanwhile cannot be opened and gives an empty name, which matches no program a
    // caller looks for.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    // The part before the first zero byte is the program as it was started, and its folder is cut
    // off: "/usr/bin/Xvfb", then ":99", gives "Xvfb".
    return QFileInfo(QFile::decodeName(cmdline.readAll().split('\0').value(0))).fileName();
}

// One variable from the environment a process was started with, which is what /proc shows. The
// answer is empty both when the variable is not set and when the process is gone or not readable,
// so a caller has to check the value itself.
QString environmentOf(qint64 pid, const QByteArray &name)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &entry : environ.readAll().split('\0')) {
        // The equals sign is part of the match, so that a longer name with the same beginning is
        // not taken for this one. For "DISPLAY=:99" the name has 7 characters and the value starts
        // at 8, giving ":99".
        if (entry.startsWith(name + '='))
            return QString::fromLocal8Bit(entry.mid(name.size() + 1));
    }
    return QString();
}

// Everything in a folder, hidden files too.
QStringList everythingIn(const QString &dir)
{
    // Hidden adds the names that start with a dot, and System adds sockets, pipes and broken
    // links, which a plain listing passes over. A folder that does not exist gives an empty list
    // as well.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A fresh home and temporary folder, as a tester gives them: the XDG folders follow the home.
QProcessEnvironment freshFolders(const QString &home, const QString &tmp)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    // By the XDG rules an empty value counts as not set, so configuration, cache, data and state
    // fall back to folders below HOME. XDG_RUNTIME_DIR has no such default; Qt then uses a folder
    // in the temporary folder, where the tests look for leftovers.
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        env.insert(QString::fromLatin1(name), QString());
    return env;
}

// The file name the tool is expected to give a shot: 640x480 becomes 640x480.jpg for Chromium and
// 640x480.firefox.jpg for Firefox, so that the engines can share a folder without writing over
// each other.
QString shotName(const QString &entry, const QString &engine)
{
    return engine == rv::kChromium ? entry + QStringLiteral(".jpg")
                                   : QStringLiteral("%1.%2.jpg").arg(entry, engine);
}

} // namespace

// Runs the capture tool as a process of its own and judges it by exit code, error output, files
// and manifest. The runs that write into m_work use different folder names there, as it lasts for
// the whole class. The tests that look for leftovers make a temporary folder of their own instead,
// where another test's files cannot be counted.
class TstToolEngines : public QObject
{
    Q_OBJECT
    QTemporaryDir m_work;

    static bool haveFirefox() { return rv::engineInstalled(rv::kFirefox); }
// A macro because QSKIP leaves the function it stands in: in a helper function it would end the
// helper, and the test would go on without Firefox.
#define FIREFOX_OR_SKIP()                                                                                    \
    if (!haveFirefox())                                                                                      \
        QSKIP("Firefox is not installed here");
    // Writes a page into m_work and returns its path, which the tests give the tool as the
    // address. A failed write is told by an empty string, since QVERIFY returns without a value
    // and cannot stand in a function that has to return one.
    QString page(const QString &name, const QByteArray &html)
    {
        const QString path = m_work.filePath(name);
        return writePage(path, html) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        // QTemporaryDir does not throw when it cannot make its folder. A failure here keeps Qt
        // Test from running the tests that need it.
        QVERIFY(m_work.isValid());
    }

    // One address in Chromium and Firefox: both sets of files, at exact sizes, named by engine.
    void onePageTwoEngines()
    {
        FIREFOX_OR_SKIP();
        // The page is taller than both screens (2400 px against 768 and 844), so a picture of the
        // whole page would not have the height of its entry.
        const QString address =
            page(QStringLiteral("two.html"), "<!doctype html><style>body{margin:0;background:rgb(0,90,160)} "
                                             "div{height:2400px}</style><div></div>");
        const QString out = m_work.filePath(QStringLiteral("two"));
        const ToolRun run =
            runTool({QStringLiteral("--engine"), QStringLiteral("firefox,chromium"), QStringLiteral("--out"),
                     out, address, QStringLiteral("1024x768"), QStringLiteral("390x844@3")},
                    m_work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const QStringList expected{"1024x768.firefox.jpg", "1024x768.jpg", "390x844@3.firefox.jpg",
                                   "390x844@3.jpg", "manifest.json"};
        // The whole listing is compared, so a file too many, such as a temporary one left beside
        // the shots, fails as a missing one does.
        QCOMPARE(filesIn(out), expected);
        for (const char *file : {"1024x768.jpg", "1024x768.firefox.jpg"})
            QCOMPARE(decodeJpeg(QDir(out).filePath(QLatin1String(file))).size(), QSize(1024, 768));
        for (const char *file : {"390x844@3.jpg", "390x844@3.firefox.jpg"}) {
            // The ratio multiplies both sides: 390 * 3 = 1170 and 844 * 3 = 2532. The colour is
            // compared with some tolerance because JPEG does not keep it exactly.
            const QImage image = decodeJpeg(QDir(out).filePath(QLatin1String(file)));
            QCOMPARE(image.size(), QSize(1170, 2532));
            QVERIFY(nearColour(image.pixel(500, 1200), QColor(0, 90, 160)));
        }
        const rv::Manifest manifest = readManifest(out);
        // Firefox was named first on the command line, yet Chromium comes first here: the
        // manifest's order does not follow the order asked for. The browsers below stand in the
        // same order, so index 1 is Firefox.
        QCOMPARE(manifest.engines, (QStringList{"chromium", "firefox"}));
        QCOMPARE(manifest.browsers.size(), 2);
        QCOMPARE(manifest.browsers.at(1).name, QStringLiteral("Firefox"));
        QStringList shots;
        // A Chromium shot has an empty engine in the manifest, so its name is filled in for the
        // comparison. The shots come engine by engine, and within an engine in the order of the
        // sizes.
        for (const rv::ManifestShot &shot : manifest.pages.front().shots)
            shots << (shot.engine.isEmpty() ? QStringLiteral("chromium") : shot.engine) + u' ' + shot.file;
        QCOMPARE(shots, (QStringList{"chromium 1024x768.jpg", "chromium 390x844@3.jpg",
                                     "firefox 1024x768.firefox.jpg", "firefox 390x844@3.firefox.jpg"}));
        // A run that succeeds writes to the error output too: the entry, the engine in brackets
        // and the size the picture got.
        QVERIFY2(run.errText().contains(QStringLiteral("1024x768 (firefox): 1024x768")),
                 qPrintable(run.errText()));
    }

    // The tool's files in every engine installed here show the page as a visitor at that size sees
    // it: with a mouse, on a screen of the entry's size; for one address and in a site run alike.
    void desktopVisitor_data()
    {
        QTest::addColumn<bool>("site");
        QTest::newRow("one address") << false;
        QTest::newRow("site run") << true;
    }
    void desktopVisitor()
    {
        QFETCH(bool, site);
        QStringList engines;
        for (const QString &engine : rv::knownEngines()) {
            // An engine that is missing is left out and does not skip the test, so the rest are
            // still checked on a machine that has only some of them.
            if (rv::engineInstalled(engine))
                engines << engine;
        }
        HttpFolder server(QStringLiteral(FIXTURES_DIR "/pages"));
        const QString address = server.url(QStringLiteral("visitor.html"));
        const QString out =
            m_work.filePath(site ? QStringLiteral("visitor-site") : QStringLiteral("visitor"));
        // One run takes all the engines, joined by commas. The sizes are added only at the call,
        // after the address or the list of addresses, so both kinds of run share the rest.
        QStringList args{QStringLiteral("--engine"), engines.join(u','), QStringLiteral("--out"), out};
        if (site) {
            const QString urls = m_work.filePath(QStringLiteral("visitor.txt"));
            // A second page, which each engine loads apart from the first.
            QVERIFY(writePage(urls, address.toUtf8() + '\n' + address.toUtf8() + "?again\n"));
            args << QStringLiteral("--urls") << urls;
        } else {
            args << address;
        }
        const QStringList sizes{QStringLiteral("1024x768"), QStringLiteral("390x844@3"),
                                QStringLiteral("1920x1080")};
        const ToolRun run = runTool(args + sizes, m_work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.pages.size(), site ? 2 : 1);
        for (const rv::ManifestPage &page : manifest.pages) {
            // Each page has one shot for each pair of engine and size: with three engines and the
            // three sizes that is 9. Without this count a shot missing from the manifest would go
            // unnoticed, as the loop below sees only those listed.
            QCOMPARE(page.shots.size(), engines.size() * sizes.size());
            for (const rv::ManifestShot &shot : page.shots) {
                const QImage image = decodeJpeg(QDir(out).filePath(shot.file));
                QVERIFY2(!image.isNull(), qPrintable(shot.file));
                // The scale is read back from the shot's own entry, 3 for 390x844@3, because the
                // picture has that many pixels to each CSS pixel and its marks lie correspondingly
                // further apart.
                QStringList misses = visitorMisses(image, rv::parseSizeEntry(shot.size).scale);
                // WebKitGTK's device-width and device-height are its display's (said in the README).
                if (shot.engine == rv::kWebKit)
                    misses.removeAll(QStringLiteral("(device-width)"));
                QVERIFY2(misses.isEmpty(),
                         qPrintable(shot.file + QStringLiteral(": ") + misses.join(QStringLiteral(", "))));
            }
        }
    }

    // The whole page in Firefox: the page's height at the screen plus 20, as Chromium's.
    void fullHeight()
    {
        FIREFOX_OR_SKIP();
        const QString address = page(QStringLiteral("tall.html"),
                                     "<!doctype html><style>body{margin:0} "
                                     "div{height:3000px;background:rgb(200,40,40)}</style><div></div>");
        const QString out = m_work.filePath(QStringLiteral("tall"));
        const ToolRun run = runTool({QStringLiteral("--engine"), QStringLiteral("chromium,firefox"),
                                     QStringLiteral("--full-height"), QStringLiteral("--out"), out, address,
                                     QStringLiteral("800x600"), QStringLiteral("400x300@2")},
                                    m_work.path());
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        // At scale 1 the height is the 3000 px of the page and the 20 added: 3020. The screen's
        // own height, 600, plays no part, as the page is taller.
        for (const char *file : {"800x600.jpg", "800x600.firefox.jpg"})
            QCOMPARE(decodeJpeg(QDir(out).filePath(QLatin1String(file))).size(), QSize(800, 3020));
        // The 20 is added in CSS pixels, before the scale: (3000 + 20) * 2 = 6040. Added to the
        // finished picture it would make 6020. The width is 400 * 2 = 800.
        for (const char *file : {"400x300@2.jpg", "400x300@2.firefox.jpg"})
            QCOMPARE(decodeJpeg(QDir(out).filePath(QLatin1String(file))).size(), QSize(800, 6040));
    }

    // A site in both engines against its own baseline: the same; a change that only Firefox shows is
    // found in Firefox's shot only. The cross-check says how far each Firefox shot is from Chromium's.
    void baselineAndCrossCheck()
    {
        FIREFOX_OR_SKIP();
        QTemporaryDir site;
        // Writes both pages anew, with the extra style in page 1 only, so page 0 stays the same
        // throughout and serves as the measure for page 1. The files keep their names, so the
        // addresses in the list hold for the baseline and for the runs against it.
        const auto write = [&site](const QByteArray &firefoxOnly) {
            for (int i = 0; i < 2; ++i) {
                QFile file(QDir(site.path()).filePath(QStringLiteral("p%1.html").arg(i)));
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(
                    "<!doctype html><style>body{margin:0;font:20px sans-serif} .b{margin:30px;height:100px;"
                    "background:rgb(40,120,40)}" +
                    (i == 1 ? firefoxOnly : QByteArray()) + "</style><div class=b>p" + QByteArray::number(i) +
                    "</div>");
            }
        };
        write({});
        HttpFolder server(site.path());
        const QString urls = m_work.filePath(QStringLiteral("urls.txt"));
        {
            // The file lives only in this block: its end closes the file and writes out what QFile
            // still holds in its buffer, before the tool, another process, reads the list.
            QFile file(urls);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((server.url(QStringLiteral("p0.html")) + u'\n' +
                        server.url(QStringLiteral("p1.html")) + u'\n')
                           .toUtf8());
        }
        const QString baseline = m_work.filePath(QStringLiteral("baseline"));
        // The three runs below share the engines and the list and differ in their output folder
        // and in what they are compared with. The same addresses in the same order let the pages
        // be matched with those of the baseline.
        const QStringList common{QStringLiteral("--engine"), QStringLiteral("chromium,firefox"),
                                 QStringLiteral("--urls"), urls};
        ToolRun run =
            runTool(common + QStringList{QStringLiteral("--out"), baseline, QStringLiteral("640x480")},
                    m_work.path());
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        run = runTool(common + QStringList{QStringLiteral("--out"), m_work.filePath(QStringLiteral("same")),
                                           QStringLiteral("--baseline"), baseline,
                                           QStringLiteral("--cross-check"), QStringLiteral("640x480")},
                      m_work.path());
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        rv::Manifest manifest = readManifest(m_work.filePath(QStringLiteral("same")));
        for (const rv::ManifestPage &p : manifest.pages) {
            // One size in two engines makes two shots a page, Chromium's at index 0 and Firefox's
            // at 1; the checks after the change count on that order.
            QCOMPARE(p.shots.size(), 2);
            for (const rv::ManifestShot &shot : p.shots) {
                QVERIFY(shot.diff);
                QCOMPARE(shot.diff->status, QStringLiteral("same"));
                // Chromium's own shot has nothing to be held against; the other engine's has.
                QCOMPARE(bool(shot.cross), !shot.engine.isEmpty());
            }
        }
        // A style only Firefox reads (a selector only it knows) changes page 1 there alone.
        write("@supports selector(:-moz-focusring) { .b { background: rgb(200,40,40) } }");
        const QString out = m_work.filePath(QStringLiteral("changed"));
        run =
            runTool(common + QStringList{QStringLiteral("--out"), out, QStringLiteral("--baseline"), baseline,
                                         QStringLiteral("--cross-check"), QStringLiteral("640x480")},
                    m_work.path());
        // The run ends with 5 because a shot differs from the baseline; the same command on the
        // unchanged pages ended with 0 above.
        QVERIFY2(run.exitCode == 5, qPrintable(errorLines(run)));
        manifest = readManifest(out);
        // Whatever is not "same" is collected, so the exact comparison below also fails if a
        // Chromium shot has changed. Any folder before the file's name is cut off.
        QStringList changed;
        for (const rv::ManifestPage &p : manifest.pages) {
            for (const rv::ManifestShot &shot : p.shots) {
                if (shot.diff->status != u"same")
                    changed << shot.file.section(u'/', -1) + u' ' + shot.diff->status;
            }
        }
        QCOMPARE(changed, QStringList{"640x480.firefox.jpg changed"});
        // Pages stand in the order of the address list, so index 1 is p1.html, the page with the
        // extra style.
        const rv::ManifestShot &firefox1 = manifest.pages.at(1).shots.at(1);
        QVERIFY(firefox1.cross && !firefox1.cross->file.isEmpty());
        QVERIFY(QFileInfo(QDir(out).filePath(firefox1.cross->file)).isFile());
        // The box (580 x 100 of 640 x 480) differs from Chromium's too, far more than page 0 does.
        const rv::ManifestShot &firefox0 = manifest.pages.at(0).shots.at(1);
        // The box is 640 less a margin of 30 on either side, so 580 wide, and 58000 of 307200
        // pixels is about 0.19, a little above the bound of 0.15. Page 0 must stay below a fifth
        // of page 1's ratio, which keeps mere differences in drawing text from passing for the
        // box.
        QVERIFY2(firefox1.cross->ratio > 0.15 && firefox1.cross->ratio > 5 * firefox0.cross->ratio,
                 qPrintable(QStringLiteral("%1 %2").arg(firefox1.cross->ratio).arg(firefox0.cross->ratio)));
        QFile report(QDir(out).filePath(QStringLiteral("report.html")));
        QVERIFY(report.open(QIODevice::ReadOnly));
        // The report carries the engines as JSON without spaces, in the manifest's order; a change
        // in how that JSON is written breaks this check although the data may be right.
        QVERIFY(report.readAll().contains("\"engines\":[\"chromium\",\"firefox\"]"));
    }

    // WebKit beside Chromium: exact sizes at whole scales and the whole page; a ratio WebKit cannot
    // draw and a picture beyond its bounds are refused for WebKit alone, saying why, and the run
    // ends with 4.
    void webkitBeside()
    {
        if (!rv::engineInstalled(rv::kWebKit))
            QSKIP("WebKit is not built here");
        // The height is chosen to fall on both sides of WebKit's bound of 32767 pixels: with the
        // 20 added, scale 2 gives 24040, which fits, and scale 3 gives 36060, which does not.
        const QString address = page(QStringLiteral("webkit.html"),
                                     "<!doctype html><style>body{margin:0} "
                                     "div{height:12000px;background:rgb(40,160,60)}</style><div></div>");
        const QString out = m_work.filePath(QStringLiteral("webkit"));
        const ToolRun run = runTool({QStringLiteral("--engine"), QStringLiteral("chromium,webkit"),
                                     QStringLiteral("--full-height"), QStringLiteral("--out"), out, address,
                                     QStringLiteral("800x600"), QStringLiteral("400x300@2"),
                                     QStringLiteral("412x915@2.625"), QStringLiteral("390x844@3")},
                                    m_work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 4, qPrintable(errorLines(run)));
        // Chromium has a file for each of the four sizes and WebKit for two: what one engine
        // refuses costs neither the other engine's shot of that size nor its own remaining sizes.
        const QStringList expected{"390x844@3.jpg",     "400x300@2.jpg", "400x300@2.webkit.jpg",
                                   "412x915@2.625.jpg", "800x600.jpg",   "800x600.webkit.jpg",
                                   "manifest.json"};
        QCOMPARE(filesIn(out), expected);
        for (const char *file : {"800x600.jpg", "800x600.webkit.jpg"})
            QCOMPARE(decodeJpeg(QDir(out).filePath(QLatin1String(file))).size(), QSize(800, 12020));
        for (const char *file : {"400x300@2.jpg", "400x300@2.webkit.jpg"}) {
            // Row 20000 at scale 2 is 10000 CSS pixels down, far below the screen of 300, so the
            // colour there shows that the page was drawn at that depth and that the picture was
            // not merely made tall enough.
            const QImage image = decodeJpeg(QDir(out).filePath(QLatin1String(file)));
            QCOMPARE(image.size(), QSize(800, 24040));
            QVERIFY(nearColour(image.pixel(400, 20000), QColor(40, 160, 60)));
        }
        const QString said = run.errText();
        QVERIFY2(said.contains(QStringLiteral("412x915@2.625 (webkit)")) &&
                     said.contains(QStringLiteral("2.625")),
                 qPrintable(said));
        // The size refused is 390 * 3 = 1170 by (12000 + 20) * 3 = 36060. Both it and the bound
        // have to be in the message, so that the user can see by how much the picture is too
        // large.
        QVERIFY2(said.contains(QStringLiteral("1170x36060")) && said.contains(QStringLiteral("32767")),
                 qPrintable(said));
        // WebKit stands in the manifest although two of its sizes were refused, as it did write
        // the others.
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.engines, (QStringList{"chromium", "webkit"}));
        QVERIFY(manifest.browsers.at(1).name.startsWith(QLatin1String("WebKit")));
    }

    // Every engine keeps to its private folders: the user's home is as it was (an empty one stays
    // empty; one that cannot be written or does not exist changes nothing and stops no engine), and
    // nothing of the run is left in the temporary folder (Qt's runtime folder included).
    void keepsToItsFolders_data()
    {
        QTest::addColumn<QString>("engines");
        QTest::addColumn<QString>("home");
        // Each set of engines meets each kind of home, which makes 8 rows. Firefox alone is a set
        // of its own, so it can still be tested where WebKit is missing.
        for (const char *engines : {"firefox", "chromium,firefox,webkit"}) {
            for (const char *home : {"empty", "read-only", "unwritable", "missing"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 home").arg(engines, home)))
                    << QString::fromLatin1(engines) << QString::fromLatin1(home);
        }
    }
    void keepsToItsFolders()
    {
        QFETCH(QString, engines);
        QFETCH(QString, home);
        const QStringList list = engines.split(u',');
        for (const QString &engine : list) {
            // One missing engine skips the whole row, because the tool refuses a run outright when
            // an engine it names is not installed.
            if (!rv::engineInstalled(engine))
                QSKIP(qPrintable(engine + QStringLiteral(" is not installed here")));
        }
        // Made anew for each row, so nothing from an earlier row can be counted. Home, temporary
        // folder and output lie side by side in it, and each can be checked without the others'
        // files.
        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString tmp = place.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp));
        QString homePath = place.filePath(QStringLiteral("home"));
        // For "missing" the path is set but no folder is made, and for "unwritable" the path is
        // replaced below.
        if (home == u"empty" || home == u"read-only")
            QVERIFY(QDir().mkpath(homePath));
        // Reading and entering are allowed to all and writing to nobody. The execute bits are
        // needed because a folder without them cannot be entered, which would be a different case
        // from a read-only one.
        const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther;
        if (home == u"read-only")
            QVERIFY(QFile::setPermissions(homePath, readOnly));
        // Below a file: nobody can make it, not even root, whom permissions do not stop.
        if (home == u"unwritable") {
            QVERIFY(putFile(place.filePath(QStringLiteral("file")), "x"));
            homePath = place.filePath(QStringLiteral("file/home"));
        }
        const QString out = place.filePath(QStringLiteral("out"));
        const ToolRun run =
            runTool({QStringLiteral("--engine"), engines, QStringLiteral("--out"), out,
                     fixturePage(QStringLiteral("mediaquery.html")), QStringLiteral("640x480")},
                    place.path(), QStringLiteral(CAPTURE_TOOL), freshFolders(homePath, tmp));
        // The right to write comes back before the first check, because a failed check returns at
        // once and the temporary folder is then removed with the home in it.
        if (home == u"read-only")
            QFile::setPermissions(homePath, readOnly | QFileDevice::WriteOwner);
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        for (const QString &engine : list) {
            const QImage image = decodeJpeg(QDir(out).filePath(shotName(QStringLiteral("640x480"), engine)));
            QCOMPARE(image.size(), QSize(640, 480));
        }
        // A missing home must not have been made, the file in the way of the unwritable one must
        // still be a plain file, and the other two must still be empty.
        if (home == u"missing")
            QVERIFY2(!QFileInfo::exists(homePath), qPrintable(everythingIn(homePath).join(u' ')));
        else if (home == u"unwritable")
            QVERIFY(QFileInfo(place.filePath(QStringLiteral("file"))).isFile());
        else
            QCOMPARE(everythingIn(homePath), QStringList());
        QCOMPARE(everythingIn(tmp), QStringList());
    }

    // WebKit's display ends with the run, asked to: its socket and lock file go with it.
    void webkitLeavesNothing()
    {
        if (!rv::engineInstalled(rv::kWebKit))
            QSKIP("WebKit is not built here");
        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString tmp = place.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp) && QDir().mkpath(place.filePath(QStringLiteral("home"))));
        const QString out = place.filePath(QStringLiteral("out"));
        // Started directly and not through runTool, because the display has to be found while the
        // tool is still running.
        QProcess tool;
        startTool(tool,
                  {QStringLiteral("--engine"), QStringLiteral("webkit"), QStringLiteral("--out"), out,
                   fixturePage(QStringLiteral("tall.html")), QStringLiteral("640x480"),
                   QStringLiteral("800x600@2"), QStringLiteral("1024x768")},
                  place.path(), QStringLiteral(CAPTURE_TOOL),
                  freshFolders(place.filePath(QStringLiteral("home")), tmp));
        QVERIFY(tool.waitForStarted());
        // Its display's number, from a helper drawing on it.
        qint64 server = 0;
        QString display;
        std::optional<FileIdentity> socket;
        // Waiting 5 ms for the end serves as the pause between two looks and also stops the loop
        // if the tool ends before a socket was seen; the check after the loop then fails. The
        // children are listed anew each time, as the display and its helper need not appear
        // together.
        while (!socket && !tool.waitForFinished(5)) {
            for (qint64 child : childrenOf(tool.processId())) {
                const QString program = programOf(child);
                if (program == u"Xvfb")
                    server = child;
                else if (program == u"resolvista-webkit")
                    display = environmentOf(child, "DISPLAY");
            }
            // Both are needed: the server's process number for the lock file later, and the
            // display from the helper's environment. Display ":99" has its socket at
            // /tmp/.X11-unix/X99. Its identity is kept, not just its name, because another server
            // may take the number afterwards.
            if (server && display.startsWith(u':'))
                socket = fileIdentity(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1));
        }
        QVERIFY2(socket, qPrintable(display));
        QVERIFY(tool.waitForFinished(240000));
        // The exit code has a meaning only after a normal exit, so how the process ended is asked
        // first.
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                 tool.readAllStandardError().constData());
        // Three sizes in one engine and the manifest.
        QCOMPARE(filesIn(out).size(), 4);
        // Gone, or another server's since (a socket made again is another file).
        QVERIFY2(fileIdentity(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)) != socket,
                 qPrintable(display));
        // An X server writes its process number into its lock file as padded text, hence the
        // trimming. Empty content reads as 0, which is not the server found above, and a later
        // server on the same display has a number of its own. Socket and lock lie in /tmp itself,
        // so the check of the private temporary folder would not see them.
        const QByteArray lock = fileBytes(QStringLiteral("/tmp/.X%1-lock").arg(display.mid(1)));
        QVERIFY2(lock.trimmed().toLongLong() != server, lock.constData());
        QCOMPARE(everythingIn(tmp), QStringList());
    }

    // WebKit's display killed from outside during a run: a fresh one takes over at once, and every
    // size is written, the ones being taken just then as well.
    void webkitDisplayKilled()
    {
        if (!rv::engineInstalled(rv::kWebKit))
            QSKIP("WebKit is not built here");
        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString tmp = place.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp) && QDir().mkpath(place.filePath(QStringLiteral("home"))));
        const QString address = page(QStringLiteral("killed.html"),
                                     "<!doctype html><style>body{margin:0} "
                                     "div{height:6000px;background:rgb(160,60,40)}</style><div></div>");
        // Eight sizes, each of a page 6000 px tall, give the run enough to do that the display can
        // be killed after the first file with others still to come.
        const QStringList sizes{"640x480",  "800x600",  "1024x768", "1280x720",
                                "1366x768", "1440x900", "1536x864", "1600x900"};
        const QString out = place.filePath(QStringLiteral("out"));
        QProcess tool;
        startTool(tool,
                  QStringList{QStringLiteral("--engine"), QStringLiteral("webkit"),
                              QStringLiteral("--full-height"), QStringLiteral("--out"), out, address} +
                      sizes,
                  place.path(), QStringLiteral(CAPTURE_TOOL),
                  freshFolders(place.filePath(QStringLiteral("home")), tmp));
        QVERIFY(tool.waitForStarted());
        // Once the first file is written (its path comes on standard output), the display goes.
        QByteArray written;
        // A path may arrive in pieces, so reading goes on until a line is complete. The wait also
        // ends when the tool does, or after 60 seconds of silence.
        while (!written.contains('\n') && tool.waitForReadyRead(60000))
            written += tool.readAllStandardOutput();
        qint64 server = 0;
        for (qint64 child : childrenOf(tool.processId())) {
            if (programOf(child) == u"Xvfb")
                server = child;
        }
        // SIGKILL cannot be caught, so the display gets no chance to tidy up or to tell the tool;
        // the tool has to notice the loss by itself.
        QVERIFY(signalProcess(server, SIGKILL));
        // Counts the complete lines read up to the kill, one for each file written. If all eight
        // were there already, the kill would have met no work and the test would show nothing,
        // which the check further down rules out.
        const int before = int(written.count('\n'));
        QVERIFY(tool.waitForFinished(240000));
        const QString said = QString::fromUtf8(tool.readAllStandardError());
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, qPrintable(said));
        // It came while sizes were still to be taken.
        QVERIFY2(before < sizes.size(), qPrintable(said));
        for (const QString &entry : sizes) {
            const QImage image = decodeJpeg(QDir(out).filePath(shotName(entry, rv::kWebKit)));
            // The entries have no ratio, so the width is the entry's own and the height is 6000 +
            // 20. Row 3000 lies below the tallest screen, 900, so the colour is checked in a part
            // that only a whole-page picture has.
            QCOMPARE(image.size(), QSize(rv::parseSizeEntry(entry).width, 6020));
            QVERIFY(nearColour(image.pixel(100, 3000), QColor(160, 60, 40)));
        }
        // Losing a display halfway must not leave anything behind in the temporary folder either.
        QCOMPARE(everythingIn(tmp), QStringList());
    }

    // An engine that is not installed: exit 3 naming the package, nothing written.
    void engineNotInstalled_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("package");
        QTest::newRow("firefox") << QStringLiteral("firefox") << QStringLiteral("RESOLVISTA_FIREFOX")
                                 << QStringLiteral("firefox-esr");
        QTest::newRow("webkit") << QStringLiteral("webkit") << QStringLiteral("RESOLVISTA_WEBKIT_HELPER")
                                << QStringLiteral("resolvista-webkit");
    }
    void engineNotInstalled()
    {
        QFETCH(QString, engine);
        QFETCH(QString, variable);
        QFETCH(QString, package);
        QProcessEnvironment env;
        // The variable names the program to use for the engine. Pointing it at a path that does
        // not exist makes the engine count as missing even where it is installed, so the test
        // gives the same result on any machine.
        env.insert(variable, QStringLiteral("/nonexistent/") + engine);
        const QString out = m_work.filePath(QStringLiteral("none"));
        // Chromium is asked for as well, and still no output folder may appear: the engines are
        // checked before the first shot, so a usable one does not start on its share.
        ToolRun run = runTool({QStringLiteral("--engine"), QStringLiteral("chromium,") + engine,
                               QStringLiteral("--out"), out, fixturePage(QStringLiteral("mediaquery.html")),
                               QStringLiteral("640x480")},
                              m_work.path(), QStringLiteral(CAPTURE_TOOL), env);
        QVERIFY2(run.exitCode == 3, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(package), qPrintable(run.errText()));
        QVERIFY(!QFileInfo::exists(out));
        // A name the tool does not know is a mistake in the command and ends with 2, apart from
        // the 3 of a known engine that is not installed. The message must repeat the name.
        run = runTool({QStringLiteral("--engine"), QStringLiteral("chromium,opera"),
                       fixturePage(QStringLiteral("mediaquery.html"))},
                      m_work.path());
        QVERIFY2(run.exitCode == 2 && run.errText().contains(QStringLiteral("opera")),
                 qPrintable(errorLines(run)));
    }
};

// The class is declared in a source file and uses Q_OBJECT, so the code moc makes for it is
// included at the end, once the class is complete.
ENGINE_TEST_MAIN(TstToolEngines)
#include "tst_toolengines.moc"
