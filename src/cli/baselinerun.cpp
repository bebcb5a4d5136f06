/*
 * Compares the pictures of a capture run with an earlier set, the baseline, and can then put the
 * differing ones into that set. open() has to succeed first: it lists the baseline's shots, from
 * its manifest or from the JPEGs in the folder, indexes them and makes the comparison queue.
 * shotWritten() records a new picture and queues its comparison, and finish() waits for the queue,
 * puts the outcomes into the run's manifest and adds the baseline shots that the run did not take.
 * update() works from the diffs finish() left in that manifest, so it comes last. setPages() has
 * to come before finish() in a sharded run, where it decides which shard reports a missing shot.
 */
#include "cli/baselinerun.h"

#include "cli/tooltexts.h"
#include "core/atomicfile.h"
#include "core/engines.h"
#include "core/jpegrows.h"
#include "core/picturepairs.h"
#include "core/safepath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace rv {

namespace {

const QString kManifestName = QStringLiteral("manifest.json");

// OUT/_report/<file without its extension><suffix>
QString reportFile(const QString &file, const QString &suffix)
{
    // The folders of the shot are kept: "home/1280.jpg" with ".diff.png" ends in
    // "home/1280.diff.png". QFileInfo gives "." as the path of a bare file name, which is dropped
    // so that it does not get into the result.
    const QFileInfo info(file);
    const QString folder = info.path() == u"." ? QString() : info.path() + u'/';
    return QLatin1String(kReportFolder) + u'/' + folder + info.completeBaseName() + suffix;
}

} // namespace

// What became of one written shot.
struct BaselineRun::Taken
{
    QString address;
    QString size;
    QString file;     // relative to OUT
    QString baseFile; // relative to the baseline; empty: the baseline has none
    // Stays false until the outcome is known: set at once for a shot the baseline lacks, else by
    // the queue's callback. finish() passes over a record that is not done.
    bool done = false;
    PairOutcome outcome;
};

BaselineRun::BaselineRun(const CaptureArgs &args) : m_args(args), m_siteRun(args.siteRun())
{
    m_dir = QFileInfo(args.baseline).absoluteFilePath();
    m_outDir = QFileInfo(args.outDir).absoluteFilePath();
}

BaselineRun::~BaselineRun() = default;

// The identity of a shot, its parts split by newlines; an empty engine counts as Chromium. When
// the baseline's manifest has a single unnamed page and this is no site run, the address is left
// out, so one page can be compared across two addresses. The result depends on m_baseOnePage, so
// no key may be made before open() has set it.
QString BaselineRun::key(const QString &address, const QString &size, const QString &engine) const
{
    const QString shot = size + u'\n' + (engine.isEmpty() ? kChromium : engine);
    return m_baseOnePage && !m_siteRun ? shot : address + u'\n' + shot;
}

