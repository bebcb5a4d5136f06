/*
 * Runs the capture tool as a process of its own on whole sites and checks what it leaves: exit
 * code, both output streams, manifest and the decoded pictures. initTestCase fills one folder with
 * coloured pages and serves it over HTTP; a test then writes its list or sitemap, starts the tool
 * with an output folder of its own, and reads the manifest back to find the pictures. The served
 * folder is shared and tests add files to it, so a new file there needs a name no other test uses.
 * The remote tests put a real browser, a tunnel or a scripted endpoint at the address given by
 * --browser-url. In these checks exit 2 goes with refused input, 3 with a browser that cannot be
 * used, and 4 with a run in which something was not taken.
 */
#include "core/manifest.h"
#include "core/sitelist.h"
#include "enginetest.h"
#include "gzipdata.h"
#include "remotefakes.h"
#include "sitetest.h"
#include "testfiles.h"
#include "toolrun.h"

#include <QDirIterator>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The colour of page i, so that each picture shows which page it is of.
QColor pageColour(int i)
{
    // Page 0 is (20, 120, 220) and page 6 is (200, 120, 70); neighbours differ by 30 in red and 25
    // in blue, which is all that tells their pictures apart. The formula holds up to page 7: page
    // 8 would ask for a red of 260, which QColor does not accept.
    return QColor(20 + 30 * i, 120, 220 - 25 * i);
}

// Pages 0..count-1 as page-N.html in folder, each of its own colour and height.
void writePages(const QString &folder, int count)
{
    // Heights run from 600 for page 0 to 1500 for page 6, so each page is taller than the 480 or
    // 240 CSS pixels of the sizes in kSizes, and a picture of exactly the size asked for also
    // shows that the page was cut to it.
    for (int i = 0; i < count; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("page-%1.html").arg(i)));
        // QVERIFY returns from the function it stands in, so a helper that uses it has to return
        // void, and a failure here is recorded without stopping the test that called the helper.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<!doctype html><html><body style=\"margin:0;background:%1\">"
                                  "<div style=\"height:%2px\">Page %3</div></body></html>")
                       .arg(pageColour(i).name())
                       .arg(600 + 150 * i)
                       .arg(i)
                       .toUtf8());
    }
}

// Replaces the whole file. The QFile closes when the function returns, so the content is on disk
// before the tool or the server reads it. It is not opened in text mode, which lets the gzipped
// sitemaps go through here byte for byte.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// What a page's entry says, without what differs from run to run (times, the browser).
QStringList described(const rv::Manifest &manifest)
{
    // Two runs that took the same pages give equal lists: one line per page, followed by one
    // indented line per shot, in the manifest's order. shardsAndMerge uses this to hold a merged
    // manifest against that of a whole run.
    QStringList lines;
    for (const rv::ManifestPage &page : manifest.pages) {
        // The number goes in first and the four strings together in one last call. A
        // multi-argument arg() does not look for placeholders in what it has just put in, so a
        // percent escape in an address stays as it is.
        lines << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(page.position)
                     .arg(page.address, page.name, page.status, page.error);
        for (const rv::ManifestShot &shot : page.shots)
            lines << QStringLiteral("  %1 %2 %3x%4 %5")
                         .arg(shot.size, shot.file)
                         .arg(shot.width)
                         .arg(shot.height)
                         .arg(shot.status);
    }
    return lines;
}

// Every file below a folder, relative to it, sorted.
QStringList treeOf(const QString &folder)
{
    QStringList files;
    // Only files are listed, so an empty folder leaves no trace here, and a folder that does not
    // exist gives an empty list as well. A test that means "the folder was not made" therefore
    // asks QFileInfo::exists instead.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order; without the sort two equal trees could compare as different.
    files.sort();
    return files;
}

// Both sizes come out as 640 by 480 pixels: the second is 320 by 240 at a scale of 2. That is why
// checkPictures can expect one picture size for all shots, while the file names still differ by
// the size as it was written.
const QStringList kSizes{QStringLiteral("640x480"), QStringLiteral("320x240@2")};

// A pool's access token, as the query of a --browser-url carries it.
const QString kToken = QStringLiteral("pool-token-7f3a");

// A frame's head as a server sends it: a final text frame of `length` bytes, without a mask.
QByteArray textFrameHead(quint64 length)
{
    // The first byte marks a final text frame; the second has no mask bit and the length code 127,
    // which says that eight bytes of length follow, highest byte first. For 300 MiB, 314572800,
    // those bytes are 00 00 00 00 12 c0 00 00, so the head is 10 bytes long.
    QByteArray head("\x81\x7f", 2);
    for (int shift = 56; shift >= 0; shift -= 8)
        head += char((length >> shift) & 0xff);
    return head;
}

} // namespace

// Whole sites in one run of the capture tool: lists, sitemaps, failing pages, shards and their
// merge, and browsers reached over their DevTools port as on other machines.
class TstSite : public QObject
{
    Q_OBJECT

    QTemporaryDir m_site;
    // Null until initTestCase has run, and page() and urlsFile() use it without asking. Declared
    // after m_site so that it is destroyed first: the server is gone before the folder it serves
    // is removed.
    std::unique_ptr<HttpFolder> m_server;

