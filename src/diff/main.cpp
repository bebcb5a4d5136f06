// The comparison program: two pictures or two folders of pictures against each other, for scripts.
#include "core/comparison.h"
#include "core/coretexts.h"
#include "core/diffargs.h"
#include "core/picturediff.h"
#include "core/picturepairs.h"
#include "core/report.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <vector>

namespace {

const QString kPrefix = rv::texts::diffPrefix();

// The bytes go out in one call and are flushed at once, so lines to stdout and stderr keep the
// order they were printed in even when a script sends both to one place. The text is converted to
// the encoding of the system locale.
void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The result is meant to be returned from main, which keeps the message on stderr and exit code 2
// together.
int badInput(const QString &message)
{
    printLine(stderr, kPrefix + message);
    return 2;
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The line of a pair that is not the same; empty for one that is.
QString outcomeLine(const QString &name, const rv::PairOutcome &o)
{
    switch (o.status) {
    case rv::PairStatus::Same:
        return QString();
    case rv::PairStatus::New:
        return rv::texts::pairNew(name);
    case rv::PairStatus::Missing:
        return rv::texts::pairMissing(name);
    case rv::PairStatus::Changed:
        break;
    }
    // With no pixels counted there is no share to print, so the reason stands alone. Otherwise the
    // percentage and the pixel count come first and the reason, if there is one, follows.
    if (o.diff.total == 0)
        return rv::texts::pairChangedBecause(name, o.reason);
    QString line = rv::texts::pairChanged(name, rv::percentText(o.diff.ratio()), o.diff.changed);
    if (!o.reason.isEmpty())
        line += QStringLiteral("; ") + o.reason;
    return line;
}

// The difference picture of a pair: its relative path with .diff.png for its extension.
QString diffPathFor(const QString &outDir, const QString &relative)
{
    // Only the last extension is dropped: "menu/a.b.png" becomes "menu/a.b.diff.png" under outDir.
    // QFileInfo gives "." as the path of a bare name; it is left out, so "a.png" becomes plain
    // "a.diff.png".
    const QFileInfo info(relative);
    const QString folder = info.path() == u"." ? QString() : info.path() + u'/';
    return QDir(outDir).filePath(folder + info.completeBaseName() + QStringLiteral(".diff.png"));
}

rv::ReportCard cardFor(const QString &outDir, const QString &title, const QString &baseFile,
                       const QString &newFile, const rv::PairOutcome &o)
{
    rv::ReportCard card;
    card.title = title;
    card.status = rv::pairStatusName(o.status);
    card.baseFile = rv::reportPath(outDir, baseFile);
    card.newFile = rv::reportPath(outDir, newFile);
    card.diffFile = rv::reportPath(outDir, o.diffFile);
    card.newSize = o.diff.newSize;
    // When no pixels were counted, as for a pair with one side only, the card keeps its own
    // defaults for the ratio and the count.
    if (o.diff.total > 0) {
        card.ratio = o.diff.ratio();
        card.changedPixels = o.diff.changed;
    }
    card.ms = o.ms;
    card.note = o.reason;
    // The failed write is added behind the reason, and the separator appears only when there is a
    // reason to separate it from.
    if (!o.diffError.isEmpty())
        card.note += (card.note.isEmpty() ? QString() : QStringLiteral("; ")) +
                     rv::texts::diffPictureNotWrittenNote(o.diffError);
    return card;
}

} // namespace

// Exit codes: 0 for no difference, kExitChanged for at least one, 2 for bad input or arguments, 4
// for a folder or file that could not be written. The last lines rank them when several apply.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const rv::DiffArgsResult parsed = rv::parseDiffArgs(arguments);
    if (!parsed.ok()) {
        printLine(stderr, kPrefix + parsed.error);
        printLine(stderr, rv::texts::diffHelpHint());
        return 2;
    }
    const rv::DiffArgs &args = parsed.args;
    if (args.help) {
        printLine(stdout, rv::texts::diffUsage());
        return 0;
    }
    if (args.version) {
        printLine(stdout, QStringLiteral("resolvista-diff " RESOLVISTA_VERSION));
        return 0;
    }

