// The capture tool's runs over stand-in browsers: a site run's scheduling (pages in flight in every
// page of every browser, a lost browser handing its page to another, pages that fail, a page that
// stops answering) and the one-address run (its sizes shared out between the pages of a browser).
#include "cli/capturetool.h"
#include "cli/tooltexts.h"
#include "core/engines.h"
#include "core/manifest.h"
#include "engine/enginetexts.h"
#include "fakehost.h"
#include "snapshotbudget.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

namespace {

// What the tool printed while this lived: its standard output and error go to files meanwhile.
class Printed
{
public:
    Printed()
    {
        m_out.open();
        m_err.open();
        std::fflush(stdout);
        std::fflush(stderr);
        m_savedOut = dup(1);
        m_savedErr = dup(2);
        dup2(m_out.handle(), 1);
        dup2(m_err.handle(), 2);
    }
    ~Printed() { restore(); }
    void restore()
    {
        if (m_savedOut < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_savedOut, 1);
        dup2(m_savedErr, 2);
        close(m_savedOut);
        close(m_savedErr);
        m_savedOut = m_savedErr = -1;
    }
    QString out() { return read(m_out); }
    QString err() { return read(m_err); }

private:
    static QString read(QTemporaryFile &file)
    {
        QFile again(file.fileName());
        return again.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(again.readAll()) : QString();
    }
    QTemporaryFile m_out, m_err;
    int m_savedOut = -1, m_savedErr = -1;
};

QString address(int i)
{
    return QStringLiteral("https://site.test/p%1").arg(i);
}

// One run of the tool over stand-in browsers, and what came of it.
struct Run
{
    QTemporaryDir dir;
    rv::CaptureArgs args;
    std::vector<std::unique_ptr<FakeHost>> hosts;
    QList<rv::SitePage> pages;
    QList<rv::CaptureSize> sizes{{QStringLiteral("320x240"), 320, 240, 1.0, false},
                                 {QStringLiteral("640x480"), 640, 480, 1.0, false}};
    int code = -1;
    QString out, err;
    rv::Manifest manifest;

    // A site run of pageCount pages (p1, p2, ...), or the one address p1 when pageCount is 0.
    explicit Run(int pageCount)
    {
        args.outDir = dir.filePath(QStringLiteral("out"));
        args.jobs = 1;
        if (pageCount == 0) {
            args.address = address(1);
            pages.append({address(1), QString(), 0, QString()});
            return;
        }
        args.urlsFile = dir.filePath(QStringLiteral("urls.txt"));
        for (int i = 1; i <= pageCount; ++i)
            pages.append({address(i), QStringLiteral("p%1").arg(i), i - 1, QString()});
    }
    FakeHost *host(const QString &name = QString(), const QString &engine = rv::kChromium)
    {
        hosts.push_back(std::make_unique<FakeHost>(engine, name, !name.isEmpty()));
        return hosts.back().get();
    }
    bool run()
    {
        std::vector<rv::BrowserHost *> browsers;
        for (const auto &h : hosts)
            browsers.push_back(h.get());
        {
            Printed printed;
            rv::CaptureTool tool(args, QString(), browsers);
            code = tool.run(pages, sizes, int(pages.size()));
            printed.restore();
            out = printed.out();
            err = printed.err();
        }
        QString error;
        const QString path = QDir(args.outDir).filePath(QStringLiteral("manifest.json"));
        if (QFileInfo::exists(path) && !rv::readManifest(path, &manifest, &error)) {
            qWarning() << error;
            return false;
        }
        return true;
    }
    const rv::ManifestPage *page(int i) const
    {
        for (const rv::ManifestPage &p : manifest.pages) {
            if (p.address == address(i))
                return &p;
        }
        return nullptr;
    }
    bool fileWritten(const QString &relative) const
    {
        rv::JpegImage jpeg;
        return jpeg.load(QDir(args.outDir).filePath(relative)) && !jpeg.image().isNull();
    }
};

} // namespace

