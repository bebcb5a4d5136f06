// resolvista-diff as scripts run it: two pictures or two folders, its lines, exit codes and files.
#include "core/jpegfile.h"
#include "core/manifest.h"
#include "toolrun.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// Paints a plain light background with one box whose place and size follow from the picture's size
// in whole-number division. At 320 x 240 the box starts at 40,30 and is 106 x 60; at 200 x 150 it
// starts at 25,18 and is 66 x 37. Two calls with the same size and another colour therefore differ
// in the box alone, which is what the expected shares and lines below rest on.
QImage picture(int width, int height, QColor box)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(240, 242, 245));
    QPainter p(&image);
    p.fillRect(width / 8, height / 8, width / 3, height / 4, box);
    return image;
}

// The suffix chooses the format: ".png" is written without loss, and any other name becomes a JPEG
// of quality 90. Missing parent folders are made first, so tests can pass nested paths such as
// site/x/changed.jpg. A failing QVERIFY here records the failure but returns from this helper
// only; the calling test goes on.
void save(const QString &path, const QImage &image)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (path.endsWith(QLatin1String(".png"))) {
        QVERIFY(image.save(path, "PNG"));
        return;
    }
    QString error;
    QVERIFY2(rv::writeJpegFile(image, path, 90, &error), qPrintable(error));
}

// Writes raw bytes, for files that are deliberately not what their name says. Unlike save() it
// makes no folders, so the parent must exist already. Opening with WriteOnly empties a file that
// is there, which brokenFilesInFolders() uses to replace a good picture with a cut one. The file
// is closed when the local QFile goes out of scope.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The working directory matters: tests that pass bare names such as a.jpg or base rely on the tool
// resolving them against workDir.
ToolRun diff(const QStringList &args, const QString &workDir)
{
    return runTool(args, workDir, QStringLiteral(DIFF_TOOL));
}

// The lines of standard error without the summary, which every run prints.
QStringList errorsOf(const ToolRun &run)
{
    QStringList lines = run.errText().split(u'\n', Qt::SkipEmptyParts);
    // The summary is known by the text ": пар: ", so an error line must not hold that text or it
    // would be dropped here too. Tests that count errors depend on this: a clean run leaves an
    // empty list.
    lines.removeIf([](const QString &line) { return line.contains(QStringLiteral(": пар: ")); });
    return lines;
}

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The class has no fields: each test builds its files in its own
// QTemporaryDir, so tests can be run alone or in another order. The exit codes expected here are 0
// for no difference that counts, 5 for a difference, 2 for bad input and 4 for output that cannot
// be made.
class TstDiffTool : public QObject
{
    Q_OBJECT

private slots:
    // Two pictures: nothing printed when they are the same, one line when not; 5 or 0.
    void twoPictures_data()
    {
        // The column names and types must match the QFETCH calls in twoPictures(), and each row
        // must stream its values in this order; QtTest checks this only at run time.
        QTest::addColumn<QImage>("base");
        QTest::addColumn<QImage>("next");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line"); // a part of the one line printed, if any
        QTest::addColumn<QString>("baseName");
        const QImage a = picture(320, 240, QColor(40, 90, 200));
        QTest::newRow("same") << a << a << QStringList() << 0 << QString() << QStringLiteral("a.png");
        QTest::newRow("changed") << a << picture(320, 240, QColor(200, 40, 40)) << QStringList() << 5
                                 << QStringLiteral("изменено") << QStringLiteral("a.png");
        // The box is scaled with the picture, so here it also moves from 40,30 to 40,37 and grows
        // from 60 to 75 pixels high. The row still expects the line to name the change of height.
        QTest::newRow("taller") << a << picture(320, 300, QColor(40, 90, 200)) << QStringList() << 5
                                << QStringLiteral("высота 240 -> 300") << QStringLiteral("a.png");
        // 106 x 60 of 320 x 240 changed: 8.28 %.
        QTest::newRow("below the fail ratio")
            << a << picture(320, 240, QColor(200, 40, 40))
            << QStringList{QStringLiteral("--fail-ratio"), QStringLiteral("0.09")} << 0 << QString()
            << QStringLiteral("a.png");
        // 106 x 60 is 6360 pixels of 76800, or 0.0828. That lies between this limit of 0.08 and
        // the 0.09 of the row above, so the two rows hold the ratio to a share of the whole
        // picture from both sides. The option takes a fraction while the printed line gives a
        // percentage.
        QTest::newRow("above the fail ratio")
            << a << picture(320, 240, QColor(200, 40, 40))
            << QStringList{QStringLiteral("--fail-ratio"), QStringLiteral("0.08")} << 5
            << QStringLiteral("8.28 %") << QStringLiteral("a.png");
        // The box covers the same area as in the "changed" row, but its red and green move by only
        // 20 and its blue not at all. The threshold is about how far a pixel's colour moves, the
        // fail ratio about how many pixels moved.
        QTest::newRow("a colour step under a high threshold")
            << a << picture(320, 240, QColor(60, 110, 200))
            << QStringList{QStringLiteral("--threshold"), QStringLiteral("0.3")} << 0 << QString()
            << QStringLiteral("a.png");

        // A JPEG of a picture without colour edges (their colour is what JPEG keeps least of) is the
        // same as the picture itself.
        const QImage grey = picture(320, 240, QColor(90, 90, 90));
        QTest::newRow("JPEG against PNG")
            << grey << grey << QStringList() << 0 << QString() << QStringLiteral("a.jpg");
    }