    const QFileInfo base(args.base), next(args.next);
    // Existence is checked before the kinds are compared: isDir() is false for a missing path,
    // which would otherwise be reported as a folder set against a file.
    for (const QFileInfo &info : {base, next}) {
        if (!info.exists())
            return badInput(rv::texts::noSuchFileOrFolder(shown(info.filePath())));
    }
    if (base.isDir() != next.isDir())
        return badInput(rv::texts::folderAgainstFile(shown(base.filePath()), shown(next.filePath())));
    // An empty outDir means that neither difference pictures nor a report are wanted; the code
    // below tests for that before it writes.
    const QString outDir = args.outDir.isEmpty() ? QString() : QFileInfo(args.outDir).absoluteFilePath();
    // mkpath also succeeds for a folder that is already there, so a repeated run into the same
    // folder goes on.
    if (!outDir.isEmpty() && !QDir().mkpath(outDir)) {
        printLine(stderr, kPrefix + rv::texts::cannotCreateFolder(shown(outDir)));
        return 4;
    }
    rv::CompareSettings settings;
    settings.diff = args.diff;
    settings.failRatio = args.failRatio;
    QElapsedTimer clock;
    clock.start();

    bool writeFailed = false;
    bool changed = false;
    int broken = 0; // folders that cannot be listed and pictures that do not read: bad input
    QList<rv::ReportCard> cards;
    // Indexed by int(PairStatus), so the values of the four statuses must stay within 0 to 3.
    int counts[4] = {};

