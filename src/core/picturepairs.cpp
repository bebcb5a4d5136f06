/*
 * Matches the pictures of two folders and lists them as pairs in which either side may be empty.
 * When both folders hold a manifest, the written shots are joined by a key made from page address
 * and size, and the disk is not searched. Otherwise both trees are walked and files are joined by
 * equal relative path. Folders that fail to list take part in the second way only: their paths
 * become prefixes that keep one-sided pairs from being reported for files nobody could see.
 */
#include "core/picturepairs.h"
#include "core/manifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <filesystem>

namespace rv {

namespace {

// The written shots of a manifest, by what names them across runs.
struct Shot
{
    QString key;
    QString label;
    QString file;
    QList<QRect> masks;
};

QList<Shot> writtenShots(const Manifest &manifest)
{
    // One address on both sides: its sizes pair whatever the address, so that a page can be held
    // against its copy on another server.
    const bool onePage = manifest.pages.size() == 1 && manifest.pages.front().name.isEmpty();
    // With onePage the key is the size alone; otherwise a line break parts address from size in
    // the key, and a space does in the label.
    QList<Shot> shots;
    for (const ManifestPage &page : manifest.pages) {
        for (const ManifestShot &shot : page.shots) {
            // A shot with another status gets no pair from this manifest, so its counterpart in
            // the other run comes out one-sided.
            if (shot.status != u"written")
                continue;
            const QString key = onePage ? shot.size : page.address + u'\n' + shot.size;
            shots.append({key, onePage ? shot.size : page.address + u' ' + shot.size, shot.file, shot.masks});
        }
    }
    return shots;
}

} // namespace

QStringList picturesBelow(const QString &dir, const QStringList &skip, QList<UnreadableFolder> *unreadable)
{
    namespace fs = std::filesystem;
    QStringList skipped;
    // The closing slash keeps a skipped /a/shots from also hiding /a/shots2. A folder that does
    // not exist has an empty canonical path; adding it would leave the bare prefix "/", which
    // matches every absolute path.
    for (const QString &s : skip) {
        const QString canonical = QFileInfo(s).canonicalFilePath();
        if (!canonical.isEmpty())
            skipped << canonical + u'/';
    }
    const QString top = QFileInfo(dir).absoluteFilePath();
    const QDir root(top);
    auto isPicture = [](const QString &name) {
        return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
               name.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive) ||
               name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
    };
    QStringList found;
    // Folder by folder, so that one that cannot be listed is known and not taken for an empty one.
    QStringList folders{top};
    // The list serves as a stack, so folders come in no useful order; the sort at the end settles
    // the result.
    while (!folders.isEmpty()) {
        const QString folder = folders.takeLast();
        std::error_code ec;
        fs::directory_iterator it(fs::path(QFile::encodeName(folder).toStdString()), ec);
        // The error is tested before the iterator, since a failed increment also ends the walk.
        // Pictures found in the folder before the failure stay in the list.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::directory_entry &entry = *it;
            const QString name =
                QFile::decodeName(QByteArray::fromStdString(entry.path().filename().native()));
            if (name.startsWith(u'.'))
                continue;
            const QString path = folder + u'/' + name;
            std::error_code kind;
            // is_directory follows links, hence the second test: a linked folder could lead back
            // to its parent and never end. A link to a regular file still counts as a picture.
            if (entry.is_directory(kind) && !entry.is_symlink(kind)) {
                folders << path;
                continue;
            }
            if (!entry.is_regular_file(kind) || !isPicture(name))
                continue;
            const QString relative = QDir::fromNativeSeparators(root.relativeFilePath(path));
            if (relative.startsWith(QLatin1String(kReportFolder) + u'/'))
                continue;
            const QString canonical = QFileInfo(path).canonicalFilePath();
            // Compared by canonical path, so a link that points into a skipped folder is left out
            // too.
            if (std::any_of(skipped.cbegin(), skipped.cend(),
                            [&canonical](const QString &s) { return canonical.startsWith(s); }))
                continue;
            found << relative;
        }
        if (ec && unreadable)
            unreadable->append({folder, QString::fromLocal8Bit(ec.message())});
    }
    found.sort();
    return found;
}