    // The address holds the server's port, which can change from run to run. Tests therefore build
    // both the input and the expected manifest entries with this function instead of writing
    // addresses out.
    QString page(int i) const { return m_server->url(QStringLiteral("page-%1.html").arg(i)); }
    QString urlsFile(const QString &folder, int count, const QByteArray &extra = {}) const
    {
        // The comment and the blank line put every list made here through the tool's skipping of
        // such lines. They must not count as entries: page 0 is still expected at position 0.
        QByteArray text = "# the site\n\n";
        for (int i = 0; i < count; ++i)
            text += page(i).toUtf8() + '\n';
        // Added as it is after the last address, so it has to bring its own line ends.
        text += extra;
        const QString path = QDir(folder).filePath(QStringLiteral("urls.txt"));
        // The name is fixed, so a second call for the same folder replaces the first list.
        writeText(path, text);
        return path;
    }
    // Every picture of a run is there, of its size, and shows its own page.
    void checkPictures(const QString &out, const rv::Manifest &manifest, int count)
    {
        // Checked before the loop, since at(i) below needs that many entries. As in the other
        // helpers, a failure leaves only this function and the calling test goes on.
        QCOMPARE(manifest.pages.size(), count);
        for (int i = 0; i < count; ++i) {
            const rv::ManifestPage &entry = manifest.pages.at(i);
            QCOMPARE(entry.address, page(i));
            QCOMPARE(entry.position, i);
            QCOMPARE(entry.status, QStringLiteral("ok"));
            QCOMPARE(entry.shots.size(), kSizes.size());
            for (const rv::ManifestShot &shot : entry.shots) {
                QCOMPARE(shot.file, entry.name + QLatin1Char('/') + shot.size + QStringLiteral(".jpg"));
                const QImage image = decodeJpeg(QDir(out).filePath(shot.file));
                QCOMPARE(image.size(), QSize(640, 480));
                QCOMPARE(QSize(shot.width, shot.height), image.size());
                // The point lies well below the line of text at the top of the page, on plain
                // background. At a scale of 2 it is the CSS point (160, 200), which is background
                // too. JPEG does not keep colours exactly, so the colour is compared as near, not
                // equal.
                QVERIFY2(nearColour(image.pixel(320, 400), pageColour(i)), qPrintable(shot.file));
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.isValid());
        // Pages 0 to 6, and 7 is the largest count a test passes to urlsFile; a test that wants
        // more has to raise this number and mind the range of pageColour. Later tests add sitemaps
        // and special pages to the same folder while the server is running.
        writePages(m_site.path(), 7);
        m_server = std::make_unique<HttpFolder>(m_site.path());
    }

    // A list with comments, blank lines and a repeated address: every page once, in order, in a
    // folder of its own, each with the manifest's account.
    void wholeList()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        // The file names six addresses, page 1 twice. The repeat must vanish without moving the
        // others: five entries, page 1 at position 1, and a total of 5.
        const QString list = urlsFile(work.path(), 5, page(1).toUtf8() + "\n");
        // With three jobs pages may finish in another order than they were listed. checkPictures
        // still expects entry i to be page i, so the manifest has to follow the list, not the
        // order of completion.
        const ToolRun run = runTool(QStringList{QStringLiteral("--urls"), list, QStringLiteral("--jobs"),
                                                QStringLiteral("3"), QStringLiteral("--out"), out} +
                                        kSizes,
                                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        checkPictures(out, manifest, 5);
        QCOMPARE(manifest.total, 5);
        QCOMPARE(manifest.sizes, kSizes);
        // 0 stands for a run that is no shard; a merged manifest has to say the same.
        QCOMPARE(manifest.shardCount, 0);
        QVERIFY(!manifest.browserName.isEmpty() && !manifest.browserVersion.isEmpty());
        QCOMPARE(manifest.pages.front().name,
                 QStringLiteral("127.0.0.1_%1_page-0.html").arg(m_server->port()));
        QCOMPARE(manifest.pages.front().browser, QStringLiteral("local"));
        // Standard output: the written paths and nothing else; a progress line per page.
        QStringList expected;
        for (const rv::ManifestPage &entry : manifest.pages) {
            for (const rv::ManifestShot &shot : entry.shots)
                expected << QDir(out).filePath(shot.file);
        }
        // The order of the printed paths is left open, as the jobs run side by side. Comparing the
        // whole sorted lists still catches a missing path, a repeated one, or any other line on
        // standard output.
        QStringList printed = run.outLines();
        printed.sort();
        expected.sort();
        QCOMPARE(printed, expected);
        // Only the total and the address are matched. The number before the slash is left out
        // because it depends on which page finishes when.
        for (int i = 0; i < 5; ++i)
            QVERIFY2(run.errText().contains(QStringLiteral("/5] %1: ").arg(page(i))),
                     qPrintable(run.errText()));
        // Five pages of two pictures each and manifest.json, 11 files in all, so no temporary file
        // may be left behind.
        QCOMPARE(treeOf(out).size(), 5 * kSizes.size() + 1);
    }

    // The same from a sitemap index on the web and from standard input.
    void sitemapsAndStandardInput()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QByteArray urlset = "<?xml version=\"1.0\"?><urlset "
                                  "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
        // Page 2 stands before page 0 here, and page 1 comes from the second sitemap. The expected
        // order 2, 0, 1 would not come out of a tool that sorted the addresses or put the second
        // sitemap before the first.
        writeText(m_site.filePath(QStringLiteral("a.xml")), urlset + "<url><loc>" + page(2).toUtf8() +
                                                                "</loc></url><url><loc>" + page(0).toUtf8() +
                                                                "</loc></url></urlset>");
        writeText(m_site.filePath(QStringLiteral("b.xml")),
                  urlset + "<url><loc>" + page(1).toUtf8() + "</loc></url></urlset>");
        writeText(m_site.filePath(QStringLiteral("index.xml")),
                  "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><sitemap><loc>" +
                      m_server->url(QStringLiteral("a.xml")).toUtf8() + "</loc></sitemap><sitemap><loc>" +
                      m_server->url(QStringLiteral("b.xml")).toUtf8() + "</loc></sitemap></sitemapindex>");
        const QString out = work.filePath(QStringLiteral("out"));
        ToolRun run = runTool({QStringLiteral("--sitemap"), m_server->url(QStringLiteral("index.xml")),
                               QStringLiteral("--out"), out, QStringLiteral("640x480")},
                              work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.pages.size(), 3);
        QCOMPARE(manifest.pages.at(0).address, page(2));
        QCOMPARE(manifest.pages.at(1).address, page(0));
        QCOMPARE(manifest.pages.at(2).address, page(1));

        // A sitemap on the web may not name files of this machine.
        writeText(m_site.filePath(QStringLiteral("local.xml")),
                  urlset + "<url><loc>file:///etc/hostname</loc></url></urlset>");
        const QString out2 = work.filePath(QStringLiteral("out2"));
        run = runTool({QStringLiteral("--sitemap"), m_server->url(QStringLiteral("local.xml")),
                       QStringLiteral("--out"), out2, QStringLiteral("640x480")},
                      work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 2 && run.errText().contains(QStringLiteral("file:///etc/hostname")),
                 qPrintable(errorLines(run)));
        // The refusal has to come before the output folder is made. The run from standard input
        // below uses the same folder and relies on finding nothing there.
        QVERIFY(!QFileInfo::exists(out2));

        // Started by hand rather than with runTool, because the list has to be written to the
        // tool's standard input while it runs.
        QProcess tool;
        startTool(tool,
                  {QStringLiteral("--urls"), QStringLiteral("-"), QStringLiteral("--out"), out2,
                   QStringLiteral("640x480")},
                  work.path());
        // The addresses end in CR LF, the comment in a plain LF. A carriage return left on an
        // address would show in the comparison with page(4) below.
        tool.write("# from a pipe\n" + page(3).toUtf8() + "\r\n" + page(4).toUtf8() + "\r\n");
        // Closing the channel gives the tool its end of input; without it a reader of the whole
        // list would go on waiting for more lines.
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(120000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        manifest = readManifest(out2);
        QCOMPARE(manifest.pages.size(), 2);
        QCOMPARE(manifest.pages.at(1).address, page(4));
        QCOMPARE(decodeJpeg(QDir(out2).filePath(manifest.pages.at(1).shots.front().file)).size(),
                 QSize(640, 480));
    }

    // Gzipped sitemaps (the protocol's .xml.gz) from a file and from the web, told by their bytes:
    // under a name ending in .gz, and served as application/gzip under another.
    void packedSitemaps()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QByteArray urlset = "<?xml version=\"1.0\"?><urlset "
                                  "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
        // Builds a gzipped sitemap of the given pages in the given order. The tests pass
        // descending or single numbers, so that the order in the manifest shows that it came from
        // the file.
        auto packed = [&](std::initializer_list<int> pages) {
            QByteArray xml = urlset;
            for (int i : pages)
                xml += "<url><loc>" + page(i).toUtf8() + "</loc></url>";
            return gzipped(xml + "</urlset>");
        };
        const QString file = work.filePath(QStringLiteral("sitemap.xml.gz"));
        writeText(file, packed({3, 1}));
        const QString out = work.filePath(QStringLiteral("out"));
        ToolRun run = runTool(
            {QStringLiteral("--sitemap"), file, QStringLiteral("--out"), out, QStringLiteral("640x480")},
            work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.pages.size(), 2);
        QCOMPARE(manifest.pages.at(0).address, page(3));
        QCOMPARE(manifest.pages.at(1).address, page(1));

        writeText(m_site.filePath(QStringLiteral("first.xml.gz")), packed({2}));
        writeText(m_site.filePath(QStringLiteral("second-sitemap")), packed({0}));
        // The name has no suffix, so the type has to come from the first bytes. If the MIME
        // database of the machine saw something else in them, the run below would no longer cover
        // a sitemap served as application/gzip, and this check says so first.
        QCOMPARE(QMimeDatabase().mimeTypeForFile(m_site.filePath(QStringLiteral("second-sitemap"))).name(),
                 QStringLiteral("application/gzip")); // what the server says it is
        // The index is packed as well, so unpacking has to work at both levels: for the index
        // itself and then for each sitemap it names.
        writeText(
            m_site.filePath(QStringLiteral("packed-index.xml.gz")),
            gzipped("<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><sitemap><loc>" +
                    m_server->url(QStringLiteral("first.xml.gz")).toUtf8() +
                    "</loc></sitemap><sitemap><loc>" +
                    m_server->url(QStringLiteral("second-sitemap")).toUtf8() +
                    "</loc></sitemap></sitemapindex>"));
        const QString out2 = work.filePath(QStringLiteral("out2"));
        run = runTool({QStringLiteral("--sitemap"), m_server->url(QStringLiteral("packed-index.xml.gz")),
                       QStringLiteral("--out"), out2, QStringLiteral("640x480")},
                      work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        manifest = readManifest(out2);
        QCOMPARE(manifest.pages.size(), 2);
        QCOMPARE(manifest.pages.at(0).address, page(2));
        QCOMPARE(manifest.pages.at(1).address, page(0));
        QVERIFY(nearColour(
            decodeJpeg(QDir(out2).filePath(manifest.pages.at(1).shots.front().file)).pixel(320, 400),
            pageColour(0)));
    }

    // Indexes that name each other on the web: the loop is named, not a list without addresses.
    void sitemapIndexLoop()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        auto index = [this](const QString &names) {
            return "<sitemapindex><sitemap><loc>" + m_server->url(names).toUtf8() +
                   "</loc></sitemap></sitemapindex>";
        };
        // Neither file holds a page address, so the run has two messages it could give: the loop,
        // or a list without addresses. The checks below ask for the first and rule out the second.
        writeText(m_site.filePath(QStringLiteral("loop-a.xml")), index(QStringLiteral("loop-b.xml")));
        writeText(m_site.filePath(QStringLiteral("loop-b.xml")), index(QStringLiteral("loop-a.xml")));
        const QString out = work.filePath(QStringLiteral("out"));
        const ToolRun run = runTool({QStringLiteral("--sitemap"), m_server->url(QStringLiteral("loop-a.xml")),
                                     QStringLiteral("--out"), out, QStringLiteral("640x480")},
                                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 2, qPrintable(errorLines(run)));
        const QString a = m_server->url(QStringLiteral("loop-a.xml")),
                      b = m_server->url(QStringLiteral("loop-b.xml"));
        // The chain starts at the sitemap given on the command line and ends with the address that
        // closes the loop. The first placeholder is used twice, so the same address has to appear
        // at both ends.
        QVERIFY2(run.errText().contains(QStringLiteral("по кругу: \"%1\" -> \"%2\" -> \"%1\"").arg(a, b)),
                 qPrintable(run.errText()));
        QVERIFY(!run.errText().contains(QStringLiteral("нет ни одного адреса")));
        QVERIFY(!QFileInfo::exists(out));
    }