    void twoPictures()
    {
        QFETCH(QImage, base);
        QFETCH(QImage, next);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QFETCH(QString, baseName);
        QTemporaryDir work;
        // baseName decides how the base is encoded: a.jpg sends it through the JPEG encoder, a.png
        // keeps it exact. The second picture is a PNG in each row.
        save(work.filePath(baseName), base);
        save(work.filePath(QStringLiteral("b.png")), next);
        const QString out = work.filePath(QStringLiteral("out"));
        const ToolRun run =
            diff(options + QStringList{QStringLiteral("--out"), out, baseName, QStringLiteral("b.png")},
                 work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == exitCode, qPrintable(errorLines(run)));
        // An empty line in the row means silence: nothing on standard output and no difference
        // picture. This holds for the rows whose pixels do differ but stay under a limit, not only
        // for equal pictures.
        if (line.isEmpty()) {
            QVERIFY2(run.out.isEmpty(), run.out.constData());
            QVERIFY(!QFileInfo::exists(QDir(out).filePath(QStringLiteral("b.diff.png"))));
        } else {
            // The line is headed by the second picture's name, and the difference picture is named
            // after it too: b.png gives b.diff.png.
            QCOMPARE(run.outLines().size(), 1);
            QVERIFY2(run.outLines().front().startsWith(QStringLiteral("b.png: ")) &&
                         run.outLines().front().contains(line),
                     qPrintable(run.outLines().front()));
            // A file that is absent or does not load gives a null image of size 0 x 0, so the size
            // check below also proves that the picture was written.
            const QImage picture(QDir(out).filePath(QStringLiteral("b.diff.png")));
            // The difference picture covers both inputs, taking the larger width and the larger
            // height: 320 x 240 against 320 x 300 gives 320 x 300.
            QCOMPARE(picture.size(), base.size().expandedTo(next.size()));
        }
        // The report is expected in both cases, so a run without differences still leaves a file
        // in the output folder.
        QVERIFY(QFileInfo(QDir(out).filePath(QStringLiteral("report.html"))).isFile());
    }

