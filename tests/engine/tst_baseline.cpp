// The capture tool against a baseline, as CI runs it: a site against its own baseline, a change to
// one page's style found at exactly the sizes it shows at, new and missing shots, baselines that are
// wrong in every way a folder can be, and the update that makes a run the baseline.
#include "core/manifest.h"
#include "enginetest.h"
#include "sitetest.h"
#include "toolrun.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QStringList kSizes{QStringLiteral("640x480"), QStringLiteral("400x300")};

// Page i: its own colour and text; page 2's narrow look comes from a style that a test changes.
void writePage(const QString &folder, int i, const QString &narrowColour = QStringLiteral("#208040"))
{
    QFile file(QDir(folder).filePath(QStringLiteral("page-%1.html").arg(i)));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("<!doctype html><html><head><style>"
                              "body { margin: 0; font: 20px sans-serif; background: %1 }"
                              ".box { margin: 40px; height: 120px; background: #fff }"
                              "@media (max-width: 500px) { .box { background: %2 } }"
                              "</style></head><body><div class=\"box\">Page %3</div></body></html>")
                   .arg(QColor(20 + 40 * i, 120, 220 - 30 * i).name(),
                        i == 2 ? narrowColour : QStringLiteral("#208040"))
                   .arg(i)
                   .toUtf8());
}

// Every file below a folder with its bytes' hash and the time it was last written.
QMap<QString, QString> stateOf(const QString &folder)
{
    QMap<QString, QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        files.insert(
            QDir(folder).relativeFilePath(path),
            QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex()) +
                u' ' + QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch()));
    }
    return files;
}

// "page size status" of every shot, and "missing file" of every missing one.
QStringList outcomes(const rv::Manifest &manifest)
{
    QStringList lines;
    for (const rv::ManifestPage &page : manifest.pages) {
        for (const rv::ManifestShot &shot : page.shots)
            lines << QStringLiteral("%1 %2 %3")
                         .arg(page.address.section(u'/', -1), shot.size,
                              shot.diff ? shot.diff->status : shot.status);
    }
    for (const rv::MissingShot &missing : manifest.missing)
        lines << QStringLiteral("missing %1").arg(missing.file.section(u'_', -1));
    return lines;
}

const rv::ManifestShot *shotOf(const rv::Manifest &manifest, int page, const QString &size)
{
    for (const rv::ManifestShot &shot : manifest.pages.at(page).shots) {
        if (shot.size == size)
            return &shot;
    }
    return nullptr;
}

} // namespace

class TstBaseline : public QObject
{
    Q_OBJECT

    QTemporaryDir m_site;
    std::unique_ptr<HttpFolder> m_server;
    QTemporaryDir m_work;
    QString m_baseline; // the whole site at kSizes, taken once