    // A user name and password in an address are used to load it (the site asks for them) and
    // written or shown nowhere: not in the manifest, the report, the lines, the written paths.
    void credentialsStayOut()
    {
        // A second server on the same folder, so that the one the other tests share stays open to
        // everybody. The address without the login, locked.url(), is what the manifest is expected
        // to show.
        HttpFolder locked(m_site.path());
        locked.requireLogin("user:s3cret");
        auto withLogin = [&locked](const QString &path) {
            return locked.url(path).replace(QStringLiteral("http://"), QStringLiteral("http://user:s3cret@"));
        };
        QTcpServer closed; // a port nobody listens on any more: a load that fails, with its line
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port is read while the server still listens, because serverPort() gives 0 once it is
        // closed.
        const QString nothing = QStringLiteral("http://127.0.0.1:%1/nothing").arg(closed.serverPort());
        const QString refused =
            QString(nothing).replace(QStringLiteral("http://"), QStringLiteral("http://user:s3cret@"));
        closed.close();
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString list = work.filePath(QStringLiteral("urls.txt"));
        // Two addresses of one page folder name: their folders are told apart by a hash, which is
        // made from the address as shown too.
        const QStringList twins = {withLogin(QStringLiteral("page-4.html?a")),
                                   withLogin(QStringLiteral("page-4.html?b"))};
        // The order matters to the checks below: the page that loads is entry 0, the refused
        // address entry 1, and the twins are entries 2 and 3, which is what mid(2) picks out.
        writeText(list,
                  (withLogin(QStringLiteral("page-4.html")) + '\n' + refused + '\n' + twins.join('\n') + '\n')
                      .toUtf8());
        const QString site = work.filePath(QStringLiteral("site")),
                      one = work.filePath(QStringLiteral("one"));
        // Two ways in: a list, and an address on the command line. Each run also holds something
        // that fails, the refused address in the first and the size 0x0 in the second, so both end
        // with 4 and the messages about failures are searched for the password too.
        const ToolRun runs[] = {
            runTool({QStringLiteral("--urls"), list, QStringLiteral("--report"), QStringLiteral("--out"),
                     site, QStringLiteral("640x480")},
                    work.path()),
            runTool({QStringLiteral("--report"), QStringLiteral("--out"), one,
                     withLogin(QStringLiteral("page-4.html")), QStringLiteral("640x480"),
                     QStringLiteral("0x0")},
                    work.path()),
        };
        for (const ToolRun &run : runs) {
            QVERIFY(run.finished);
            QVERIFY2(run.exitCode == 4, qPrintable(errorLines(run)));
            QVERIFY2(!run.err.contains("s3cret") && !run.out.contains("s3cret"), qPrintable(errorLines(run)));
        }
        // The failing address is named without its login. The comparison with the plain form
        // matters, as a message that left the address out altogether would also be free of the
        // password.
        QVERIFY2(runs[0].errText().contains(QStringLiteral("Страница не снята: ") + nothing),
                 qPrintable(runs[0].errText()));
        for (const QString &folder : {site, one}) {
            for (const QString &file : {QStringLiteral("manifest.json"), QStringLiteral("report.html")})
                QVERIFY2(!fileBytes(QDir(folder).filePath(file)).contains("s3cret"), qPrintable(file));
            const rv::Manifest manifest = readManifest(folder);
            QCOMPARE(manifest.pages.front().address, locked.url(QStringLiteral("page-4.html")));
            // Only the run from the list has the twins; the other one has a single page and no
            // names to tell apart.
            if (folder == site) {
                QStringList shown, names;
                for (const rv::ManifestPage &page : manifest.pages) {
                    shown << page.address;
                    names << page.name;
                }
                QCOMPARE(shown.mid(2), QStringList({locked.url(QStringLiteral("page-4.html?a")),
                                                    locked.url(QStringLiteral("page-4.html?b"))}));
                // Names computed from the shown addresses must equal those in the manifest. If the
                // hash that separates the twins were made from the address with its login, their
                // names would differ here, and the folder names would depend on the password.
                QCOMPARE(names, rv::pageNames(shown));
            }
            // Taken behind the login: the page itself, not the server's refusal.
            const QImage image = decodeJpeg(QDir(folder).filePath(manifest.pages.front().shots.front().file));
            QVERIFY2(nearColour(image.pixel(320, 400), pageColour(4)), qPrintable(folder));
        }
    }

