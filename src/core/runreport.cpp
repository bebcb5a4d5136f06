/*
 * Turns a run's manifest into report cards and has writeReport put them on the page.
 * runReportCards goes through the pages and their shots in manifest order and then adds the
 * missing shots, so those come last. writeRunReport takes the heading and the comparison's details
 * from the manifest and wraps a failure's cause in a message that names the file.
 */
#include "core/runreport.h"

#include "core/coretexts.h"
#include "core/engines.h"

#include <QDir>
#include <QFileInfo>

namespace rv {

QList<ReportCard> runReportCards(const Manifest &manifest)
{
    QList<ReportCard> cards;
    for (const ManifestPage &page : manifest.pages) {
        for (const ManifestShot &shot : page.shots) {
            ReportCard card;
            card.title = page.address;
            card.size = shot.size;
            // An empty engine in a manifest that lists engines stands for Chromium; without such a
            // list the card names none.
            if (!manifest.engines.isEmpty())
                card.engine = shot.engine.isEmpty() ? kChromium : shot.engine;
            if (shot.cross) {
                card.crossFile = shot.cross->file;
                card.crossRatio = shot.cross->ratio;
            }
            const bool written = shot.status == u"written";
            // A shot that was not written keeps the card's defaults: no picture, no size and a
            // time of -1.
            if (written) {
                card.newFile = shot.file;
                card.newSize = QSize(shot.width, shot.height);
                card.ms = shot.ms;
            }
            card.note = shot.error;
            // The order matters: a shot that was not written is "failed" even if it carries a
            // diff.
            if (!written) {
                card.status = QStringLiteral("failed");
            } else if (!shot.diff) {
                card.status = QStringLiteral("taken");
            } else {
                const ShotDiff &d = *shot.diff;
                card.status = d.status;
                card.diffFile = d.file;
                // A shot that is the same shows its own picture for the baseline's: the two do not
                // differ, and the baseline's stays outside the folder.
                card.baseFile = d.status == u"same" ? shot.file : d.baseline;
                // A new shot has nothing to be measured against, so ratio stays at -1 and the page
                // gets no figure for it.
                if (d.status != u"new") {
                    card.ratio = d.ratio;
                    card.changedPixels = d.changedPixels;
                }
                card.note = d.reason;
            }
            // Added last, since the branches above set the note anew; an earlier reason is kept in
            // front, joined by "; ".
            if (!page.settled)
                card.note = card.note.isEmpty() ? texts::pageNotSettled()
                                                : card.note + QStringLiteral("; ") + texts::pageNotSettled();
            cards.append(card);
        }
    }
    for (const MissingShot &missing : manifest.missing) {
        ReportCard card;
        card.title = missing.address.isEmpty() ? missing.file : missing.address;
        card.size = missing.size;
        card.status = QStringLiteral("missing");
        card.baseFile = missing.copy;
        if (!manifest.engines.isEmpty())
            card.engine = missing.engine.isEmpty() ? kChromium : missing.engine;
        card.note = texts::missingFromRun();
        cards.append(card);
    }
    return cards;
}

bool writeRunReport(const QString &outDir, const Manifest &manifest, QString *path, QString *error)
{
    ReportInfo info;
    info.compared = manifest.compared;
    info.engines = manifest.engines;
    if (manifest.compared) {
        info.heading = texts::reportComparedHeading();
        info.baseline = QDir::toNativeSeparators(manifest.baselineFolder);
        info.threshold = manifest.threshold;
    } else {
        info.heading = texts::reportShotsHeading();
    }
    const QString file = QDir(outDir).filePath(QStringLiteral("report.html"));
    // Set before the write, so the caller has the path even when the write fails.
    if (path)
        *path = file;
    QString cause;
    if (!writeReport(file, info, runReportCards(manifest), &cause)) {
        if (error)
            *error = texts::cannotWriteFile(QFileInfo(file).absoluteFilePath(), cause);
        return false;
    }
    return true;
}

} // namespace rv