    QString page(int i) const { return m_server->url(QStringLiteral("page-%1.html").arg(i)); }
    QString urls(const QList<int> &pages) const
    {
        QByteArray text;
        for (int i : pages)
            text += page(i).toUtf8() + '\n';
        const QString path = m_work.filePath(QStringLiteral("urls-%1.txt").arg(QString::number(qHash(text))));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        return path;
    }
    ToolRun capture(const QString &out, const QStringList &options, const QList<int> &pages = {0, 1, 2, 3},
                    const QStringList &sizes = kSizes)
    {
        return runTool(QStringList{QStringLiteral("--urls"), urls(pages), QStringLiteral("--out"), out} +
                           options + sizes,
                       m_work.path());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.isValid() && m_work.isValid());
        for (int i = 0; i < 4; ++i)
            writePage(m_site.path(), i);
        m_server = std::make_unique<HttpFolder>(m_site.path());
        m_baseline = m_work.filePath(QStringLiteral("baseline"));
        const ToolRun run = capture(m_baseline, {});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
    }
    void init() { writePage(m_site.path(), 2); }

    // A site against its own baseline: every shot the same, a report, exit 0, the baseline as it was.
    void sameAsBaseline()
    {
        const QMap<QString, QString> before = stateOf(m_baseline);
        const QString out = m_work.filePath(QStringLiteral("same"));
        const ToolRun run = capture(out, {QStringLiteral("--baseline"), m_baseline});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        QVERIFY(manifest.compared);
        QCOMPARE(manifest.baselineFolder, QFileInfo(m_baseline).absoluteFilePath());
        const QStringList all = outcomes(manifest);
        QCOMPARE(all.size(), 8);
        QCOMPARE(all.filter(QStringLiteral(" same")).size(), 8);
        QVERIFY(QFileInfo(QDir(out).filePath(QStringLiteral("report.html"))).isFile());
        QVERIFY(run.outLines().contains(QDir(out).filePath(QStringLiteral("report.html"))));
        QVERIFY(!QFileInfo::exists(QDir(out).filePath(QStringLiteral("_report"))));
        QCOMPARE(stateOf(m_baseline), before);
    }

    // One page's style changed for narrow screens: exactly that page's narrow shot is changed, with
    // its difference picture and the baseline's picture beside it; exit 5 after writing everything.
    void changedStyle()
    {
        writePage(m_site.path(), 2, QStringLiteral("#c03020"));
        const QMap<QString, QString> before = stateOf(m_baseline);
        const QString out = m_work.filePath(QStringLiteral("changed"));
        const ToolRun run = capture(out, {QStringLiteral("--baseline"), m_baseline});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 5, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(outcomes(manifest), (QStringList{"page-0.html 640x480 same", "page-0.html 400x300 same",
                                                  "page-1.html 640x480 same", "page-1.html 400x300 same",
                                                  "page-2.html 640x480 same", "page-2.html 400x300 changed",
                                                  "page-3.html 640x480 same", "page-3.html 400x300 same"}));
        const rv::ManifestShot *shot = shotOf(manifest, 2, QStringLiteral("400x300"));
        QVERIFY(shot && shot->diff);
        // The box (640 - 2 * 40 by 120 pixels, less its text) changed colour.
        QVERIFY2(shot->diff->changedPixels > 30000 && shot->diff->changedPixels <= 320 * 120,
                 qPrintable(QString::number(shot->diff->changedPixels)));
        QCOMPARE(shot->diff->ratio, double(shot->diff->changedPixels) / (400 * 300));
        const QImage diff(QDir(out).filePath(shot->diff->file));
        QCOMPARE(diff.size(), QSize(400, 300));
        QVERIFY(nearColour(diff.pixel(200, 100), QColor(255, 0, 0), 0));     // inside the box
        QVERIFY(qRed(diff.pixel(200, 250)) == qGreen(diff.pixel(200, 250))); // the faded page below it
        const QImage old = decodeJpeg(QDir(out).filePath(shot->diff->baseline));
        QVERIFY(nearColour(old.pixel(200, 100), QColor(0x20, 0x80, 0x40)));
        QVERIFY(
            nearColour(decodeJpeg(QDir(out).filePath(shot->file)).pixel(200, 100), QColor(0xc0, 0x30, 0x20)));
        QVERIFY2(run.errText().contains(QStringLiteral("400x300.jpg: изменено")), qPrintable(run.errText()));
        for (const QString &file : {shot->diff->file, shot->diff->baseline, QStringLiteral("report.html")})
            QVERIFY2(run.outLines().contains(QDir(out).filePath(file)), qPrintable(file));
        // The report has every card of the run, the changed one with its pictures.
        QFile report(QDir(out).filePath(QStringLiteral("report.html")));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray html = report.readAll();
        QVERIFY(html.contains(shot->diff->file.toUtf8()) && html.contains(shot->diff->baseline.toUtf8()));
        QCOMPARE(stateOf(m_baseline), before);
    }

    // Sizes and pages the baseline does not have are new; those it has and the run does not take
    // are missing: both count as a difference.
    void newAndMissing()
    {
        const QString out = m_work.filePath(QStringLiteral("newmissing"));
        const ToolRun run = capture(out, {QStringLiteral("--baseline"), m_baseline}, {0, 1, 2},
                                    {QStringLiteral("640x480"), QStringLiteral("500x400")});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 5, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        QStringList all = outcomes(manifest);
        QCOMPARE(all.filter(QStringLiteral("640x480 same")).size(), 3);
        QCOMPARE(all.filter(QStringLiteral("500x400 new")).size(), 3);
        // Every page's 400x300, and page 3 (not in the list) at both sizes.
        QCOMPARE(manifest.missing.size(), 5);
        for (const rv::MissingShot &missing : manifest.missing) {
            QVERIFY(missing.size == u"400x300" || missing.address == page(3));
            QVERIFY2(QFileInfo(QDir(out).filePath(missing.copy)).isFile(), qPrintable(missing.copy));
        }
    }

    // Each shard reports the missing shots of its own pages; pages the list no longer has, only
    // the first shard. Merged, the run reports each once.
    void shards()
    {
        QStringList folders;
        for (int i = 1; i <= 2; ++i) {
            const QString out = m_work.filePath(QStringLiteral("shard-%1").arg(i));
            const ToolRun run = capture(out,
                                        {QStringLiteral("--baseline"), m_baseline, QStringLiteral("--shard"),
                                         QStringLiteral("%1/2").arg(i)},
                                        {0, 1, 2}, {QStringLiteral("640x480")});
            QVERIFY(run.finished);
            QVERIFY2(run.exitCode == 5, qPrintable(errorLines(run)));
            folders << out;
        }
        // Shard 1 has pages 0 and 2, shard 2 page 1; page 3 is no longer in the list.
        QStringList first, second;
        for (const rv::MissingShot &m : readManifest(folders[0]).missing)
            first << m.address.section(u'/', -1) + u' ' + m.size;
        for (const rv::MissingShot &m : readManifest(folders[1]).missing)
            second << m.address.section(u'/', -1) + u' ' + m.size;
        first.sort();
        QCOMPARE(first, (QStringList{"page-0.html 400x300", "page-2.html 400x300", "page-3.html 400x300",
                                     "page-3.html 640x480"}));
        QCOMPARE(second, QStringList{"page-1.html 400x300"});
        const QString merged = m_work.filePath(QStringLiteral("merged"));
        const ToolRun merge = runTool(
            QStringList{QStringLiteral("--merge"), QStringLiteral("--out"), merged} + folders, m_work.path());
        // As the whole run: shots are missing from the baseline's view.
        QVERIFY2(merge.exitCode == 5, qPrintable(errorLines(merge)));
        const rv::Manifest manifest = readManifest(merged);
        QVERIFY(manifest.compared);
        QCOMPARE(manifest.missing.size(), 5);
        QCOMPARE(outcomes(manifest).filter(QStringLiteral(" same")).size(), 3);
        QVERIFY(QFileInfo(QDir(merged).filePath(QStringLiteral("report.html"))).isFile());
        for (const rv::MissingShot &m : manifest.missing)
            QVERIFY2(QFileInfo(QDir(merged).filePath(m.copy)).isFile(), qPrintable(m.copy));
    }

    // A baseline that cannot be one stops the run before anything is loaded or written.
    void badBaseline_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such folder") << QStringLiteral("missing") << QStringLiteral("Нет папки эталона");
        QTest::newRow("a file") << QStringLiteral("file") << QStringLiteral("не папка");
        QTest::newRow("a manifest that does not read")
            << QStringLiteral("manifest") << QStringLiteral("Эталон не читается");
        QTest::newRow("the output folder itself") << QStringLiteral("out") << QStringLiteral("та же");
    }
    void badBaseline()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        QTemporaryDir work;
        const QString out = work.filePath(QStringLiteral("out"));
        QString baseline = work.filePath(QStringLiteral("baseline"));
        if (what == u"file") {
            QFile file(baseline);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (what == u"manifest") {
            QVERIFY(QDir().mkpath(baseline));
            QFile file(QDir(baseline).filePath(QStringLiteral("manifest.json")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"tool\": \"resolvista-capture\", \"pages\": 3}");
        } else if (what == u"out") {
            QVERIFY(QDir().mkpath(out));
            baseline = out;
        }
        const ToolRun run = capture(out, {QStringLiteral("--baseline"), baseline});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 2, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(message), qPrintable(run.errText()));
        QVERIFY(run.out.isEmpty());
        QVERIFY(what == u"out" ? QDir(out).isEmpty() : !QFileInfo::exists(out));
    }

    // Baseline pictures that are damaged make their shots changed, with the reason; the run goes on.
    void damagedBaselineFiles()
    {
        QTemporaryDir work;
        const QString baseline = work.filePath(QStringLiteral("baseline"));
        QVERIFY(QDir().mkpath(baseline));
        for (const QString &file : stateOf(m_baseline).keys()) {
            QVERIFY(QDir().mkpath(QFileInfo(QDir(baseline).filePath(file)).absolutePath()));
            QVERIFY(QFile::copy(QDir(m_baseline).filePath(file), QDir(baseline).filePath(file)));
        }
        const rv::Manifest base = readManifest(baseline);
        const QString notAPicture = QDir(baseline).filePath(base.pages.at(0).shots.at(0).file);
        const QString cutShort = QDir(baseline).filePath(base.pages.at(1).shots.at(1).file);
        {
            QFile file(notAPicture);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("<html>moved</html>");
            QFile cut(cutShort);
            QVERIFY(cut.open(QIODevice::ReadWrite));
            QVERIFY(cut.resize(cut.size() / 2));
        }
        const QString out = work.filePath(QStringLiteral("out"));
        const ToolRun run = capture(out, {QStringLiteral("--baseline"), baseline});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 5, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(outcomes(manifest).filter(QStringLiteral(" same")).size(), 6);
        const rv::ManifestShot *first = shotOf(manifest, 0, QStringLiteral("640x480"));
        const rv::ManifestShot *second = shotOf(manifest, 1, QStringLiteral("400x300"));
        QCOMPARE(first->diff->status, QStringLiteral("changed"));
        QVERIFY2(first->diff->reason.contains(QStringLiteral("не JPEG")), qPrintable(first->diff->reason));
        QCOMPARE(second->diff->status, QStringLiteral("changed"));
        QVERIFY2(second->diff->reason.contains(QStringLiteral("обрезан")), qPrintable(second->diff->reason));
        // Every shot was written all the same.
        for (const rv::ManifestPage &page : manifest.pages) {
            for (const rv::ManifestShot &shot : page.shots)
                QCOMPARE(decodeJpeg(QDir(out).filePath(shot.file)).isNull(), false);
        }
    }

    // A baseline may come from elsewhere (a pull request's): nothing of it is read or written through
    // a link. A shot whose picture, or page folder, is a link is changed with the link named, even
    // when what it points to is the same picture; the report's copies are real files, never links
    // out; the update refuses to write through it. What lies outside is not touched.
    void linkedBaseline_data()
    {
        QTest::addColumn<bool>("folder"); // the page's folder a link, else its 640x480 picture
        QTest::addColumn<bool>("update");
        QTest::newRow("picture a link") << false << false;
        QTest::newRow("page folder a link") << true << false;
        QTest::newRow("picture a link, update") << false << true;
        QTest::newRow("page folder a link, update") << true << true;
    }
    void linkedBaseline()
    {
        QFETCH(bool, folder);
        QFETCH(bool, update);
        QTemporaryDir work;
        const QString baseline = work.filePath(QStringLiteral("baseline"));
        const QString outside = work.filePath(QStringLiteral("outside"));
        for (const QString &file : stateOf(m_baseline).keys()) {
            QVERIFY(QDir().mkpath(QFileInfo(QDir(baseline).filePath(file)).absolutePath()));
            QVERIFY(QFile::copy(QDir(m_baseline).filePath(file), QDir(baseline).filePath(file)));
        }
        const rv::Manifest base = readManifest(baseline);
        const QString name = base.pages.at(0).name;
        const QString shot = name + QStringLiteral("/640x480.jpg");
        // What the links lead to: the very pictures, and a secret in place of a missing shot's.
        QVERIFY(QDir().mkpath(outside + u'/' + name));
        for (const QString &size : kSizes) {
            const QString file = name + u'/' + size + QStringLiteral(".jpg");
            QVERIFY(QFile::copy(QDir(baseline).filePath(file), QDir(outside).filePath(file)));
        }
        QFile secret(outside + QStringLiteral("/secret.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("the secret");
        secret.close();
        const QString link = QDir(baseline).filePath(folder ? name : shot);
        QVERIFY(folder ? QDir(link).removeRecursively() : QFile::remove(link));
        QVERIFY(QFile::link(QDir(outside).filePath(folder ? name : shot), link));
        // Page 3 is not taken: its 400x300 is missing, and its picture leads out.
        const QString gone = QDir(baseline).filePath(base.pages.at(3).name + QStringLiteral("/400x300.jpg"));
        QVERIFY(QFile::remove(gone) && QFile::link(secret.fileName(), gone));
        const QMap<QString, QString> outsideBefore = stateOf(outside);
        const QMap<QString, QString> baselineBefore = stateOf(baseline);

        const QString out = work.filePath(QStringLiteral("out"));
        QStringList options{QStringLiteral("--baseline"), baseline};
        if (update)
            options << QStringLiteral("--update-baseline");
        const ToolRun run = capture(out, options, {0, 1, 2});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == (update ? 4 : 5), qPrintable(errorLines(run)));
        QCOMPARE(stateOf(outside), outsideBefore);
        QVERIFY(QFileInfo(link).isSymLink());
        const QString named = u'"' + link + QStringLiteral("\" - символическая ссылка");
        const rv::Manifest manifest = readManifest(out);
        const QStringList changed = outcomes(manifest).filter(QStringLiteral("changed"));
        const QStringList expected =
            folder ? QStringList{"page-0.html 640x480 changed", "page-0.html 400x300 changed"}
                   : QStringList{"page-0.html 640x480 changed"};
        QCOMPARE(changed, expected);
        const rv::ManifestShot *first = shotOf(manifest, 0, QStringLiteral("640x480"));
        QVERIFY2(first->diff->reason.contains(named), qPrintable(first->diff->reason));
        QVERIFY(first->diff->baseline.isEmpty());
        for (const rv::MissingShot &missing : manifest.missing)
            QCOMPARE(missing.copy.isEmpty(), missing.address == page(3) && missing.size == u"400x300");
        QVERIFY2(run.errText().contains(u'"' + gone + QStringLiteral("\" - символическая ссылка")),
                 qPrintable(run.errText()));
        // Nothing in OUT is a link, nor holds what lies outside.
        QDirIterator it(out, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(!QFileInfo(path).isSymLink(), qPrintable(path));
            QFile file(path);
            if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
                QVERIFY2(!file.readAll().contains("the secret"), qPrintable(path));
        }
        // The update stops at the link, before anything of the baseline is written.
        QCOMPARE(stateOf(baseline), baselineBefore);
        if (update)
            QVERIFY2(
                run.errText().contains(
                    QStringLiteral("Не удаётся записать файл \"%1\": ").arg(QDir(baseline).filePath(shot)) +
                    named),
                qPrintable(run.errText()));
    }

    // A difference picture that cannot be written is reported; the run goes on and says what changed.
    void differencePictureNotWritten()
    {
        writePage(m_site.path(), 2, QStringLiteral("#c03020"));
        QTemporaryDir work;
        const QString out = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QFile blocker(QDir(out).filePath(QStringLiteral("_report")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder would go
        blocker.close();
        const ToolRun run = capture(out, {QStringLiteral("--baseline"), m_baseline});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 5, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        const rv::ManifestShot *shot = shotOf(manifest, 2, QStringLiteral("400x300"));
        QCOMPARE(shot->diff->status, QStringLiteral("changed"));
        QVERIFY(shot->diff->file.isEmpty());
        QVERIFY2(shot->diff->reason.contains(QStringLiteral("картинка различий не записана")),
                 qPrintable(shot->diff->reason));
        QVERIFY2(run.errText().contains(QStringLiteral("Не удаётся записать файл")),
                 qPrintable(run.errText()));
        QCOMPARE(outcomes(manifest).filter(QStringLiteral(" same")).size(), 7);
    }

    // Exit codes 3 and 4 say more than a change: a page that does not load wins over 5.
    void failedPageWinsOverChange()
    {
        writePage(m_site.path(), 2, QStringLiteral("#c03020"));
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close(); // nothing listens there any more
        const QString list = m_work.filePath(QStringLiteral("with-dead.txt"));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((page(2) + QStringLiteral("\nhttp://127.0.0.1:%1/\n").arg(port)).toUtf8());
        file.close();
        const QString out = m_work.filePath(QStringLiteral("dead"));
        const ToolRun run = runTool(QStringList{QStringLiteral("--urls"), list, QStringLiteral("--out"), out,
                                                QStringLiteral("--baseline"), m_baseline} +
                                        kSizes,
                                    m_work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 4, qPrintable(errorLines(run)));
        QVERIFY(outcomes(readManifest(out)).contains(QStringLiteral("page-2.html 400x300 changed")));
    }

    // --update-baseline: the changed and new shots replace the baseline's, nothing else of it is
    // written; the next run against it finds nothing changed. A baseline that is not there yet is made.
    void updateBaseline()
    {
        QTemporaryDir work;
        const QString baseline = work.filePath(QStringLiteral("baseline"));
        // Made by the first update.
        ToolRun run = capture(work.filePath(QStringLiteral("first")),
                              {QStringLiteral("--baseline"), baseline, QStringLiteral("--update-baseline")});
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QCOMPARE(outcomes(readManifest(baseline)).size(), 8);
        const QMap<QString, QString> before = stateOf(baseline);

        writePage(m_site.path(), 2, QStringLiteral("#c03020"));
        const QString out = work.filePath(QStringLiteral("second"));
        run = capture(out, {QStringLiteral("--baseline"), baseline, QStringLiteral("--update-baseline")},
                      {0, 1, 2, 3},
                      {QStringLiteral("640x480"), QStringLiteral("400x300"), QStringLiteral("300x200")});
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const rv::Manifest second = readManifest(out);
        QCOMPARE(outcomes(second).filter(QStringLiteral("changed")),
                 QStringList{"page-2.html 400x300 changed"});
        const QMap<QString, QString> after = stateOf(baseline);
        QStringList touched;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (before.value(it.key()) != it.value())
                touched << it.key();
        }
        touched.sort();
        const QString name = second.pages.at(2).name;
        QStringList expected{name + QStringLiteral("/400x300.jpg"), QStringLiteral("manifest.json")};
        for (const rv::ManifestPage &page : second.pages)
            expected << page.name + QStringLiteral("/300x200.jpg");
        expected.sort();
        QCOMPARE(touched, expected);
        // The baseline's picture is the run's, byte for byte.
        QFile a(QDir(baseline).filePath(name + QStringLiteral("/400x300.jpg"))),
            b(QDir(out).filePath(name + QStringLiteral("/400x300.jpg")));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());

        run = capture(work.filePath(QStringLiteral("third")), {QStringLiteral("--baseline"), baseline},
                      {0, 1, 2, 3},
                      {QStringLiteral("640x480"), QStringLiteral("400x300"), QStringLiteral("300x200")});
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
    }

    // One address against a plain folder of SIZE.jpg, as people keep them: by file name.
    void plainFolder()
    {
        QTemporaryDir work;
        const QString first = work.filePath(QStringLiteral("first"));
        ToolRun run = runTool(QStringList{QStringLiteral("--out"), first, page(1)} + kSizes, work.path());
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        const QString plain = work.filePath(QStringLiteral("plain"));
        QVERIFY(QDir().mkpath(plain));
        for (const QString &size : kSizes)
            QVERIFY(QFile::copy(QDir(first).filePath(size + QStringLiteral(".jpg")),
                                QDir(plain).filePath(size + QStringLiteral(".jpg"))));
        const QString out = work.filePath(QStringLiteral("out"));
        run = runTool(
            QStringList{QStringLiteral("--out"), out, QStringLiteral("--baseline"), plain, page(1)} + kSizes,
            work.path());
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QCOMPARE(outcomes(readManifest(out)),
                 (QStringList{"page-1.html 640x480 same", "page-1.html 400x300 same"}));
        // Another page at the same sizes is another picture.
        run = runTool(QStringList{QStringLiteral("--out"), out, QStringLiteral("--baseline"), plain, page(0),
                                  QStringLiteral("640x480")},
                      work.path());
        QVERIFY2(run.exitCode == 5, qPrintable(errorLines(run)));
        const rv::Manifest manifest = readManifest(out);
        QCOMPARE(outcomes(manifest), (QStringList{"page-0.html 640x480 changed", "missing 400x300.jpg"}));
        QVERIFY(!QFileInfo::exists(QDir(plain).filePath(QStringLiteral("manifest.json"))));
    }
};

ENGINE_TEST_MAIN(TstBaseline)
#include "tst_baseline.moc"
