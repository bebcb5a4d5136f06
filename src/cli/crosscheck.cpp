/*
 * Pairs each other engine's picture of a page and size with Chromium's and queues the two for
 * comparison once both are written. shotWritten() remembers files by page and size and calls
 * compare(), which leaves a Pending record for the queue's callback to fill. finish() waits for
 * the queue and copies the records into the manifest's shots, so it has to come after the last
 * shotWritten().
 */
#include "cli/crosscheck.h"

#include "cli/tooltexts.h"
#include "core/engines.h"
#include "core/picturepairs.h"

#include <QDir>
#include <QFileInfo>

namespace rv {

// Owned by both m_pending and the queue's callback, so the outcome has a place to go whichever
// lets go first.
struct CrossCheckRun::Pending
{
    bool done = false;
    PairOutcome outcome;
};

namespace {

QString shotKey(const QString &address, const QString &size)
{
    return address + u'\n' + size;
}

} // namespace

CrossCheckRun::CrossCheckRun(const CaptureArgs &args)
    : m_args(args), m_outDir(QFileInfo(args.outDir).absoluteFilePath())
{
    CompareSettings settings;
    settings.diff.threshold = args.threshold;
    settings.failRatio = args.failRatio;
    m_queue = std::make_unique<ComparisonQueue>(settings);
}

CrossCheckRun::~CrossCheckRun() = default;

void CrossCheckRun::shotWritten(const QString &address, const QString &, const QString &size,
                                const QString &engine, const QString &file)
{
    const QString key = shotKey(address, size);
    QHash<QString, QString> &files = m_files[key];
    files.insert(engine, file);
    // Engines may finish in any order. If A, Chromium and B arrive in turn, the second call queues
    // A's pair and the third B's.
    if (engine == kChromium) {
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (it.key() != kChromium)
                compare(key, it.key(), file, it.value());
        }
    } else if (files.contains(kChromium)) {
        compare(key, engine, files.value(kChromium), file);
    }
}

void CrossCheckRun::compare(const QString &key, const QString &engine, const QString &chromiumFile,
                            const QString &file)
{
    auto pending = std::make_shared<Pending>();
    m_pending.insert(key + u'\n' + engine, pending);
    const QFileInfo info(file);
    // A bare file name has the path ".", which is dropped: home/800.jpg gives home/800.cross.png
    // under the report folder, 800.jpg just 800.cross.png.
    const QString folder = info.path() == u"." ? QString() : info.path() + u'/';
    const QString diff =
        QLatin1String(kReportFolder) + u'/' + folder + info.completeBaseName() + QStringLiteral(".cross.png");
    // Both pictures and the difference are the output folder's, reached without following a link.
    m_queue->add({QDir(m_outDir).filePath(chromiumFile), QDir(m_outDir).filePath(file),
                  QDir(m_outDir).filePath(diff), m_outDir, m_outDir},
                 [pending](const PairOutcome &outcome) {
                     pending->outcome = outcome;
                     pending->done = true;
                 });
}

void CrossCheckRun::finish(Manifest *manifest, QStringList *written, QStringList *lines)
{
    m_queue->waitForAll();
    for (ManifestPage &page : manifest->pages) {
        for (ManifestShot &shot : page.shots) {
            if (shot.engine.isEmpty() || shot.status != u"written")
                continue;
            const auto it = m_pending.constFind(shotKey(page.address, shot.size) + u'\n' + shot.engine);
            // Chromium's own shots have no record, nor do those whose Chromium picture was never
            // reported; their cross field stays untouched.
            if (it == m_pending.cend() || !(*it)->done)
                continue;
            const PairOutcome &o = (*it)->outcome;
            CrossCheck cross;
            if (o.diff.total > 0) {
                cross.changedPixels = o.diff.changed;
                cross.ratio = o.diff.ratio();
            }
            if (!o.diffFile.isEmpty()) {
                // The manifest gets the path relative to the output folder, with forward slashes;
                // the written list gets it under the folder as given in the arguments.
                cross.file = QDir::fromNativeSeparators(QDir(m_outDir).relativeFilePath(o.diffFile));
                written->append(QDir(m_args.outDir).filePath(cross.file));
            }
            QStringList reasons;
            if (!o.reason.isEmpty())
                reasons << o.reason;
            if (!o.diffError.isEmpty())
                reasons << texts::diffPictureNotWritten(o.diffError);
            cross.reason = reasons.join(QStringLiteral("; "));
            shot.cross = cross;
            lines->append(texts::crossChecked(shot.file, percentText(cross.ratio), cross.reason));
        }
    }
}

} // namespace rv