class TstSiteRun : public QObject
{
    Q_OBJECT

private slots:
    // Every page of every browser has a page in flight; each page is loaded once, in one of them,
    // and the manifest lists them all in the list's order, whichever finished first.
    void pagesInFlight()
    {
        Run r(7);
        r.args.jobs = 2;
        FakeHost *a = r.host();
        FakeHost *b = r.host();
        a->loadMs = b->loadMs = 30;
        QVERIFY(r.run());
        QCOMPARE(r.code, rv::kExitOk);
        QCOMPARE(a->mostInFlight, 2);
        QCOMPARE(b->mostInFlight, 2);
        QCOMPARE(a->overlappingLoads + b->overlappingLoads, 0);
        QStringList loaded = a->navigated + b->navigated;
        loaded.sort();
        QStringList all;
        for (int i = 1; i <= 7; ++i)
            all << address(i);
        QCOMPARE(loaded, all);
        QCOMPARE(r.manifest.pages.size(), 7);
        for (int i = 0; i < 7; ++i) {
            const rv::ManifestPage &p = r.manifest.pages.at(i);
            QCOMPARE(p.address, address(i + 1));
            QCOMPARE(p.status, QStringLiteral("ok"));
            QCOMPARE(p.shots.size(), 2);
            for (const rv::ManifestShot &shot : p.shots) {
                QCOMPARE(shot.status, QStringLiteral("written"));
                QVERIFY2(r.fileWritten(shot.file), qPrintable(shot.file));
            }
        }
        QCOMPARE(r.out.count(QLatin1Char('\n')), 14); // every file written, once
        QVERIFY2(r.err.contains(QStringLiteral("[7/7] ")), qPrintable(r.err));
    }