    if (!base.isDir()) {
        // Two pictures: each must be one.
        QString why;
        const rv::PictureSource baseImage = rv::PictureSource::fromFile(base.filePath(), &why);
        if (baseImage.isNull())
            return badInput(rv::texts::notAPicture(shown(base.filePath()), why));
        const rv::PictureSource nextImage = rv::PictureSource::fromFile(next.filePath(), &why);
        if (nextImage.isNull())
            return badInput(rv::texts::notAPicture(shown(next.filePath()), why));
        QElapsedTimer timer;
        timer.start();
        rv::DiffPicture picture;
        rv::PairOutcome o;
        // The difference picture is only asked for when there is a folder to put it in.
        o.diff =
            rv::comparePictures(baseImage, nextImage, settings.diff, outDir.isEmpty() ? nullptr : &picture);
        if (!o.diff.error.isEmpty())
            return badInput(QStringLiteral("\"%1\": %2")
                                .arg(shown((o.diff.baseBroken ? base : next).filePath()), o.diff.error));
        // The limit itself still passes: with a failRatio of 0.25, a ratio of exactly 0.25 is Same
        // and anything above it is Changed.
        const bool differs = o.diff.changed > 0 && o.diff.ratio() > settings.failRatio;
        o.status = differs ? rv::PairStatus::Changed : rv::PairStatus::Same;
        // Set for a Same pair too: outcomeLine prints nothing for it, but its card still shows the
        // change of size as a note.
        o.reason = rv::sizeChangeText(o.diff.baseSize, o.diff.newSize);
        if (differs && !outDir.isEmpty()) {
            const QString path = diffPathFor(outDir, next.fileName());
            QString cause;
            if (rv::writeDiffPicture(picture, path, &cause)) {
                o.diffFile = path;
            } else {
                // The run goes on after a failed write, so the line, the card and the report still
                // come out; writeFailed turns the exit code into 4 at the end.
                o.diffError = cause;
                writeFailed = true;
                printLine(stderr, kPrefix + rv::texts::cannotWriteFile(shown(path), cause));
            }
        }
        o.ms = timer.elapsed();
        changed = differs;
        ++counts[int(o.status)];
        const QString line = outcomeLine(shown(next.filePath()), o);
        if (!line.isEmpty())
            printLine(stdout, line);
        cards << cardFor(outDir, next.fileName(), base.absoluteFilePath(), next.absoluteFilePath(), o);
    } else {
        QList<rv::PicturePair> pairs;
        QString error;
        QList<rv::UnreadableFolder> unreadable;
        // A false result ends the run with code 2. Single folders that could not be read come back
        // in unreadable instead and only raise broken.
        if (!rv::pairFolders(base.filePath(), next.filePath(),
                             outDir.isEmpty() ? QStringList() : QStringList{outDir}, &pairs, &error,
                             &unreadable))
            return badInput(error);
        // Named, and the pairs of the rest still compared: what lies below them is not known.
        for (const rv::UnreadableFolder &folder : std::as_const(unreadable)) {
            printLine(stderr, kPrefix + rv::texts::folderUnreadable(shown(folder.path), folder.reason));
            ++broken;
        }
        rv::ComparisonQueue queue(settings, args.jobs.value_or(0));
        // One slot for each pair, empty until its comparison reports. The vector gets its full
        // size here, so a callback can fill its slot by index whatever order the jobs end in.
        std::vector<std::optional<rv::PairOutcome>> outcomes(size_t(pairs.size()));
        qsizetype printed = 0;
        auto flush = [&] {
            // Lines in the pairs' order, whichever finished first.
            while (printed < pairs.size() && outcomes[size_t(printed)]) {
                const rv::PicturePair &pair = pairs.at(printed);
                const rv::PairOutcome &o = *outcomes[size_t(printed)];
                if (!o.brokenFile.isEmpty()) {
                    // Not a change: an error of the input, as with two pictures.
                    printLine(stderr,
                              kPrefix + QStringLiteral("\"%1\": %2").arg(shown(o.brokenFile), o.reason));
                } else if (const QString line = outcomeLine(pair.label, o); !line.isEmpty()) {
                    printLine(stdout, line);
                }
                ++printed;
            }
        };
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            const rv::PicturePair &pair = pairs.at(i);
            rv::PairJob job{pair.baseFile, pair.newFile, QString()};
            job.ignore = pair.masks;
            // A difference picture needs both sides, so a new or missing picture leaves diffPath
            // empty.
            if (!outDir.isEmpty() && !pair.baseFile.isEmpty() && !pair.newFile.isEmpty()) {
                job.diffPath = diffPathFor(outDir, pair.relative);
            }
            // The index is captured by value because the loop moves on before the job ends;
            // everything else is captured by reference and must outlive the job.
            queue.add(job, [&, i](const rv::PairOutcome &o) {
                outcomes[size_t(i)] = o;
                if (!o.diffError.isEmpty()) {
                    writeFailed = true;
                    printLine(stderr,
                              kPrefix + rv::texts::cannotWriteFile(
                                            shown(diffPathFor(outDir, pairs.at(i).relative)), o.diffError));
                }
                flush();
            });
        }
        // Must come before the loop below, which opens each slot without testing it, and before
        // this block ends, since the callbacks refer to its locals.
        queue.waitForAll();
        flush();
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            const rv::PairOutcome &o = *outcomes[size_t(i)];
            // A pair with a broken file counts as bad input, not as a change, and stays out of
            // counts. It still gets its card.
            if (!o.brokenFile.isEmpty())
                ++broken;
            else {
                changed = changed || o.status != rv::PairStatus::Same;
                ++counts[int(o.status)];
            }
            cards << cardFor(outDir, pairs.at(i).label, pairs.at(i).baseFile, pairs.at(i).newFile, o);
        }
    }

    if (!outDir.isEmpty()) {
        rv::ReportInfo info;
        info.heading = rv::texts::comparisonHeading(shown(args.base), shown(args.next));
        info.baseline = shown(args.base);
        info.threshold = args.diff.threshold;
        info.compared = true;
        const QString path = QDir(outDir).filePath(QStringLiteral("report.html"));
        QString cause;
        if (!rv::writeReport(path, info, cards, &cause)) {
            writeFailed = true;
            printLine(stderr, kPrefix + rv::texts::cannotWriteFile(shown(path), cause));
        }
    }
    // The summary goes to stderr, which leaves stdout to the lines of differing pairs. broken also
    // includes unreadable folders, which have no card, so the numbers need not add up to
    // cards.size().
    printLine(stderr, kPrefix + rv::texts::pairsSummary(
                                    cards.size(), counts[int(rv::PairStatus::Changed)],
                                    counts[int(rv::PairStatus::New)], counts[int(rv::PairStatus::Missing)],
                                    counts[int(rv::PairStatus::Same)], broken, clock.elapsed()));
    // Bad input says more than a file not written, and that more than a change.
    if (broken)
        return 2;
    if (writeFailed)
        return 4;
    return changed ? rv::kExitChanged : 0;
}