bool pairFolders(const QString &baseDir, const QString &newDir, const QStringList &skip,
                 QList<PicturePair> *pairs, QString *error, QList<UnreadableFolder> *unreadable)
{
    // Cleared first, so a manifest that fails to read leaves no pairs from an earlier call.
    pairs->clear();
    const QDir base(baseDir), next(newDir);
    const QString baseManifest = base.filePath(kManifestFile);
    const QString newManifest = next.filePath(kManifestFile);
    if (QFileInfo(baseManifest).isFile() && QFileInfo(newManifest).isFile()) {
        Manifest b, n;
        if (!readManifest(baseManifest, &b, error) || !readManifest(newManifest, &n, error))
            return false;
        const QList<Shot> baseShots = writtenShots(b);
        const QList<Shot> newShots = writtenShots(n);
        // A page of one run against a site run pairs nothing: the keys differ in kind.
        QHash<QString, qsizetype> baseAt;
        // When a key repeats, the last shot with it wins; the earlier ones stay unpaired and are
        // listed as base only.
        for (qsizetype i = 0; i < baseShots.size(); ++i)
            baseAt.insert(baseShots[i].key, i);
        QSet<qsizetype> paired;
        for (const Shot &shot : newShots) {
            PicturePair pair;
            pair.label = shot.label;
            pair.newFile = QFileInfo(next.filePath(shot.file)).absoluteFilePath();
            pair.relative = shot.file;
            pair.masks = shot.masks;
            const auto at = baseAt.constFind(shot.key);
            // Each base shot is used once: a second new shot with the same key gets an empty
            // baseFile.
            if (at != baseAt.cend() && !paired.contains(*at)) {
                paired.insert(*at);
                pair.baseFile = QFileInfo(base.filePath(baseShots[*at].file)).absoluteFilePath();
                pair.masks += baseShots[*at].masks;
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

    // Gathered locally because the pairing below needs it even when the caller passes no list.
    QList<UnreadableFolder> unlisted;
    const QStringList newFiles = picturesBelow(newDir, skip, &unlisted);
    const qsizetype newUnlisted = unlisted.size();
    const QStringList baseFiles = picturesBelow(baseDir, skip, &unlisted);
    if (unreadable)
        *unreadable = unlisted;
    // What lies below a folder that could not be listed, relative: "" for the compared one itself.
    QStringList unknown;
    // The first newUnlisted entries came from the new folder, the rest from the base one. With /n
    // compared, an unlisted /n/a/b gives "a/b/"; /n itself gives "", with which every path starts,
    // so no pair is made at all.
    for (qsizetype i = 0; i < unlisted.size(); ++i) {
        const QString relative = QDir(i < newUnlisted ? newDir : baseDir).relativeFilePath(unlisted[i].path);
        unknown << (relative == u"." ? QString() : QDir::fromNativeSeparators(relative) + u'/');
    }
    auto known = [&unknown](const QString &relative) {
        return std::none_of(unknown.cbegin(), unknown.cend(),
                            [&relative](const QString &u) { return relative.startsWith(u); });
    };
    const QSet<QString> inBase(baseFiles.cbegin(), baseFiles.cend());
    const QSet<QString> inNew(newFiles.cbegin(), newFiles.cend());
    for (const QString &relative : newFiles) {
        if (!known(relative))
            continue;
        PicturePair pair;
        pair.label = relative;
        pair.relative = relative;
        pair.newFile = QFileInfo(next.filePath(relative)).absoluteFilePath();
        if (inBase.contains(relative))
            pair.baseFile = QFileInfo(base.filePath(relative)).absoluteFilePath();
        pairs->append(pair);
    }
    // Files in both folders were paired above; only those missing from the new one are left.
    for (const QString &relative : baseFiles) {
        if (!inNew.contains(relative) && known(relative))
            pairs->append(
                {relative, QFileInfo(base.filePath(relative)).absoluteFilePath(), QString(), relative});
    }
    return true;
}

} // namespace rv