    // A browser elsewhere that is lost hands the page it had to another browser of its engine,
    // which takes it from the start; the lost one takes nothing more.
    void lostBrowserHandsOver_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("lost while loading") << 0;
        QTest::newRow("lost at a picture") << 1;
        QTest::newRow("frozen: no answer to the probe") << 2;
    }
    void lostBrowserHandsOver()
    {
        QFETCH(int, how);
        ShortSnapshotBudget budget(300);
        Run r(3);
        FakeHost *a = r.host(QStringLiteral("ws://a.test:9222"));
        FakeHost *b = r.host(QStringLiteral("ws://b.test:9222"));
        if (how == 0)
            a->pageFor = [](const QString &) { return FakeHost::Page::LostLoading; };
        else if (how == 1)
            a->loseAtCapture = 2;
        else {
            a->frozen = true;
            a->pageFor = [](const QString &) { return FakeHost::Page::Silent; };
        }
        QVERIFY(r.run());
        QVERIFY2(r.code == rv::kExitOk, qPrintable(r.err));
        // The first page was the lost browser's; it has taken no other.
        QCOMPARE(a->navigated, QStringList{address(1)});
        QStringList taken = b->navigated;
        taken.sort();
        QCOMPARE(taken, (QStringList{address(1), address(2), address(3)}));
        QVERIFY2(r.err.contains(rv::texts::pageMoved(address(1), a->lostReason())), qPrintable(r.err));
        // No page of b was given two at once.
        QCOMPARE(b->overlappingLoads, 0);
        QCOMPARE(a->abandoned, how == 2 ? 1 : 0);
        QCOMPARE(a->probes, how == 2 ? 1 : 0);
        QCOMPARE(r.manifest.pages.size(), 3);
        for (const rv::ManifestPage &p : std::as_const(r.manifest.pages)) {
            QCOMPARE(p.status, QStringLiteral("ok"));
            QCOMPARE(p.browser, QStringLiteral("ws://b.test:9222"));
            QCOMPARE(p.shots.size(), 2);
            QVERIFY(r.fileWritten(p.shots.front().file) && r.fileWritten(p.shots.back().file));
        }
    }

    // With no browser of its engine left, the page being taken fails with its browser's loss and
    // the pages still waiting fail at once.
    void noBrowserLeft()
    {
        Run r(3);
        FakeHost *a = r.host(QStringLiteral("ws://a.test:9222"));
        a->pageFor = [](const QString &) { return FakeHost::Page::LostLoading; };
        QVERIFY(r.run());
        QCOMPARE(r.code, rv::kExitNoFile);
        QCOMPARE(a->navigated, QStringList{address(1)});
        QCOMPARE(r.manifest.pages.size(), 3);
        QCOMPARE(r.page(1)->status, QStringLiteral("failed"));
        QCOMPARE(r.page(1)->error, rv::texts::cannotLoad(address(1), a->lostReason()));
        for (int i : {2, 3}) {
            QCOMPARE(r.page(i)->status, QStringLiteral("failed"));
            QCOMPARE(r.page(i)->error, rv::texts::noBrowserLeft());
        }
        for (int i : {1, 2, 3})
            QVERIFY2(r.err.contains(rv::texts::pageFailed(address(i))), qPrintable(r.err));
    }

    // A page that fails costs only its own files, and says why; the next page in the same browser
    // page is taken as usual.
    void pageFails_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("load fails") << int(FakeHost::Page::LoadFails)
                                    << rv::texts::cannotLoad(address(1), QString());
        QTest::newRow("load refused")
            << int(FakeHost::Page::Refused)
            << rv::texts::cannotLoad(address(1), QStringLiteral("refused by the stand-in"));
        QTest::newRow("load never ends")
            << int(FakeHost::Page::NeverLoads) << rv::texts::loadTimedOut(address(1), 1);
    }
    void pageFails()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        Run r(2);
        r.args.timeoutS = 1;
        FakeHost *a = r.host();
        a->pageFor = [kind](const QString &page) {
            return page == address(1) ? FakeHost::Page(kind) : FakeHost::Page::Loads;
        };
        QVERIFY(r.run());
        QVERIFY2(r.code == rv::kExitNoFile, qPrintable(r.err));
        QCOMPARE(a->navigated, (QStringList{address(1), address(2)}));
        QVERIFY(r.page(1) && r.page(2));
        QCOMPARE(r.page(1)->status, QStringLiteral("failed"));
        QCOMPARE(r.page(1)->error, error);
        for (const rv::ManifestShot &shot : r.page(1)->shots) {
            QCOMPARE(shot.status, QStringLiteral("failed"));
            QVERIFY(!QFileInfo::exists(QDir(r.args.outDir).filePath(shot.file)));
        }
        QCOMPARE(r.page(2)->status, QStringLiteral("ok"));
        QVERIFY(r.fileWritten(QStringLiteral("p2/640x480.jpg")));
        QVERIFY2(r.err.contains(rv::texts::pageFailed(address(1))), qPrintable(r.err));
        QVERIFY(!r.err.contains(rv::texts::pageFailed(address(2))));
        // A load out of time is stopped.
        QCOMPARE(a->stops, kind == int(FakeHost::Page::NeverLoads) ? 1 : 0);
    }

    // A page that stops answering is not asked for its other sizes: they fail at once, for the
    // same reason.
    void silentPage()
    {
        ShortSnapshotBudget budget(300);
        Run r(2);
        r.sizes.append({QStringLiteral("800x600"), 800, 600, 1.0, false});
        FakeHost *a = r.host();
        a->pageFor = [](const QString &page) {
            return page == address(1) ? FakeHost::Page::Silent : FakeHost::Page::Loads;
        };
        QVERIFY(r.run());
        QCOMPARE(r.code, rv::kExitNoFile);
        // One of the silent page, every one of the next and its first size once more (the check that
        // its picture is stable).
        QCOMPARE(a->captures, 1 + 3 + 1);
        const rv::ManifestPage *silent = r.page(1);
        QCOMPARE(silent->shots.size(), 3);
        QVERIFY2(silent->error.startsWith(rv::texts::pageSilent(QString()).section(u'(', 0, 0)),
                 qPrintable(silent->error));
        for (const rv::ManifestShot &shot : silent->shots) {
            QCOMPARE(shot.status, QStringLiteral("failed"));
            QCOMPARE(shot.error, silent->error);
        }
        QCOMPARE(r.page(2)->status, QStringLiteral("ok"));
    }

    // Each engine takes every page in browsers of its own; a page's shots are listed engine by
    // engine in the engines' order.
    void engines()
    {
        Run r(2);
        r.args.engines = QStringList{rv::kChromium, rv::kFirefox};
        FakeHost *firefox = r.host(QString(), rv::kFirefox);
        FakeHost *chromium = r.host();
        QVERIFY(r.run());
        QCOMPARE(r.code, rv::kExitOk);
        QCOMPARE(chromium->navigated, (QStringList{address(1), address(2)}));
        QCOMPARE(firefox->navigated, (QStringList{address(1), address(2)}));
        for (int i : {1, 2}) {
            const rv::ManifestPage *p = r.page(i);
            QCOMPARE(p->shots.size(), 4);
            QStringList files;
            for (const rv::ManifestShot &shot : p->shots)
                files << shot.file;
            const QString name = QStringLiteral("p%1/").arg(i);
            QCOMPARE(files, (QStringList{name + "320x240.jpg", name + "640x480.jpg",
                                         name + "320x240.firefox.jpg", name + "640x480.firefox.jpg"}));
            for (const QString &file : files)
                QVERIFY2(r.fileWritten(file), qPrintable(file));
        }
    }

    // One address: loaded once in each page of the browser, its sizes shared out between them; the
    // lines come in the sizes' order.
    void onePage()
    {
        Run r(0);
        r.args.jobs = 2;
        r.sizes.append({QStringLiteral("800x600"), 800, 600, 1.0, false});
        r.sizes.append({QStringLiteral("1024x768"), 1024, 768, 1.0, false});
        FakeHost *a = r.host();
        QVERIFY(r.run());
        QCOMPARE(r.code, rv::kExitOk);
        QCOMPARE(a->navigated, (QStringList{address(1), address(1)}));
        QCOMPARE(a->views.size(), 2);
        QVERIFY(a->capturesByView.at(0) > 0 && a->capturesByView.at(1) > 0);
        // Two pictures of the stability check before the sizes (the page is waited for first).
        QCOMPARE(a->captures, 2 + 4);
        qsizetype at = 0;
        for (int i = 0; i < 4; ++i) {
            const QString line = QStringLiteral("[%1/4] %2: ").arg(i + 1).arg(r.sizes.at(i).entry);
            const qsizetype found = r.err.indexOf(line);
            QVERIFY2(found >= at, qPrintable(r.err));
            at = found;
            QVERIFY(r.fileWritten(r.sizes.at(i).entry + QStringLiteral(".jpg")));
        }
        QCOMPARE(r.manifest.pages.size(), 1);
        QCOMPARE(r.manifest.pages.front().status, QStringLiteral("ok"));
    }

    // One address whose page stops answering: the sizes begun fail by themselves, the others at
    // once with the same reason; a page that does not load leaves nothing.
    void onePageFails()
    {
        {
            ShortSnapshotBudget budget(300);
            Run r(0);
            r.args.jobs = 2;
            r.sizes.append({QStringLiteral("800x600"), 800, 600, 1.0, false});
            r.sizes.append({QStringLiteral("1024x768"), 1024, 768, 1.0, false});
            FakeHost *a = r.host();
            a->pageFor = [](const QString &) { return FakeHost::Page::Silent; };
            QVERIFY(r.run());
            QCOMPARE(r.code, rv::kExitNoFile);
            // The stability check's picture, which never comes; then one in each page.
            QCOMPARE(a->captures, 1 + 2);
            const rv::ManifestPage &p = r.manifest.pages.front();
            QCOMPARE(p.status, QStringLiteral("failed"));
            for (const rv::ManifestShot &shot : p.shots) {
                QCOMPARE(shot.status, QStringLiteral("failed"));
                QVERIFY2(shot.error.startsWith(rv::texts::pageSilent(QString()).section(u'(', 0, 0)),
                         qPrintable(shot.error));
            }
        }
        {
            Run r(0);
            FakeHost *a = r.host();
            a->pageFor = [](const QString &) { return FakeHost::Page::LoadFails; };
            QVERIFY(r.run());
            QCOMPARE(r.code, rv::kExitLoadFailed);
            QVERIFY2(r.err.contains(rv::texts::cannotLoad(address(1), QString())), qPrintable(r.err));
            QVERIFY(!QFileInfo::exists(QDir(r.args.outDir).filePath(QStringLiteral("manifest.json"))));
        }
    }
};

QTEST_MAIN(TstSiteRun)
#include "tst_siterun.moc"
