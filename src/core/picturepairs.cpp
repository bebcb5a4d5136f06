#include "core/picturepairs.h"
#include "core/manifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace rv {

namespace {

const QString kManifestName = QStringLiteral("manifest.json");

// The written shots of a manifest, by what names them across runs.
struct Shot
{
    QString key;
    QString label;
    QString file;
};

QList<Shot> writtenShots(const Manifest &manifest)
{
    // One address on both sides: its sizes pair whatever the address, so that a page can be held
    // against its copy on another server.
    const bool onePage = manifest.pages.size() == 1 && manifest.pages.front().name.isEmpty();
    QList<Shot> shots;
    for (const ManifestPage &page : manifest.pages) {
        for (const ManifestShot &shot : page.shots) {
            if (shot.status != u"written")
                continue;
            const QString key = onePage ? shot.size : page.address + u'\n' + shot.size;
            shots.append({key, onePage ? shot.size : page.address + u' ' + shot.size, shot.file});
        }
    }
    return shots;
}

} // namespace

QStringList picturesBelow(const QString &dir, const QStringList &skip)
{
    QStringList skipped;
    for (const QString &s : skip) {
        const QString canonical = QFileInfo(s).canonicalFilePath();
        if (!canonical.isEmpty())
            skipped << canonical + u'/';
    }
    const QString top = QFileInfo(dir).absoluteFilePath();
    const QDir root(top);
    QStringList found;
    QDirIterator it(top, {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png")},
                    QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir::fromNativeSeparators(root.relativeFilePath(path));
        if (relative.startsWith(QLatin1String(kReportFolder) + u'/'))
            continue;
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (std::any_of(skipped.cbegin(), skipped.cend(),
                        [&canonical](const QString &s) { return canonical.startsWith(s); }))
            continue;
        found << relative;
    }
    found.sort();
    return found;
}

bool pairFolders(const QString &baseDir, const QString &newDir, const QStringList &skip,
                 QList<PicturePair> *pairs, QString *error)
{
    pairs->clear();
    const QDir base(baseDir), next(newDir);
    const QString baseManifest = base.filePath(kManifestName);
    const QString newManifest = next.filePath(kManifestName);
    if (QFileInfo(baseManifest).isFile() && QFileInfo(newManifest).isFile()) {
        Manifest b, n;
        if (!readManifest(baseManifest, &b, error) || !readManifest(newManifest, &n, error))
            return false;
        const QList<Shot> baseShots = writtenShots(b);
        const QList<Shot> newShots = writtenShots(n);
        // A page of one run against a site run pairs nothing: the keys differ in kind.
        QHash<QString, qsizetype> baseAt;
        for (qsizetype i = 0; i < baseShots.size(); ++i)
            baseAt.insert(baseShots[i].key, i);
        QSet<qsizetype> paired;
        for (const Shot &shot : newShots) {
            PicturePair pair;
            pair.label = shot.label;
            pair.newFile = QFileInfo(next.filePath(shot.file)).absoluteFilePath();
            pair.relative = shot.file;
            const auto at = baseAt.constFind(shot.key);
            if (at != baseAt.cend() && !paired.contains(*at)) {
                paired.insert(*at);
                pair.baseFile = QFileInfo(base.filePath(baseShots[*at].file)).absoluteFilePath();
            }
            pairs->append(pair);
        }
        for (qsizetype i = 0; i < baseShots.size(); ++i) {
            if (paired.contains(i))
                continue;
            pairs->append({baseShots[i].label, QFileInfo(base.filePath(baseShots[i].file)).absoluteFilePath(),
                           QString(), baseShots[i].file});
        }
        return true;
    }

    const QStringList newFiles = picturesBelow(newDir, skip);
    const QStringList baseFiles = picturesBelow(baseDir, skip);
    const QSet<QString> inBase(baseFiles.cbegin(), baseFiles.cend());
    const QSet<QString> inNew(newFiles.cbegin(), newFiles.cend());
    for (const QString &relative : newFiles) {
        PicturePair pair;
        pair.label = relative;
        pair.relative = relative;
        pair.newFile = QFileInfo(next.filePath(relative)).absoluteFilePath();
        if (inBase.contains(relative))
            pair.baseFile = QFileInfo(base.filePath(relative)).absoluteFilePath();
        pairs->append(pair);
    }
    for (const QString &relative : baseFiles) {
        if (!inNew.contains(relative))
            pairs->append(
                {relative, QFileInfo(base.filePath(relative)).absoluteFilePath(), QString(), relative});
    }
    return true;
}

} // namespace rv