    // Bad input gets 2 and a reason, and nothing is written.
    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << QStringList{QStringLiteral("a.jpg"), QStringLiteral("gone.jpg")}
                                      << QStringLiteral("Нет такого файла");
        QTest::newRow("not a picture") << QStringList{QStringLiteral("a.jpg"), QStringLiteral("page.html")}
                                       << QStringLiteral("не JPEG и не PNG");
        QTest::newRow("cut short") << QStringList{QStringLiteral("a.jpg"), QStringLiteral("cut.jpg")}
                                   << QStringLiteral("обрезан");
        QTest::newRow("folder against file") << QStringList{QStringLiteral("dir"), QStringLiteral("a.jpg")}
                                             << QStringLiteral("Папка сравнивается только с папкой");
        QTest::newRow("one argument") << QStringList{QStringLiteral("a.jpg")} << QStringLiteral("Нужны два");
        QTest::newRow("threshold over 1") << QStringList{QStringLiteral("--threshold"), QStringLiteral("1.5"),
                                                         QStringLiteral("a.jpg"), QStringLiteral("a.jpg")}
                                          << QStringLiteral("--threshold");
        // The number must be written with a point whatever the user's locale; "0,2" is refused
        // instead of being read as 0 or 0.2.
        QTest::newRow("threshold with a comma")
            << QStringList{QStringLiteral("--threshold"), QStringLiteral("0,2"), QStringLiteral("a.jpg"),
                           QStringLiteral("a.jpg")}
            << QStringLiteral("--threshold");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("a.jpg"), QStringLiteral("a.jpg")}
            << QStringLiteral("Неизвестный параметр: --frobnicate");
        QTest::newRow("a manifest that does not read")
            << QStringList{QStringLiteral("dir"), QStringLiteral("broken")}
            << QStringLiteral("manifest.json");
    }
    // Each row gets the same set of files, though it uses only one or two of them. The message is
    // looked for as a part of standard error, so a row holds only the words that tell its reason
    // from the others.
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir work;
        const QImage a = picture(640, 960, QColor(40, 90, 200));
        save(work.filePath(QStringLiteral("a.jpg")), a);
        QString error;
        const QByteArray jpeg = rv::encodeJpeg(a, 90, &error);
        // The first half of a good JPEG begins like a picture but stops before its end, so it has
        // to be told from a file that is no picture at all, such as page.html.
        writeBytes(work.filePath(QStringLiteral("cut.jpg")), jpeg.left(jpeg.size() / 2));
        writeBytes(work.filePath(QStringLiteral("page.html")), "<html></html>");
        save(work.filePath(QStringLiteral("dir/a.jpg")), a);
        // Must come after the save() above, which makes the folder dir. This manifest is complete
        // JSON without any pages.
        writeBytes(work.filePath(QStringLiteral("dir/manifest.json")), "{}");
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("broken"))));
        // The closing brace is left out, so this is not valid JSON and cannot be parsed.
        writeBytes(work.filePath(QStringLiteral("broken/manifest.json")),
                   "{\"tool\": \"resolvista-capture\"");
        const QString out = work.filePath(QStringLiteral("out"));
        const ToolRun run = diff(QStringList{QStringLiteral("--out"), out} + args, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 2, qPrintable(errorLines(run)));
        QVERIFY2(run.errText().contains(message), qPrintable(run.errText()));
        // The reason belongs on standard error; a script reading standard output must not take it
        // for a difference.
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QFileInfo::exists(QDir(out).filePath(QStringLiteral("report.html"))));
    }

    // Two folders by relative path, below folders too: a line for each changed, new and missing
    // picture in the new folder's order; a difference picture for each changed one; the output
    // folder and the _report folders inside the compared ones are not pictures to compare.
    void twoFolders()
    {
        QTemporaryDir work;
        const QString base = work.filePath(QStringLiteral("base")),
                      next = work.filePath(QStringLiteral("next"));
        const QImage a = picture(200, 150, QColor(40, 90, 200)), b = picture(200, 150, QColor(200, 40, 40));
        for (const QString &file :
             {QStringLiteral("same.jpg"), QStringLiteral("site/x/changed.jpg"), QStringLiteral("gone.jpg")})
            save(QDir(base).filePath(file), a);
        save(QDir(next).filePath(QStringLiteral("same.jpg")), a);
        save(QDir(next).filePath(QStringLiteral("site/x/changed.jpg")), b);
        save(QDir(next).filePath(QStringLiteral("added.png")), a);
        // Without the rule for _report folders this file would be printed as a new picture and
        // make a fourth line.
        save(QDir(next).filePath(QStringLiteral("_report/changed.diff.png")), b);
        const QString out = QDir(next).filePath(QStringLiteral("diffs")); // inside the new folder
        // Two jobs may finish their pairs in either order, yet the lines below are checked by
        // position: the order of output must not depend on which job ends first.
        ToolRun run =
            diff({QStringLiteral("--out"), out, QStringLiteral("--jobs"), QStringLiteral("2"), base, next},
                 work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 5, qPrintable(errorLines(run)));
        const QStringList lines = run.outLines();
        // Checked before the lines are taken by index, since at() must not go past the end. The
        // unchanged same.jpg is the one picture without a line.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("added.png: новый")), qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("site/x/changed.jpg: изменено")),
                 qPrintable(lines.join(u'\n')));
        // A picture found only in the base has no place in the new folder's order, so it comes
        // after the pictures that have one.
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("gone.jpg: нет в новой папке")),
                 qPrintable(lines.join(u'\n')));
        // The difference picture keeps the relative folder site/x under the output folder, so
        // equal file names in different folders do not overwrite each other.
        QVERIFY(QImage(QDir(out).filePath(QStringLiteral("site/x/changed.diff.png"))).size() ==
                QSize(200, 150));
        QVERIFY(!QFileInfo::exists(QDir(out).filePath(QStringLiteral("same.diff.png"))));
        // Run again: the output folder holds pictures now, and they are still not compared.
        run = diff({QStringLiteral("--out"), out, base, next}, work.path());
        // The first run left diffs/site/x/changed.diff.png inside the new folder. If the output
        // folder were searched, that file would appear here as a new picture. This run also leaves
        // out --jobs, so the lines must be the same with the default number of jobs.
        QCOMPARE(run.outLines(), lines);
    }

    // A picture's name is said as it is, whatever it holds ("%3" is no place for a number).
    void oddNames()
    {
        QTemporaryDir work;
        const QString base = work.filePath(QStringLiteral("base")),
                      next = work.filePath(QStringLiteral("next"));
        // In a chain of QString::arg() calls, a "%3" brought in by an early argument is taken for
        // a place marker by a later call. The name would then lose its "%3" to a number, and the
        // number would be missing from its own place.
        save(QDir(base).filePath(QStringLiteral("100%3.png")), picture(200, 150, QColor(40, 90, 200)));
        save(QDir(next).filePath(QStringLiteral("100%3.png")), picture(200, 150, QColor(200, 40, 40)));
        const ToolRun run = diff({base, next}, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 5, qPrintable(errorLines(run)));
        const QStringList lines = run.outLines();
        QCOMPARE(lines.size(), 1);
        // The start shows that the name came through whole, the end that the text after it was
        // still filled in properly.
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("100%3.png: изменено ")) &&
                     lines.at(0).endsWith(QStringLiteral(" точек)")),
                 qPrintable(lines.at(0)));
    }

    // Folders of two runs pair their shots by address and size, whatever the files are called.
    void foldersByManifest()
    {
        QTemporaryDir work;
        const QImage a = picture(200, 150, QColor(40, 90, 200)), b = picture(200, 150, QColor(200, 40, 40));
        // Writes one run's folder: two pages with two sizes each, so four shots, and the manifest
        // that lists them. Only the shot of page 1 at 200x150 holds the picture given as wide; the
        // other three hold a. The name goes into the file paths but not into the addresses, so
        // base has old-name-1/200x150.jpg where next has new-name-1/200x150.jpg for the same
        // address and size.
        auto run = [&](const QString &folder, const QString &name, const QImage &wide) {
            rv::Manifest m;
            m.sizes = {QStringLiteral("200x150"), QStringLiteral("100x75")};
            for (int i = 0; i < 2; ++i) {
                rv::ManifestPage page;
                page.address = QStringLiteral("https://example.org/p%1").arg(i);
                page.name = name + QString::number(i);
                page.position = i;
                page.status = QStringLiteral("ok");
                for (const QString &size : m.sizes) {
                    rv::ManifestShot shot;
                    shot.size = size;
                    shot.file = page.name + u'/' + size + QStringLiteral(".jpg");
                    shot.status = QStringLiteral("written");
                    // The size is only a label here: the 100x75 shots are saved from the same 200
                    // x 150 picture, which does no harm as they are equal in both folders.
                    save(QDir(folder).filePath(shot.file), size == u"200x150" && i == 1 ? wide : a);
                    page.shots << shot;
                }
                m.pages << page;
            }
            QString error;
            QVERIFY2(rv::writeManifest(QDir(folder).filePath(QStringLiteral("manifest.json")), m, &error),
                     qPrintable(error));
        };
        run(work.filePath(QStringLiteral("base")), QStringLiteral("old-name-"), a);
        run(work.filePath(QStringLiteral("next")), QStringLiteral("new-name-"), b);
        const ToolRun result =
            diff({work.filePath(QStringLiteral("base")), work.filePath(QStringLiteral("next"))}, work.path());
        QVERIFY2(result.exitCode == 5, qPrintable(errorLines(result)));
        // Pairing by file name would find no partner for any of the four shots on either side and
        // report them as missing and new. Pairing by address and size leaves the one real change.
        QCOMPARE(result.outLines().size(), 1);
        QVERIFY2(
            result.outLines().front().startsWith(QStringLiteral("https://example.org/p1 200x150: изменено")),
            qPrintable(result.outLines().front()));
    }

    // A JPEG of print work (CMYK or YCCK; made by ImageMagick's "convert cmyk-source.png
    // -colorspace CMYK cmyk.jpg", which writes YCCK with Adobe's inverted inks) reads as the colours
    // it was made from, alone and in folders.
    void cmykJpeg()
    {
        QTemporaryDir work;
        const QString source = QStringLiteral(FIXTURES_DIR "/diff/cmyk-source.png");
        const QString cmyk = QStringLiteral(FIXTURES_DIR "/diff/cmyk.jpg");
        // The threshold is set low on its scale up to 1, so that even a slight shift from reading
        // the inks wrongly would count as a change.
        ToolRun run =
            diff({QStringLiteral("--threshold"), QStringLiteral("0.02"), source, cmyk}, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(errorLines(run)));
        QVERIFY2(run.out.isEmpty(), run.out.constData());

        // QFile::copy() makes no folders and refuses to replace an existing file, so both folders
        // are made first and each copy goes to a new name.
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("base"))));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("next"))));
        QVERIFY(QFile::copy(cmyk, work.filePath(QStringLiteral("base/shot.jpg"))));
        // The PNG is stored under a .jpg name so that both files have the same relative path and
        // form a pair. The tool must therefore go by a file's content and not by its suffix.
        QVERIFY(QFile::copy(source, work.filePath(QStringLiteral("next/shot.jpg"))));
        // Another picture: the same inks read against other colours are a change.
        save(work.filePath(QStringLiteral("base/other.jpg")), picture(64, 48, QColor(40, 90, 200)));
        QVERIFY(QFile::copy(cmyk, work.filePath(QStringLiteral("next/other.jpg"))));
        run = diff({QStringLiteral("base"), QStringLiteral("next")}, work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 5, qPrintable(errorLines(run)));
        // The shot.jpg pair prints nothing, so the CMYK file also matches its source in a folder
        // run and without the --threshold option.
        QCOMPARE(run.outLines().size(), 1);
        QVERIFY2(run.outLines().front().startsWith(QStringLiteral("other.jpg: изменено")),
                 qPrintable(run.outLines().front()));
        QVERIFY2(errorsOf(run).isEmpty(), qPrintable(run.errText()));
    }

    // A file in a folder that is no picture or is cut short is bad input, as two such pictures are:
    // each is named, the other pairs are still compared and printed, and the exit code is 2.
    void brokenFilesInFolders()
    {
        QTemporaryDir work;
        const QDir base(work.filePath(QStringLiteral("base"))), next(work.filePath(QStringLiteral("next")));
        const QImage a = picture(200, 150, QColor(40, 90, 200)), b = picture(200, 150, QColor(200, 40, 40));
        for (const QString &file :
             {QStringLiteral("same.jpg"), QStringLiteral("changed.jpg"), QStringLiteral("x/cut.jpg"),
              QStringLiteral("page.png"), QStringLiteral("bad-base.jpg")})
            save(base.filePath(file), a);
        save(next.filePath(QStringLiteral("same.jpg")), a);
        save(next.filePath(QStringLiteral("changed.jpg")), b);
        save(next.filePath(QStringLiteral("bad-base.jpg")), a);
        QString error;
        const QByteArray jpeg = rv::encodeJpeg(a, 90, &error);
        QVERIFY(QDir().mkpath(next.filePath(QStringLiteral("x"))));
        writeBytes(next.filePath(QStringLiteral("x/cut.jpg")), jpeg.left(jpeg.size() / 2));
        writeBytes(next.filePath(QStringLiteral("page.png")), "<html></html>");
        // Replaces the good picture saved by the loop above, so it has to come after it. With this
        // the bad file is once on the base side and twice on the new side, and both sides are
        // covered.
        writeBytes(base.filePath(QStringLiteral("bad-base.jpg")), jpeg.left(300));
        const QString out = work.filePath(QStringLiteral("out"));
        const ToolRun run = diff({QStringLiteral("--out"), out, base.path(), next.path()}, work.path());
        QVERIFY(run.finished);
        // One pair did change, which alone would give 5; bad input takes precedence over a
        // difference.
        QVERIFY2(run.exitCode == 2, qPrintable(errorLines(run)));
        QCOMPARE(run.outLines().size(), 1);
        QVERIFY2(run.outLines().front().startsWith(QStringLiteral("changed.jpg: изменено")),
                 qPrintable(run.outLines().front()));
        const QStringList errors = errorsOf(run);
        QCOMPARE(errors.size(), 3);
        // Each error must start with the full path of the broken file itself, not of its good
        // partner in the other folder. The order of the three errors is left open.
        for (const QString &file :
             {next.filePath(QStringLiteral("x/cut.jpg")), next.filePath(QStringLiteral("page.png")),
              base.filePath(QStringLiteral("bad-base.jpg"))})
            QVERIFY2(std::any_of(errors.cbegin(), errors.cend(),
                                 [&file](const QString &line) {
                                     return line.startsWith(
                                         QStringLiteral("resolvista-diff: \"%1\": ").arg(file));
                                 }),
                     qPrintable(file + u'\n' + errors.join(u'\n')));
        QVERIFY2(run.errText().contains(QStringLiteral("не читается 3")), qPrintable(run.errText()));
        // The changed pair has its picture and the report is written.
        QVERIFY(QFileInfo(QDir(out).filePath(QStringLiteral("changed.diff.png"))).isFile());
        QVERIFY(QFileInfo(QDir(out).filePath(QStringLiteral("report.html"))).isFile());
    }

    // A folder that cannot be listed is an error naming it, not a folder whose pictures are gone;
    // the rest is compared.
    void unreadableFolder()
    {
        QTemporaryDir work;
        const QDir base(work.filePath(QStringLiteral("base"))), next(work.filePath(QStringLiteral("next")));
        const QImage a = picture(200, 150, QColor(40, 90, 200)), b = picture(200, 150, QColor(200, 40, 40));
        save(base.filePath(QStringLiteral("changed.jpg")), a);
        save(next.filePath(QStringLiteral("changed.jpg")), b);
        save(base.filePath(QStringLiteral("locked/a.jpg")), a);
        save(next.filePath(QStringLiteral("locked/a.jpg")), a);
        save(next.filePath(QStringLiteral("locked/new.jpg")), a);
        save(base.filePath(QStringLiteral("open/a.jpg")), a);
        save(next.filePath(QStringLiteral("open/a.jpg")), a);
        // Root reads any folder; without the capabilities that let it, it is held to the bits too.
        QString program = QStringLiteral(DIFF_TOOL);
        QStringList args{base.path(), next.path()};
        // When root starts a program, the capabilities it gets are limited by the bounding set.
        // Taking these two out makes the tool obey the permission bits although it still runs as
        // root. The arguments are put in front in reverse, giving setpriv, its option, the tool
        // and then the two folders. As the program may now be setpriv, the test calls runTool()
        // directly and not diff().
        if (::geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP("running as root without setpriv: no folder is unreadable");
            args.prepend(program);
            args.prepend(QStringLiteral("--bounding-set=-dac_override,-dac_read_search"));
            program = setpriv;
        }
        // Each side is locked in turn, as the wrong answer would differ. With next locked,
        // locked/a.jpg of the base would look missing; with base locked, locked/a.jpg and
        // locked/new.jpg would look new.
        for (const QDir &locked : {next, base}) {
            const QString folder = locked.filePath(QStringLiteral("locked"));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions()));
            const ToolRun run = runTool(args, work.path(), program);
            // The permissions come back before the run is checked: a failing check leaves the test
            // at once, and QTemporaryDir could not then clear a folder it cannot list. The next
            // round also needs this side readable again.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
            QVERIFY(run.finished);
            QVERIFY2(run.exitCode == 2, qPrintable(errorLines(run)));
            // Neither "missing" nor "new" for what lies in the folder: only the other pair's change.
            QCOMPARE(run.outLines().size(), 1);
            QVERIFY2(run.outLines().front().startsWith(QStringLiteral("changed.jpg: изменено")),
                     qPrintable(run.out));
            const QStringList errors = errorsOf(run);
            // One error for the folder as a whole, not one for each picture in it. The open/a.jpg
            // pair is equal and stays silent.
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.front().startsWith(
                         QStringLiteral("resolvista-diff: Папка \"%1\" не читается: ").arg(folder)),
                     qPrintable(errors.front()));
        }
    }

    // An output folder that cannot be made is 4, not a comparison that found nothing.
    void outputNotWritable()
    {
        QTemporaryDir work;
        const QImage a = picture(100, 80, QColor(40, 90, 200));
        save(work.filePath(QStringLiteral("a.jpg")), a);
        // The pictures differ, so the run would end with 5 if the output could be written; the
        // failed output has to win.
        save(work.filePath(QStringLiteral("b.jpg")), picture(100, 80, QColor(200, 40, 40)));
        // A plain file stands where a folder is needed, so blocked/out cannot be made by any user.
        // Taking away write permission would not stop root.
        writeBytes(work.filePath(QStringLiteral("blocked")), "a file");
        const ToolRun run = diff({QStringLiteral("--out"), work.filePath(QStringLiteral("blocked/out")),
                                  QStringLiteral("a.jpg"), QStringLiteral("b.jpg")},
                                 work.path());
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 4, qPrintable(errorLines(run)));
    }
};

// No GUI application is needed: QImage, and QPainter filling a rectangle on one, work without it,
// so the tests run on a machine without a display.
QTEST_GUILESS_MAIN(TstDiffTool)
#include "tst_difftool.moc"