    // A page that does not load or stops answering costs only its own files: the run goes on and
    // ends with exit 4 naming it.
    void failingPages()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // The endless loop starts 50 ms after the load event, so the page loads as usual and only
        // then stops answering. This covers a different failure from the refused connection, which
        // never gets as far as a page.
        writeText(m_site.filePath(QStringLiteral("loops.html")),
                  "<!doctype html><body><script>addEventListener('load',function(){setTimeout(function(){"
                  "for(;;){}},50)})</script></body>");
        // A port nobody listens on any more.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // Taken before close(), after which the server no longer knows its port.
        const QString refused = QStringLiteral("http://127.0.0.1:%1/nothing-here").arg(closed.serverPort());
        closed.close();
        const QString loops = m_server->url(QStringLiteral("loops.html"));
        const QString out = work.filePath(QStringLiteral("out"));
        const QString list = work.filePath(QStringLiteral("urls.txt"));
        // The two failing pages stand at positions 1 and 2, between good ones, so the run has to
        // get through both before it reaches pages 1 and 2 of the site at positions 3 and 4.
        writeText(
            list,
            (page(0) + '\n' + refused + '\n' + loops + '\n' + page(1) + '\n' + page(2) + '\n').toUtf8());
        // One job, so no second job can take the pages behind the stuck one: the job that met it
        // has to recover and go on.
        const ToolRun run = runTool(QStringList{QStringLiteral("--urls"), list, QStringLiteral("--jobs"),
                                                QStringLiteral("1"), QStringLiteral("--out"), out} +
                                        kSizes,
                                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 4, qPrintable(errorLines(run)));
        for (const QString &failed : {refused, loops})
            QVERIFY2(run.errText().contains(QStringLiteral("Страница не снята: ") + failed),
                     qPrintable(run.errText()));
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.pages.size(), 5);
        QCOMPARE(manifest.pages.at(1).status, QStringLiteral("failed"));
        // The reason is the browser's own network error. For the page that hangs, the check below
        // asks only that some reason is given.
        QVERIFY(manifest.pages.at(1).error.contains(QStringLiteral("ERR_CONNECTION_REFUSED")));
        QCOMPARE(manifest.pages.at(2).status, QStringLiteral("failed"));
        QVERIFY(!manifest.pages.at(2).error.isEmpty());
        for (const rv::ManifestShot &shot : manifest.pages.at(1).shots)
            QCOMPARE(shot.status, QStringLiteral("failed"));
        // The pages after the stuck one are whole.
        for (int i : {0, 3, 4}) {
            QCOMPARE(manifest.pages.at(i).status, QStringLiteral("ok"));
            for (const rv::ManifestShot &shot : manifest.pages.at(i).shots)
                QCOMPARE(decodeJpeg(QDir(out).filePath(shot.file)).size(), QSize(640, 480));
        }
    }

    // A page that reads its size only while loading looks the same whichever page the browser's
    // page showed before it: every page loads at the first size.
    void pagesLoadAtTheFirstSize()
    {
        // The script runs once, while the page is being parsed, and nothing repaints on a later
        // resize. The background therefore records the width at load: green for 640, red for any
        // other.
        writeText(m_site.filePath(QStringLiteral("loadsize.html")),
                  "<!doctype html><body style=\"margin:0\"><script>document.body.style.background = "
                  "innerWidth == 640 ? 'rgb(0,160,0)' : 'rgb(200,0,0)'</script></body>");
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const QString list = work.filePath(QStringLiteral("urls.txt"));
        QByteArray text;
        // The query makes three different addresses of one file; the same address three times
        // would be taken as one page.
        for (int i = 0; i < 3; ++i)
            text += m_server->url(QStringLiteral("loadsize.html?%1").arg(i)).toUtf8() + '\n';
        writeText(list, text);
        // With one job the pages follow each other, and 1024x768 is the last size given. If the
        // next page loaded while that size was still set, it would turn red in both of its
        // pictures, as the colour stays when the size changes.
        const ToolRun run =
            runTool({QStringLiteral("--urls"), list, QStringLiteral("--jobs"), QStringLiteral("1"),
                     QStringLiteral("--out"), out, QStringLiteral("640x480"), QStringLiteral("1024x768")},
                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.pages.size(), 3);
        for (const rv::ManifestPage &entry : manifest.pages) {
            for (const rv::ManifestShot &shot : entry.shots) {
                const QImage image = decodeJpeg(QDir(out).filePath(shot.file));
                QVERIFY2(nearColour(image.pixel(10, 10), QColor(0, 160, 0)), qPrintable(shot.file));
            }
        }
    }

    // Three shards of a list and their merge give the whole run's files and manifest entries; a
    // merge of folders that overlap is refused before anything is written.
    void shardsAndMerge()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // All seven pages, a number that three shards cannot share evenly: the shards hold 3, 2
        // and 2 pages.
        const QString list = urlsFile(work.path(), 7);
        const QString whole = work.filePath(QStringLiteral("whole"));
        ToolRun run =
            runTool(QStringList{QStringLiteral("--urls"), list, QStringLiteral("--out"), whole} + kSizes,
                    work.path());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(errorLines(run)));
        QStringList shards;
        // Shards are counted from 1 in the option and in the manifest. The total of each part
        // stays 7, the length of the whole list, not the number of pages the shard took.
        for (int i = 1; i <= 3; ++i) {
            shards << work.filePath(QStringLiteral("shard-%1").arg(i));
            run = runTool(QStringList{QStringLiteral("--urls"), list, QStringLiteral("--shard"),
                                      QStringLiteral("%1/3").arg(i), QStringLiteral("--out"), shards.last()} +
                              kSizes,
                          work.path());
            QVERIFY2(run.finished && run.exitCode == 0, qPrintable(errorLines(run)));
            const rv::Manifest part = readManifest(shards.last());
            QCOMPARE(part.shardIndex, i);
            QCOMPARE(part.shardCount, 3);
            QCOMPARE(part.total, 7);
        }
        QCOMPARE(readManifest(shards.at(0)).pages.size(), 3); // positions 0, 3, 6
        const QString merged = work.filePath(QStringLiteral("merged"));
        run = runTool(QStringList{QStringLiteral("--merge"), QStringLiteral("--out"), merged} + shards,
                      work.path());
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(errorLines(run)));
        // The same relative paths, nothing missing and nothing extra. Equal trees say nothing of
        // the content, so the entries are compared next and the pictures are decoded by
        // checkPictures.
        QCOMPARE(treeOf(merged), treeOf(whole));
        const rv::Manifest all = readManifest(merged);
        QCOMPARE(described(all), described(readManifest(whole)));
        QCOMPARE(all.shardCount, 0);
        checkPictures(merged, all, 7);
        // The merge prints its paths like a run does: 7 pages of 2 sizes, 14 lines.
        QCOMPARE(run.outLines().size(), 7 * kSizes.size());

        // The first shard and the whole run both hold page 0. The message has to name that page,
        // and the output folder must not have been made.
        const QString refused = work.filePath(QStringLiteral("refused"));
        run = runTool({QStringLiteral("--merge"), QStringLiteral("--out"), refused, shards.at(0), whole},
                      work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 2 && run.errText().contains(page(0)), qPrintable(errorLines(run)));
        QVERIFY(!QFileInfo::exists(refused));
    }

    // Browsers reached over their DevTools port, one by its WebSocket endpoint and one by its
    // HTTP end: the pages are spread over both, and the pictures are those of our own browser.
    void remoteBrowsers()
    {
        PortBrowser first, second;
        QString error;
        QVERIFY2(first.start(&error), qPrintable(error));
        QVERIFY2(second.start(&error), qPrintable(error));
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const QString list = urlsFile(work.path(), 6);
        const ToolRun run = runTool(QStringList{QStringLiteral("--urls"), list, QStringLiteral("--jobs"),
                                                QStringLiteral("1"), QStringLiteral("--browser-url"),
                                                first.wsEndpoint(), QStringLiteral("--browser-url"),
                                                second.httpEndpoint(), QStringLiteral("--out"), out} +
                                        kSizes,
                                    work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        checkPictures(out, manifest, 6);
        QSet<QString> used;
        // The browser of an entry is the address as it was given on the command line, so one shows
        // as a WebSocket address and the other as an HTTP one. Both have to appear among the six
        // pages, which shows that neither was left idle.
        for (const rv::ManifestPage &entry : manifest.pages)
            used.insert(entry.browser);
        // The parentheses are for the macro: without them the comma inside the braces would split
        // QCOMPARE's arguments.
        QCOMPARE(used, (QSet<QString>{first.wsEndpoint(), second.httpEndpoint()}));

        // A local file cannot be read there: refused before anything is loaded.
        const ToolRun local =
            runTool({QStringLiteral("--browser-url"), first.wsEndpoint(), QStringLiteral("--out"), out,
                     m_site.filePath(QStringLiteral("page-0.html")), QStringLiteral("640x480")},
                    work.path());
        QVERIFY(local.finished);
        QVERIFY2(local.exitCode == 2 &&
                     local.errText().contains(m_site.filePath(QStringLiteral("page-0.html"))),
                 qPrintable(errorLines(local)));
    }

    // A remote browser that goes away mid-run hands its unfinished pages to the other one; when
    // none is left, what remains fails with the reason, without waiting for any time-out.
    void remoteBrowserLost_data()
    {
        QTest::addColumn<int>("browsers");
        QTest::addColumn<bool>("frozen"); // else killed
        QTest::newRow("another one takes over") << 2 << false;
        QTest::newRow("another one takes over from a frozen one") << 2 << true;
        QTest::newRow("none left") << 1 << false;
    }
    void remoteBrowserLost()
    {
        QFETCH(int, browsers);
        QFETCH(bool, frozen);
        // The first browser is the one that gets lost and the last the one that remains; with a
        // single browser they are the same, and nothing is left to take over.
        std::vector<std::unique_ptr<PortBrowser>> pool;
        QStringList args{QStringLiteral("--jobs"), QStringLiteral("1")};
        for (int i = 0; i < browsers; ++i) {
            pool.push_back(std::make_unique<PortBrowser>());
            QString error;
            QVERIFY2(pool.back()->start(&error), qPrintable(error));
            args << QStringLiteral("--browser-url") << pool.back()->wsEndpoint();
        }
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        // Seven pages of three sizes with one job per run of the tool: when the first progress
        // line appears, there has to be work left for the loss of a browser to disturb.
        args << QStringLiteral("--urls") << urlsFile(work.path(), 7) << QStringLiteral("--out") << out
             << QStringLiteral("640x480") << QStringLiteral("1024x768") << QStringLiteral("1280x720");
        QProcess tool;
        startTool(tool, args, work.path());
        // The first browser goes once the first page is done.
        QByteArray err;
        QElapsedTimer timer;
        timer.start();
        // Output arrives in pieces, so it is collected and searched as a whole: the mark may be
        // split between two reads. The loop also ends when the tool exits or after two minutes,
        // and the check after it then fails with what was printed so far.
        while (!err.contains("/7] ") && timer.elapsed() < 120000 && tool.state() != QProcess::NotRunning) {
            tool.waitForReadyRead(100);
            err += tool.readAllStandardError();
        }
        QVERIFY2(err.contains("/7] "), err.constData());
        if (frozen)
            pool.front()->freeze();
        else
            pool.front()->kill();
        QVERIFY(tool.waitForFinished(120000));
        err += tool.readAllStandardError();
        const QString text = QString::fromUtf8(err);
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.pages.size(), 7);
        if (browsers == 2) {
            // The loss of a browser is no failure of the run while another one can take its pages:
            // exit 0, every page whole, and only a message that a page will be taken in another
            // browser.
            QVERIFY2(tool.exitCode() == 0, qPrintable(text.right(1500)));
            QVERIFY2(text.contains(QStringLiteral("будет снята в другом браузере")), qPrintable(text));
            for (const rv::ManifestPage &entry : manifest.pages)
                QCOMPARE(entry.status, QStringLiteral("ok"));
            // The last page can only come from the browser that is still there.
            QCOMPARE(manifest.pages.back().browser, pool.back()->wsEndpoint());
        } else {
            QVERIFY2(tool.exitCode() == 4, qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Связь с браузером")), qPrintable(text));
            // The first page was done before the browser was lost and keeps its result; the last
            // one could not be taken any more. The pages between are not checked, as how far the
            // run got depends on timing.
            QCOMPARE(manifest.pages.front().status, QStringLiteral("ok"));
            QCOMPARE(manifest.pages.back().status, QStringLiteral("failed"));
        }
    }

    // Through a tunnel or a proxy everything, the token included, goes the way given, and the
    // pictures are whole. A proxy that passes requests on with the browser's own Host gets an
    // answer that names the browser's own port, not the proxy's: only the path of it is taken.
    void remoteBrowserThroughTunnel_data()
    {
        QTest::addColumn<bool>("targetsHost");
        QTest::newRow("a tunnel") << false;
        QTest::newRow("a proxy that gives the browser its own Host") << true;
    }
    void remoteBrowserThroughTunnel()
    {
        QFETCH(bool, targetsHost);
        PortBrowser browser;
        QString error;
        QVERIFY2(browser.start(&error), qPrintable(error));
        // The tool is only told the tunnel's port. The browser's own port may still turn up in its
        // answer when the proxy passes on the browser's own Host, and using it would go past the
        // tunnel, so its request lines would lack the WebSocket one.
        Tunnel tunnel(quint16(browser.port()), targetsHost);
        QVERIFY(tunnel.isListening());
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(tunnel.port());
        const ToolRun run = runToolServing(
            QStringList{QStringLiteral("--urls"), urlsFile(work.path(), 2), QStringLiteral("--jobs"),
                        QStringLiteral("1"), QStringLiteral("--browser-url"),
                        address + QStringLiteral("?token=") + kToken, QStringLiteral("--out"), out} +
                kSizes,
            work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        checkPictures(out, manifest, 2);
        // The manifest names the address without its query, which is where the token is.
        for (const rv::ManifestPage &entry : manifest.pages)
            QCOMPARE(entry.browser, address);
        const QByteArray token = kToken.toUtf8();
        // The token has to go along twice: with the request for the version, and with the
        // WebSocket request that follows from its answer.
        QVERIFY2(tunnel.requestLines.contains("GET /json/version?token=" + token + " HTTP/1.1"),
                 tunnel.requestLines.join('\n').constData());
        QVERIFY2(std::any_of(tunnel.requestLines.cbegin(), tunnel.requestLines.cend(),
                             [&token](const QByteArray &line) {
                                 // The path ends in an id that the browser chooses, so only its
                                 // start and the query behind it can be compared.
                                 return line.startsWith("GET /devtools/browser/") &&
                                        line.endsWith("?token=" + token + " HTTP/1.1");
                             }),
                 tunnel.requestLines.join('\n').constData());
        QFile written(QDir(out).filePath(QStringLiteral("manifest.json")));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(!written.readAll().contains(token));
        QVERIFY(!run.err.contains(token) && !run.out.contains(token));
    }

    // An HTTP end that names another endpoint (another port, another host, another scheme, a
    // query of its own) does not send the tool there: it goes to the host and port given, with
    // the query given, and the other endpoint hears nothing, the token least of all.
    void remoteEndpointStaysGiven_data()
    {
        QTest::addColumn<QString>("named"); // OTHER: the other endpoint's host and port
        QTest::addColumn<QString>("otherHost");
        QTest::newRow("another port") << "ws://OTHER/devtools/browser/abc"
                                      << "127.0.0.1";
        QTest::newRow("another host") << "ws://OTHER/devtools/browser/abc"
                                      << "127.0.0.2";
        QTest::newRow("another scheme and a query of its own")
            << "wss://OTHER/devtools/browser/abc?token=theirs"
            << "127.0.0.1";
    }
    void remoteEndpointStaysGiven()
    {
        QFETCH(QString, named);
        QFETCH(QString, otherHost);
        FakeEndpoint given, other{QHostAddress(otherHost)};
        QVERIFY(given.isListening() && other.isListening());
        named.replace(QStringLiteral("OTHER"), QStringLiteral("%1:%2").arg(otherHost).arg(other.port()));
        given.version = [named](QTcpSocket *socket) {
            FakeEndpoint::answerVersion(socket, FakeEndpoint::versionNaming(named));
        };
        given.closeAtOnce = true;
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(given.port());
        const ToolRun run =
            runToolServing({QStringLiteral("--browser-url"), address + QStringLiteral("?token=") + kToken,
                            QStringLiteral("--out"), work.filePath(QStringLiteral("out")), page(0),
                            QStringLiteral("640x480")},
                           work.path());
        QVERIFY(run.finished);
        // No browser stands behind the given endpoint, so the run is expected to end with 3. What
        // counts is where the tool went before that, and that its message names the address as
        // given.
        QVERIFY2(run.exitCode == 3 && run.errText().contains(address), qPrintable(errorLines(run)));
        QCOMPARE(other.connections, 0);
        // Exactly one WebSocket request: the path from the answer, the query from the command
        // line. In the third case the answer brings a query of its own, which must be dropped and
        // not added.
        QCOMPARE(given.webSocketTargets,
                 QStringList{QStringLiteral("/devtools/browser/abc?token=") + kToken});
        QVERIFY(!run.errText().contains(kToken));
    }

    // A message over the bound later in the run, a picture too large, costs that browser's
    // connection, and the page fails with that reason, not as a browser that went away.
    void remoteMessageOverBoundMidRun()
    {
        // Every fourth byte is the alpha value and stays 255, the others are random. Noise hardly
        // compresses, which makes a large picture out of a small page.
        writeText(
            m_site.filePath(QStringLiteral("noise.html")),
            "<!doctype html><body style=\"margin:0\"><canvas id=c width=640 height=480></canvas><script>"
            "var x = c.getContext('2d'), d = x.createImageData(640, 480);"
            "for (var i = 0; i < d.data.length; ++i) d.data[i] = (i % 4 == 3) ? 255 : Math.random() * 256;"
            "x.putImageData(d, 0, 0);</script></body>");
        PortBrowser browser;
        QString error;
        QVERIFY2(browser.start(&error), qPrintable(error));
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const QString list = work.filePath(QStringLiteral("urls.txt"));
        writeText(list, m_server->url(QStringLiteral("noise.html")).toUtf8() + '\n');
        // Every message of the set-up and the load fits in 128 KiB; the picture of noise does not.
        QProcessEnvironment env;
        // The bound is set through the environment of this one process, so the other tests keep
        // the real one. 128 * 1024 is the 131072 that the message below names in bytes.
        env.insert(QStringLiteral("RESOLVISTA_TEST_MAX_MESSAGE"), QString::number(128 * 1024));
        const ToolRun run =
            runToolServing({QStringLiteral("--urls"), list, QStringLiteral("--browser-url"),
                            browser.wsEndpoint(), QStringLiteral("--out"), out, QStringLiteral("640x480")},
                           work.path(), env);
        QVERIFY(run.finished);
        const QString reason =
            QStringLiteral("Браузер %1 прислал сообщение больше 131072 байт").arg(browser.wsEndpoint());
        // Exit 4, not 3: the browser was reached and the run had begun, so this counts as a page
        // that failed. The same reason has to be in the output and in the manifest's entry.
        QVERIFY2(run.exitCode == 4 && run.errText().contains(reason), qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(manifest.pages.size(), 1);
        QCOMPARE(manifest.pages.front().status, QStringLiteral("failed"));
        QVERIFY2(manifest.pages.front().error.contains(reason), qPrintable(manifest.pages.front().error));
    }

    // What a remote endpoint sends is bounded and has to be the protocol's: an answer over the
    // bound, silence, or what is no browser's ends the run with exit 3 and a message that names the
    // endpoint (never its token) and what was wrong, before any page is loaded. The bounds hold
    // without reading what lies beyond them.
    void remoteAnswersRefused_data()
    {
        // The kind chooses the handler in the test below; the mention is the part of the message
        // that tells this refusal from the others. Kinds that start with "version" are answers of
        // the HTTP end, the rest happen on the WebSocket.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mention");
        QTest::newRow("/json/version that never ends") << "version endless"
                                                       << "больше 1 МБ";
        QTest::newRow("/json/version that says it is 300 MB") << "version huge"
                                                              << "больше 1 МБ";
        QTest::newRow("/json/version that is no JSON") << "version html"
                                                       << "не JSON";
        QTest::newRow("/json/version without the endpoint") << "version empty"
                                                            << "webSocketDebuggerUrl";
        QTest::newRow("a frame over 256 MB") << "frame"
                                             << "больше 256 МБ";
        QTest::newRow("a message over the bound, in small frames") << "message"
                                                                   << "больше 1 МБ";
        QTest::newRow("silent") << "silent"
                                << "не отвечает";
        QTest::newRow("answers that are no JSON") << "text"
                                                  << "не объект JSON";
        QTest::newRow("answers with neither id nor method") << "no id"
                                                            << "ни id, ни method";
        QTest::newRow("binary answers") << "binary"
                                        << "двоичное сообщение";
        QTest::newRow("a browser context without its id") << "no context"
                                                          << "browserContextId";
    }
    void remoteAnswersRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, mention);
        FakeEndpoint fake;
        QVERIFY(fake.isListening());
        // The most a streaming handler offers, 64 MiB. It ends the "endless" answer at some point,
        // and it gives the last check a measure: less than half of it, 32 MiB, may have been sent.
        constexpr qint64 kFiller = qint64(64) << 20;
        QProcessEnvironment env;
        const QByteArray json = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        // One branch for each kind except "silent", which sets no handler: the tool connects and
        // gets no answer to its commands.
        if (kind == QLatin1String("version endless")) {
            fake.version = [&fake, json](QTcpSocket *socket) {
                // No length is announced, so the tool cannot know the size beforehand and has to
                // count what arrives. The string inside the JSON is left open, so the answer never
                // becomes complete either.
                socket->write(json + "Connection: close\r\n\r\n{\"webSocketDebuggerUrl\": \"ws://x/");
                streamFiller(socket, kFiller, &fake.sent);
            };
        } else if (kind == QLatin1String("version huge")) {
            fake.version = [&fake, json](QTcpSocket *socket) {
                // Here the head announces 314572800 bytes, 300 MiB, which alone is over the bound.
                // The handler never offers that much, so waiting for the whole answer would not
                // end well.
                socket->write(json + "Content-Length: 314572800\r\n\r\n{\"pad\": \"");
                streamFiller(socket, kFiller, &fake.sent);
            };
        } else if (kind == QLatin1String("version html")) {
            fake.version = [](QTcpSocket *socket) {
                FakeEndpoint::answerVersion(socket, "<!doctype html><title>Welcome</title>");
            };
        } else if (kind == QLatin1String("version empty")) {
            fake.version = [](QTcpSocket *socket) {
                FakeEndpoint::answerVersion(socket, "{\"Browser\": \"HeadlessChrome/156.0\"}");
            };
        } else if (kind == QLatin1String("frame")) {
            // Written to the raw socket, because QWebSocket makes its own frame heads. The head
            // promises 300 MiB and only 64 KiB follow, so the refusal has to come from the
            // announced length.
            fake.command = [](QWebSocket *, QTcpSocket *raw, const QJsonObject &) {
                if (raw) {
                    raw->write(textFrameHead(quint64(300) << 20));
                    raw->write(QByteArray(64 * 1024, 'x'));
                }
            };
        } else if (kind == QLatin1String("message")) {
            // The real bound takes a message of 256 MB to pass: lowered for this test alone.
            env.insert(QStringLiteral("RESOLVISTA_TEST_MAX_MESSAGE"), QString::number(1 << 20));
            fake.command = [](QWebSocket *socket, QTcpSocket *, const QJsonObject &command) {
                // The padding of 2 MiB goes out in frames of 64 KiB, more than 32 of them, each
                // far below the bound of 1 MiB. Only the sum passes it, so the bound has to be
                // kept over the whole message. The id and the context id are right, which leaves
                // the size as the only thing to refuse.
                socket->setOutgoingFrameSize(64 * 1024);
                const QJsonObject result{{QStringLiteral("browserContextId"), QStringLiteral("ctx")},
                                         {QStringLiteral("pad"), QString(2 << 20, QLatin1Char('x'))}};
                socket->sendTextMessage(QString::fromUtf8(
                    QJsonDocument(QJsonObject{{QStringLiteral("id"), command.value(QStringLiteral("id"))},
                                              {QStringLiteral("result"), result}})
                        .toJson(QJsonDocument::Compact)));
            };
        } else if (kind == QLatin1String("text")) {
            fake.command = [](QWebSocket *socket, QTcpSocket *, const QJsonObject &) {
                socket->sendTextMessage(QStringLiteral("Hello! This is no browser."));
            };
        } else if (kind == QLatin1String("no id")) {
            fake.command = [](QWebSocket *socket, QTcpSocket *, const QJsonObject &) {
                // A valid JSON object, one step further than the case before: it parses, but
                // cannot be matched to a command or taken as an event.
                socket->sendTextMessage(QStringLiteral("{\"result\": {}}"));
            };
        } else if (kind == QLatin1String("binary")) {
            fake.command = [](QWebSocket *socket, QTcpSocket *, const QJsonObject &) {
                // The length is given because the first byte is zero, where a plain C string would
                // end.
                socket->sendBinaryMessage(QByteArray("\x00\x01\x02", 3));
            };
        } else if (kind == QLatin1String("no context")) {
            fake.command = [](QWebSocket *socket, QTcpSocket *, const QJsonObject &command) {
                // The id matches the command, so this passes as its answer; only the context id is
                // absent from the result.
                socket->sendTextMessage(QString::fromUtf8(
                    QJsonDocument(QJsonObject{{QStringLiteral("id"), command.value(QStringLiteral("id"))},
                                              {QStringLiteral("result"), QJsonObject()}})
                        .toJson(QJsonDocument::Compact)));
            };
        }
        // The HTTP end's cases are reached by it, the WebSocket's directly.
        const QString shown = kind.startsWith(QLatin1String("version"))
                                  ? QStringLiteral("http://127.0.0.1:%1").arg(fake.port())
                                  : fake.wsAddress();
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const ToolRun run =
            runToolServing({QStringLiteral("--browser-url"), shown + QStringLiteral("?token=") + kToken,
                            QStringLiteral("--out"), out, page(0), QStringLiteral("640x480")},
                           work.path(), env);
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 3, qPrintable(errorLines(run)));
        const QString text = run.errText();
        // The space after the address is part of the check: the address has to end there, without
        // the query that carries the token.
        QVERIFY2(text.contains(QStringLiteral("Браузер ") + shown + QLatin1Char(' ')) &&
                     text.contains(mention),
                 qPrintable(text));
        // Refused as what it is, not left to fail as the page's load.
        QVERIFY2(!text.contains(page(0)), qPrintable(text));
        // The whole output is searched as well, since the token could show in another line than
        // the one about the browser.
        QVERIFY2(!text.contains(kToken), qPrintable(text));
        QVERIFY(run.out.isEmpty());
        // No file at all, not even a manifest. This does not say whether the folder itself was
        // made.
        QCOMPARE(treeOf(out), QStringList());
        // The system's buffers hold a few megabytes; the rest was never asked for.
        QVERIFY2(fake.sent < kFiller / 2, qPrintable(QString::number(fake.sent)));
    }

    // Bad input: a clear message, exit 2 or 3 before anything is written, and the files of an
    // earlier run untouched.
    void badInput_data()
    {
        QTest::addColumn<QStringList>(
            "args"); // LIST is a list file of the site, FILE a file holding `content`
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("mention");
        QTest::newRow("list of comments only")
            << QStringList{"--urls", "FILE"} << QByteArray("# nothing\n\n") << 2 << "нет ни одного адреса";
        QTest::newRow("missing list")
            << QStringList{"--urls", "no-such-list.txt"} << QByteArray() << 2 << "no-such-list.txt";
        QTest::newRow("sitemap that does not parse")
            << QStringList{"--sitemap", "FILE"} << QByteArray("<urlset><url><loc>x</loc></url>") << 2
            << "FILE";
        QTest::newRow("not a sitemap")
            << QStringList{"--sitemap", "FILE"} << QByteArray("<html></html>") << 2 << "FILE";
        // FILE inside the content becomes the path of the very file it is written to, so the index
        // names itself, and the loop in the message goes from that path straight back to it.
        QTest::newRow("sitemap index that names itself")
            << QStringList{"--sitemap", "FILE"}
            << QByteArray("<sitemapindex><sitemap><loc>FILE</loc></sitemap></sitemapindex>") << 2
            << "по кругу: \"FILE\" -> \"FILE\"";
        // A list and a megabyte of spaces, 128 times over: 128 MiB in some 130 KB, refused at the
        // protocol's 50 MB.
        QTest::newRow("gzip bomb")
            << QStringList{"--sitemap", "FILE"}
            << gzipped(QByteArray("<urlset><url><loc>http://127.0.0.1:1/</loc></url></urlset>") +
                           QByteArray(1 << 20, ' '),
                       128)
            << 2 << "50 МБ";
        // Shards are counted from 1, so 0 is out of range although the form is right.
        QTest::newRow("shard 0/3") << QStringList{"--urls", "LIST", "--shard", "0/3"} << QByteArray() << 2
                                   << "0/3";
        // The list is good and the browser is not reached, hence 3, where the cases of unusable
        // input above give 2.
        QTest::newRow("browser that does not answer")
            << QStringList{"--urls", "LIST", "--browser-url", "ws://127.0.0.1:1/devtools/browser/x"}
            << QByteArray() << 3 << "ws://127.0.0.1:1/devtools/browser/x";
        // SERVER becomes the address of the test site: it answers over HTTP, but not as a
        // browser's DevTools port would.
        QTest::newRow("web server that is no browser")
            << QStringList{"--urls", "LIST", "--browser-url", "SERVER"} << QByteArray() << 3 << "DevTools";
    }
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, content);
        QFETCH(int, exitCode);
        QFETCH(QString, mention);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // Stands for the result of an earlier run. Its content only has to be recognisable, as it
        // is compared byte for byte at the end.
        writeText(QDir(out).filePath(QStringLiteral("manifest.json")), "{\"earlier\": true}");
        const QString file = work.filePath(QStringLiteral("input.txt"));
        writeText(file, QByteArray(content).replace("FILE", file.toUtf8()));
        const QString list = urlsFile(work.path(), 2);
        // The paths and the port exist only now, so the rows use placeholders. They are replaced
        // in the arguments, in the content of the file and in the expected message, which can then
        // name the real path.
        for (QString &arg : args) {
            arg.replace(QStringLiteral("FILE"), file);
            arg.replace(QStringLiteral("LIST"), list);
            arg.replace(QStringLiteral("SERVER"), m_server->url(QString()));
        }
        mention.replace(QStringLiteral("FILE"), file);
        // The output folder and the size are added to every row, so a row lists only what is wrong
        // or what it needs to go wrong.
        const ToolRun run =
            runTool(args + QStringList{QStringLiteral("--out"), out, QStringLiteral("640x480")}, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == exitCode, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(mention), qPrintable(run.errText()));
        QVERIFY(run.out.isEmpty());
        // The planted manifest is the only file: nothing was added beside it, and the comparison
        // below shows that it was not rewritten.
        QCOMPARE(treeOf(out), QStringList{QStringLiteral("manifest.json")});
        QFile earlier(QDir(out).filePath(QStringLiteral("manifest.json")));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("{\"earlier\": true}"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc makes for it has to be
// included here, after the class; without it the program would not link.
ENGINE_TEST_MAIN(TstSite)
#include "tst_site.moc"