bool BaselineRun::open(QString *error)
{
    const QFileInfo info(m_dir);
    if (!info.exists()) {
        if (!m_args.updateBaseline) {
            *error = texts::noBaselineFolder(QDir::toNativeSeparators(m_dir));
            return false;
        }
        // Made by the update, once there is something to put in it.
        m_created = true;
    } else if (!info.isDir()) {
        *error = texts::baselineNotFolder(QDir::toNativeSeparators(m_dir));
        return false;
    }
    // Both paths were made absolute in the constructor, so a relative and a full spelling of the
    // folder do not pass for two folders.
    if (m_dir == m_outDir) {
        *error = texts::baselineIsOut(QDir::toNativeSeparators(m_dir));
        return false;
    }
    const QString manifest = QDir(m_dir).filePath(kManifestName);
    // A link in the manifest's place is not taken for a folder without one: reading refuses it.
    InsideEntry entry;
    entryInside(m_dir, kManifestName, &entry, nullptr);
    // Whatever is there goes to readManifest(), so an unreadable manifest ends in an error and
    // does not turn the baseline into a plain folder of pictures.
    if (entry.kind != InsideEntry::Missing) {
        QString why;
        if (!readManifest(manifest, &m_base, &why)) {
            *error = texts::badBaseline(why);
            return false;
        }
        m_hasManifest = true;
        m_baseOnePage = m_base.pages.size() == 1 && m_base.pages.front().name.isEmpty();
        for (const ManifestPage &page : std::as_const(m_base.pages)) {
            for (const ManifestShot &shot : page.shots) {
                // A shot that was not written has no picture to compare with, so when this run
                // does take it, it counts as new.
                if (shot.status == u"written")
                    m_baseShots.append({page.address, shot.size,
                                        shot.engine.isEmpty() ? kChromium : shot.engine, shot.file,
                                        shot.masks});
            }
        }
    } else {
        // A folder of pictures: the run's files by the same paths. Only JPEGs: the run writes
        // nothing else that is compared. An engine's files end in its name.
        for (const QString &file : picturesBelow(m_dir, {m_outDir})) {
            if (!file.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
                continue;
            // The name is all there is to go by: the size is the file name without its extension
            // and without the suffix of an engine. With no such suffix the shot is Chromium's.
            QString size = QFileInfo(file).completeBaseName();
            QString engine = kChromium;
            for (const QString &other : knownEngines()) {
                if (other != kChromium && size.endsWith(engineSuffix(other))) {
                    size.chop(engineSuffix(other).size());
                    engine = other;
                }
            }
            // The address stays empty, as a picture does not tell it. Such shots are therefore
            // found by their file path and not by key().
            m_baseShots.append({QString(), size, engine, file});
        }
    }
    // The index holds positions in m_baseShots, so the list must keep its order from here on.
    // Lookups must choose between key and file path by m_hasManifest just as this loop does, or
    // they find nothing.
    for (qsizetype i = 0; i < m_baseShots.size(); ++i) {
        const BaseShot &shot = m_baseShots.at(i);
        m_baseAt.insert(m_hasManifest ? key(shot.address, shot.size, shot.engine) : shot.file, i);
    }
    CompareSettings settings;
    settings.diff.threshold = m_args.threshold;
    settings.failRatio = m_args.failRatio;
    // Made only when all checks have passed: shotWritten() and finish() use the queue without
    // testing it, so they need an open() that returned true.
    m_queue = std::make_unique<ComparisonQueue>(settings);
    return true;
}

void BaselineRun::setPages(const QStringList &addresses, const QStringList &names,
                           const QStringList &allAddresses, const QStringList &allNames)
{
    // The first two lists are the pages this run takes, the last two the whole list before it was
    // split. ours() needs both to tell a page of another shard from one that no shard takes.
    m_pageAddresses = QSet<QString>(addresses.cbegin(), addresses.cend());
    m_pageNames = QSet<QString>(names.cbegin(), names.cend());
    m_allAddresses = QSet<QString>(allAddresses.cbegin(), allAddresses.cend());
    m_allNames = QSet<QString>(allNames.cbegin(), allNames.cend());
}

// Keeps a missing shot from being reported by several shards. A page that shard 2 takes is in the
// whole list but not in shard 1's own, so only shard 2 answers true; a page gone from the list
// altogether is left to shard 1. The name counts only where the address is empty.
bool BaselineRun::ours(const QString &address, const QString &name) const
{
    if (!m_args.shard)
        return true;
    // A page of the list belongs to the shard that takes it; what the list does not have, to the
    // first shard only.
    if (!address.isEmpty())
        return m_pageAddresses.contains(address) ||
               (!m_allAddresses.contains(address) && m_args.shard->index == 1);
    return m_pageNames.contains(name) || (!m_allNames.contains(name) && m_args.shard->index == 1);
}

void BaselineRun::shotWritten(const QString &address, const QString &size, const QString &engine,
                              const QString &file, const QList<QRect> &masks)
{
    // Shared between m_taken and the queue's callback, so the record lives as long as either still
    // needs it.
    auto taken = std::make_shared<Taken>();
    taken->address = address;
    taken->size = size;
    taken->file = file;
    m_taken.insert(key(address, size, engine), taken);
    const auto at = m_baseAt.constFind(m_hasManifest ? key(address, size, engine) : file);
    // Nothing to compare with, so the outcome is settled here without the queue.
    if (at == m_baseAt.cend()) {
        taken->done = true;
        taken->outcome.status = PairStatus::New;
        return;
    }
    // With a manifest the match is by key, so the baseline's file may have another path than the
    // run's. Its own path is kept for the report's copy.
    taken->baseFile = m_baseShots.at(*at).file;
    const QString diffPath = QDir(m_outDir).filePath(reportFile(file, QStringLiteral(".diff.png")));
    // The baseline may come from elsewhere (a pull request's): its pictures are not read through a
    // link, which makes the shot changed with the reason.
    m_queue->add({QDir(m_dir).filePath(taken->baseFile), QDir(m_outDir).filePath(file), diffPath, m_dir,
                  m_outDir, m_baseShots.at(*at).masks + masks},
                 [taken](const PairOutcome &outcome) {
                     taken->outcome = outcome;
                     taken->done = true;
                 });
}

// Returns the copy's path relative to OUT, or an empty string when it could not be made. The
// baseline file keeps its own extension: "home/1280.jpeg" beside the run's "home/1280.jpg" becomes
// "home/1280.baseline.jpeg" in the report.
QString BaselineRun::copyForReport(const QString &baseFile, const QString &relative, QStringList *written,
                                   QString *cause) const
{
    const QString suffix = QStringLiteral(".baseline.") + QFileInfo(baseFile).suffix();
    const QString target = reportFile(relative, suffix);
    // A second name for the same file where the file system allows it, else a copy; either way
    // renamed into place whole. The baseline's file itself is never written, and neither side is
    // reached through a link: the report's copy is a file of the baseline, never a link out of it.
    if (!linkOrCopyInside(m_dir, baseFile, m_outDir, target, cause))
        return QString();
    written->append(QDir(m_args.outDir).filePath(target));
    return target;
}

void BaselineRun::finish(Manifest *manifest, QStringList *written, QStringList *lines)
{
    // Must stay first: the outcomes read below are filled in by the queue's callbacks.
    m_queue->waitForAll();
    manifest->compared = true;
    manifest->baselineFolder = m_dir;
    manifest->threshold = m_args.threshold;
    manifest->failRatio = m_args.failRatio;
    manifest->missing.clear();
    // Indexed by the value of PairStatus, so a status added there needs a larger array.
    int counts[4] = {};
    QSet<QString> takenKeys;
    for (ManifestPage &page : manifest->pages) {
        for (ManifestShot &shot : page.shots) {
            const QString k = key(page.address, shot.size, shot.engine);
            // Noted before the check of the status: a shot that this run tried and failed to take
            // is not reported as missing from it.
            takenKeys.insert(m_hasManifest ? k : shot.file);
            const auto taken = m_taken.constFind(k);
            if (shot.status != u"written" || taken == m_taken.cend() || !(*taken)->done)
                continue;
            const PairOutcome &o = (*taken)->outcome;
            ShotDiff diff;
            diff.status = pairStatusName(o.status);
            // With no pixels compared there is no ratio to give, and the fields keep their
            // defaults.
            if (o.diff.total > 0) {
                diff.changedPixels = o.diff.changed;
                diff.ratio = o.diff.ratio();
            }
            diff.file = o.diffFile.isEmpty()
                            ? QString()
                            : QDir::fromNativeSeparators(QDir(m_outDir).relativeFilePath(o.diffFile));
            if (!diff.file.isEmpty())
                written->append(QDir(m_args.outDir).filePath(diff.file));
            QStringList reasons;
            if (!o.reason.isEmpty())
                reasons << o.reason;
            // A diff picture that could not be written leaves the status as it is; it only adds a
            // reason and a line of output.
            if (!o.diffError.isEmpty()) {
                reasons << texts::diffPictureNotWritten(o.diffError);
                lines->append(
                    texts::toolPrefix() +
                    texts::cannotWriteFile(reportFile(shot.file, QStringLiteral(".diff.png")), o.diffError));
            }
            if (o.status == PairStatus::Changed) {
                QString cause;
                diff.baseline = copyForReport((*taken)->baseFile, shot.file, written, &cause);
                if (diff.baseline.isEmpty() && !cause.isEmpty())
                    lines->append(texts::toolPrefix() +
                                  texts::cannotWriteFile(
                                      reportFile(shot.file, QStringLiteral(".baseline.jpg")), cause));
            }
            diff.reason = reasons.join(QStringLiteral("; "));
            ++counts[int(o.status)];
            if (o.status == PairStatus::Changed)
                lines->append(
                    texts::shotChanged(shot.file, percentText(diff.ratio), diff.changedPixels, diff.reason));
            else if (o.status == PairStatus::New)
                lines->append(texts::shotNew(shot.file));
            // A new shot counts as a difference too, not only a changed one.
            m_differs = m_differs || o.status != PairStatus::Same;
            shot.diff = diff;
        }
    }
    for (const BaseShot &shot : std::as_const(m_baseShots)) {
        const QString k = m_hasManifest ? key(shot.address, shot.size, shot.engine) : shot.file;
        // The first part of the path, "home" for "home/1280.jpg". In a site run ours() takes it
        // for the page's name when the baseline gives no address.
        const QString name = shot.file.section(u'/', 0, 0);
        // Only the engines this run takes: a run in Chromium alone says nothing of Firefox's shots.
        if (takenKeys.contains(k) || !m_args.engines.contains(shot.engine) ||
            !ours(shot.address, m_siteRun ? name : QString()))
            continue;
        MissingShot missing{shot.address, shot.size, shot.engine == kChromium ? QString() : shot.engine,
                            shot.file, QString()};
        QString cause;
        missing.copy = copyForReport(shot.file, shot.file, written, &cause);
        if (missing.copy.isEmpty() && !cause.isEmpty())
            lines->append(
                texts::toolPrefix() +
                texts::cannotWriteFile(reportFile(shot.file, QStringLiteral(".baseline.jpg")), cause));
        // Listed even when its copy failed; the copy's path is then empty.
        manifest->missing.append(missing);
        ++counts[int(PairStatus::Missing)];
        lines->append(
            texts::shotMissing(shot.address.isEmpty() ? shot.file : shot.address + u' ' + shot.size));
        m_differs = true;
    }
    lines->append(texts::comparisonSummary(counts[int(PairStatus::Same)], counts[int(PairStatus::Changed)],
                                           counts[int(PairStatus::New)], counts[int(PairStatus::Missing)]));
}

bool BaselineRun::update(const Manifest &manifest, QStringList *written, QString *error)
{
    const QDir base(m_dir);
    // Starting from the baseline's own manifest keeps the pages and shots that this run did not
    // touch.
    Manifest updated = m_base;
    if (!m_hasManifest) {
        updated = Manifest();
        updated.toolVersion = manifest.toolVersion;
        updated.browserName = manifest.browserName;
        updated.browserVersion = manifest.browserVersion;
        updated.fullHeight = manifest.fullHeight;
        updated.quality = manifest.quality;
    }
    QSet<QString> names;
    int nextPosition = 0;
    for (const ManifestPage &page : std::as_const(updated.pages)) {
        names.insert(page.name);
        // One past the highest position in use, so gaps do no harm: 0, 1 and 4 give 5.
        nextPosition = std::max(nextPosition, page.position + 1);
    }
    int replaced = 0;
    for (const ManifestPage &page : manifest.pages) {
        for (const ManifestShot &shot : page.shots) {
            // Changed and new shots pass. Those without a diff were not compared, and missing ones
            // are not looked at here, so update() removes nothing from the baseline.
            if (shot.status != u"written" || !shot.diff || shot.diff->status == u"same")
                continue;
            // The baseline's page: the one of this address, or the only one of a run of one page.
            qsizetype at = -1;
            for (qsizetype i = 0; i < updated.pages.size(); ++i) {
                if ((m_baseOnePage && !m_siteRun) || updated.pages.at(i).address == page.address) {
                    at = i;
                    break;
                }
            }
            if (at < 0) {
                // Added without its shots: they come in one by one below as their files are
                // written, so the page does not list a shot that has no file here.
                ManifestPage added = page;
                added.shots.clear();
                added.position = nextPosition++;
                // A name of the baseline stands for its own address: a new page takes another.
                if (names.contains(added.name)) {
                    const QString hash = QString::fromLatin1(
                        QCryptographicHash::hash(page.address.toUtf8(), QCryptographicHash::Sha1)
                            .toHex()
                            .left(10));
                    // A taken "home" becomes "home-" and ten hex digits of the address's hash,
                    // then the same with "-2", "-3" and so on until the name is free.
                    QString name = added.name + u'-' + hash;
                    for (int n = 2; names.contains(name); ++n)
                        name = added.name + u'-' + hash + u'-' + QString::number(n);
                    added.name = name;
                }
                names.insert(added.name);
                updated.pages.append(added);
                at = updated.pages.size() - 1;
            }
            // Taken only after a possible append, which may move the pages in memory and leave an
            // earlier reference dangling.
            ManifestPage &target = updated.pages[at];
            const auto baseAt =
                m_baseAt.constFind(m_hasManifest ? key(page.address, shot.size, shot.engine) : shot.file);
            QString file;
            if (baseAt != m_baseAt.cend())
                file = m_baseShots.at(*baseAt).file;
            else if (m_hasManifest)
                file = (target.name.isEmpty() ? QString() : target.name + u'/') + shot.size +
                       QStringLiteral(".jpg");
            else
                file = shot.file;
            QByteArray data;
            QString cause;
            const QString to = base.filePath(file);
            // Nothing is written through a link in the baseline: a link in a shot's place stays.
            if (!readFileInside(m_outDir, shot.file, &data, &cause, kMaxJpegFileBytes) ||
                !writeFileAtomically(to, data, &cause, Durability::Wait, m_dir)) {
                *error = texts::cannotWriteFile(QDir::toNativeSeparators(to), cause);
                // Stops at the first failure: the pictures replaced so far stay in place and in
                // the written list, and the manifest is not rewritten.
                return false;
            }
            written->append(to);
            ++replaced;
            ManifestShot approved = shot;
            approved.file = file;
            // Both results belong to this run's comparison and would mean nothing for a shot that
            // is now the baseline itself.
            approved.diff.reset();
            approved.cross.reset();
            auto same =
                std::find_if(target.shots.begin(), target.shots.end(), [&shot](const ManifestShot &s) {
                    return s.size == shot.size && s.engine == shot.engine;
                });
            if (same != target.shots.end())
                *same = approved;
            else
                target.shots.append(approved);
            if (!updated.sizes.contains(shot.size))
                updated.sizes.append(shot.size);
            // Worked out over all shots of the page, so one failed shot left from the baseline
            // keeps the page "failed" though this one was approved.
            target.status = std::all_of(target.shots.cbegin(), target.shots.cend(),
                                        [](const ManifestShot &s) { return s.status == u"written"; })
                                ? QStringLiteral("ok")
                                : QStringLiteral("failed");
            if (target.status == u"ok")
                target.error.clear();
        }
    }
    // The engines the baseline now has shots of.
    if (!manifest.engines.isEmpty()) {
        // A baseline manifest that names no engines counts as one of Chromium alone. Without a
        // manifest only this run's engines are listed.
        QStringList engines = updated.engines.isEmpty() ? QStringList{kChromium} : updated.engines;
        if (!m_hasManifest)
            engines.clear();
        // Follows the order of knownEngines(), whichever run brought an engine in.
        QStringList ordered;
        for (const QString &engine : knownEngines()) {
            if (engines.contains(engine) || manifest.engines.contains(engine))
                ordered << engine;
        }
        updated.engines = ordered;
        for (const ManifestBrowser &browser : manifest.browsers) {
            auto same =
                std::find_if(updated.browsers.begin(), updated.browsers.end(),
                             [&browser](const ManifestBrowser &b) { return b.engine == browser.engine; });
            if (same != updated.browsers.end())
                *same = browser;
            else
                updated.browsers.append(browser);
        }
    }
    // A plain folder of pictures stays one; a baseline with a manifest (or one made now) keeps it
    // true to its files.
    if ((m_hasManifest || m_created) && (replaced > 0 || m_created)) {
        updated.total = std::max(updated.total, int(updated.pages.size()));
        const QString path = base.filePath(kManifestName);
        // Written after all the pictures, so the new manifest does not name a file that is not
        // there yet.
        if (!writeManifest(path, updated, error))
            return false;
        written->append(path);
    }
    return true;
}

} // namespace rv
