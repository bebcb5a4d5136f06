/*
 * Joins the results of several shard folders into one output folder with one manifest and, where
 * called for, a report. mergeShards reads the manifests, compares their settings, looks for
 * clashes between pages, and reads each picture it will copy, before it creates or writes
 * anything. Then it copies the pictures, writes the merged manifest and writes the report last. A
 * shard is known throughout by its index in folders, which also indexes manifests and isOut. The
 * first problem ends the merge with its text in error.
 */
#include "core/shardmerge.h"
#include "core/atomicfile.h"
#include "core/coretexts.h"
#include "core/jpegrows.h"
#include "core/picturediff.h"
#include "core/runreport.h"
#include "core/safepath.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace rv {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString displayPath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

// A picture a shard's manifest names, read without following a link: it must be a JPEG or PNG,
// and of the size the manifest gives a shot (an empty size: any).
bool readShardPicture(const QString &folder, const QString &file, QSize size, QByteArray *data,
                      QString *error)
{
    // readFileInside writes to its cause without a null test, so a local string is passed and the
    // caller's optional error is filled through setError.
    QString cause;
    if (!readFileInside(folder, file, data, &cause, kMaxJpegFileBytes)) {
        setError(error, texts::shardFileUnreadable(displayPath(folder), file, cause));
        return false;
    }
    const PictureSource picture = PictureSource::fromData(*data, &cause);
    if (picture.isNull()) {
        setError(error, texts::shardFileNotPicture(displayPath(folder), file, cause));
        return false;
    }
    if (!size.isEmpty() && picture.size() != size) {
        setError(error, texts::shardPictureWrongSize(displayPath(folder), file, picture.size(), size));
        return false;
    }
    return true;
}

} // namespace

bool mergeShards(const QStringList &folders, const QString &outDir, const QString &toolVersion,
                 QStringList *written, QString *error, bool report, Manifest *result)
{
    // The merged settings come from the first manifest, so at least one must exist.
    if (folders.isEmpty()) {
        setError(error, texts::noShardFolders());
        return false;
    }

    QList<Manifest> manifests;
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(kManifestFile);
        InsideEntry entry;
        // Only a manifest that is clearly absent is reported here. If the look itself fails, entry
        // is Missing as well, so the return value is tested first; readManifest then deals with
        // that case.
        if (entryInside(folder, kManifestFile, &entry, nullptr) && entry.kind == InsideEntry::Missing) {
            setError(error, texts::shardWithoutManifest(displayPath(folder), kManifestFile));
            return false;
        }
        Manifest m;
        if (!readManifest(path, &m, error))
            return false;
        manifests.append(m);
    }

    // Everything is checked before the first file is written: a refused merge leaves OUT as it was.
    const Manifest &first = manifests.first();
    const QString firstFolder = displayPath(folders.first());
    for (qsizetype k = 1; k < manifests.size(); ++k) {
        const Manifest &m = manifests[k];
        const QString folder = displayPath(folders[k]);
        // Lists are compared in order, so the same sizes in another order count as different.
        if (m.sizes != first.sizes) {
            setError(error, texts::shardsDifferInSizes(firstFolder, folder, first.sizes.join(u' '),
                                                       m.sizes.join(u' ')));
            return false;
        }
        if (m.fullHeight != first.fullHeight) {
            setError(error, texts::shardsDifferInFullHeight(firstFolder, folder));
            return false;
        }
        if (m.quality != first.quality) {
            setError(error, texts::shardsDifferInQuality(firstFolder, folder, first.quality, m.quality));
            return false;
        }
        if (m.loadEachSize != first.loadEachSize) {
            setError(error, texts::shardsDifferInLoading(firstFolder, folder));
            return false;
        }
    }

    // These three maps hold what earlier pages have claimed, with the index of the shard, so that
    // a clash can name both folders. Addresses, page names and picture files must each be unique
    // over the whole merge.
    QHash<QString, int> folderOfAddress;
    QHash<QString, std::pair<QString, int>> addressOfName;
    QHash<QString, int> folderOfFile;
    QList<std::pair<ManifestPage, int>> pages;
    for (qsizetype k = 0; k < manifests.size(); ++k) {
        const QString folder = displayPath(folders[k]);
        for (const ManifestPage &page : std::as_const(manifests[k].pages)) {
            const auto seen = folderOfAddress.constFind(page.address);
            if (seen != folderOfAddress.cend()) {
                // An equal index means that one manifest lists the address twice, which gets its
                // own message.
                setError(error, *seen == k ? texts::addressTwiceInShard(page.address, folder)
                                           : texts::addressInTwoShards(page.address,
                                                                       displayPath(folders[*seen]), folder));
                return false;
            }
            folderOfAddress.insert(page.address, int(k));
            const auto named = addressOfName.constFind(page.name);
            if (named != addressOfName.cend()) {
                setError(error, texts::nameOfTwoAddresses(page.name, named->first,
                                                          displayPath(folders[named->second]), page.address,
                                                          folder));
                return false;
            }
            addressOfName.insert(page.name, {page.address, int(k)});
            for (const ManifestShot &shot : page.shots) {
                // A shot that was not written has no picture to copy, so it claims no file; it
                // still goes into the merged manifest with its page.
                if (shot.status != u"written")
                    continue;
                // Two shots that would land on one file: the second would silently replace the first.
                const QString target = QDir::cleanPath(shot.file);
                // The cleaned path is the key, so "a//b.jpg" and "a/./b.jpg" both count as
                // "a/b.jpg".
                const auto taken = folderOfFile.constFind(target);
                if (taken != folderOfFile.cend()) {
                    setError(error, texts::fileInTwoShards(shot.file, displayPath(folders[*taken]), folder));
                    return false;
                }
                folderOfFile.insert(target, int(k));
            }
            pages.append({page, int(k)});
        }
    }
    // Restores the order of the whole run: positions 0 and 2 from one shard and 1 and 3 from
    // another become 0, 1, 2, 3. Equal positions keep the order of folders. Each page carries its
    // shard's index, so its files are still found after the sort.
    std::stable_sort(pages.begin(), pages.end(),
                     [](const auto &a, const auto &b) { return a.first.position < b.first.position; });

    // Every picture a manifest names is read as it will be copied: no link on its way, a picture,
    // a shot of its size. The comparisons' pictures go along when the shard still has them.
    struct Copy
    {
        int folder;
        QString file;
        QSize size;
    };
    QList<Copy> copies;
    // One buffer serves each check in turn, and the copy list keeps only paths and sizes. Memory
    // thus holds one picture's bytes at a time, at the price of reading the file again to copy it.
    QByteArray data;
    auto take = [&](int k, const QString &file, QSize size) {
        if (!readShardPicture(folders[k], file, size, &data, error))
            return false;
        copies.append({k, file, size});
        return true;
    };
    // For pictures that a shard may lack. The name is passed by pointer because a missing file
    // clears it, which keeps the merged manifest and report from naming a picture that was not
    // copied.
    auto takeIfThere = [&](int k, QString *file) {
        if (file->isEmpty())
            return true;
        InsideEntry entry;
        QString cause;
        if (!entryInside(folders[k], *file, &entry, &cause)) {
            setError(error, texts::shardFileUnreadable(displayPath(folders[k]), *file, cause));
            return false;
        }
        if (entry.kind == InsideEntry::Missing) {
            file->clear();
            return true;
        }
        // An empty size skips the size check, since the manifest fields used here give none for
        // these pictures.
        return take(k, *file, QSize());
    };
    // Bound by reference: takeIfThere changes the pages that are later put into the merged
    // manifest.
    for (auto &[page, k] : pages) {
        for (ManifestShot &shot : page.shots) {
            if (shot.status != u"written")
                continue;
            // Looked at before take so that a missing shot gets its own message; other faults are
            // left to take. Unlike the pictures below, a written shot must be there.
            InsideEntry entry;
            QString cause;
            if (entryInside(folders[k], shot.file, &entry, &cause) && entry.kind == InsideEntry::Missing) {
                setError(error, texts::shardFileMissing(displayPath(folders[k]), shot.file));
                return false;
            }
            if (!take(k, shot.file, QSize(shot.width, shot.height)))
                return false;
            if (shot.diff && (!takeIfThere(k, &shot.diff->file) || !takeIfThere(k, &shot.diff->baseline)))
                return false;
            if (shot.cross && !takeIfThere(k, &shot.cross->file))
                return false;
        }
    }
    for (qsizetype k = 0; k < manifests.size(); ++k) {
        // Changes the manifests in place; their missing lists are joined into the merged one
        // further down.
        for (MissingShot &missing : manifests[k].missing) {
            if (!takeIfThere(int(k), &missing.copy))
                return false;
        }
    }
    // The report, as the whole run would have written it.
    const bool crossChecked = std::any_of(pages.cbegin(), pages.cend(), [](const auto &page) {
        return std::any_of(page.first.shots.cbegin(), page.first.shots.cend(),
                           [](const ManifestShot &shot) { return bool(shot.cross); });
    });
    const bool compared =
        std::any_of(manifests.cbegin(), manifests.cend(), [](const Manifest &m) { return m.compared; });
    // The argument can add a report but not hold one back: a compared or cross-checked shard
    // brings one even when report is false.
    const bool writesReport = report || compared || crossChecked;
    // Nor is anything written through a link in OUT.
    QStringList targets{kManifestFile};
    if (writesReport)
        targets << QStringLiteral("report.html");
    for (const Copy &c : std::as_const(copies))
        targets << c.file;
    // The manifest, the report and each picture are tested in OUT. A target that is absent, as
    // when OUT does not exist yet, leaves cause empty and passes, and so does a regular file,
    // which will be replaced.
    for (const QString &file : std::as_const(targets)) {
        InsideEntry entry;
        QString cause;
        const QString to = QDir(outDir).filePath(file);
        // When entryInside fails, cause is already set and kind is Missing, so neither branch
        // changes it.
        if (entryInside(outDir, file, &entry, &cause) && entry.kind == InsideEntry::Link)
            cause = linkRefusedText(to);
        else if (entry.kind == InsideEntry::Folder || entry.kind == InsideEntry::Other)
            cause = texts::notARegularFile(displayPath(to));
        if (!cause.isEmpty()) {
            setError(error, texts::cannotWriteFile(displayPath(to), cause));
            return false;
        }
    }

    // The first change on disk; the checks above have only read.
    if (!QDir().mkpath(outDir)) {
        setError(error, texts::cannotCreateFolder(displayPath(outDir)));
        return false;
    }
    const QDir out(outDir);
    // A shard folder may also be OUT: its files are already where they belong.
    InsideEntry outEntry;
    // Done after mkpath, since a folder that did not exist would have no device and inode to
    // compare.
    entryInside(outDir, QString(), &outEntry, nullptr);
    QList<bool> isOut;
    for (const QString &folder : folders) {
        InsideEntry entry;
        // Compared by device and inode, so OUT is recognised under another spelling or through a
        // link. The test for Folder keeps out an entry that was not found, whose numbers are just
        // zeros.
        isOut << (entryInside(folder, QString(), &entry, nullptr) && entry.kind == InsideEntry::Folder &&
                  entry.device == outEntry.device && entry.inode == outEntry.inode);
    }
    QStringList copied;
    for (const Copy &c : std::as_const(copies)) {
        const QString to = out.filePath(c.file);
        // Files of a shard that is OUT are not rewritten, but they still join the list of results
        // below.
        if (!isOut[c.folder]) {
            // Read again as it was checked: a file put in its place since then is refused alike.
            if (!readShardPicture(folders[c.folder], c.file, c.size, &data, error))
                return false;
            QString cause;
            if (!writeFileAtomically(to, data, &cause, Durability::Wait, outDir)) {
                setError(error, texts::cannotWriteFile(displayPath(to), cause));
                return false;
            }
        }
        copied.append(to);
    }

    Manifest merged;
    merged.toolVersion = toolVersion;
    merged.browserName = first.browserName;
    merged.browserVersion = first.browserVersion;
    // The checks above made sizes, fullHeight, quality and loadEachSize equal in each shard, so
    // the first can speak for them.
    merged.sizes = first.sizes;
    merged.fullHeight = first.fullHeight;
    merged.quality = first.quality;
    merged.loadEachSize = first.loadEachSize;
    merged.engines = first.engines;
    merged.browsers = first.browsers;
    for (const auto &[page, k] : std::as_const(pages))
        merged.pages.append(page);
    for (const Manifest &m : std::as_const(manifests)) {
        // The largest total is taken, not the sum: shards that each give 10 merge to 10.
        merged.total = std::max(merged.total, m.total);
        if (!m.compared)
            continue;
        // The first compared shard sets the baseline folder and both limits; later ones add only
        // their missing shots.
        if (!merged.compared) {
            merged.compared = true;
            merged.baselineFolder = m.baselineFolder;
            merged.threshold = m.threshold;
            merged.failRatio = m.failRatio;
        }
        merged.missing.append(m.missing);
    }
    // Written after the pictures, so a copy that fails leaves no merged manifest naming files that
    // never arrived.
    if (!writeManifest(out.filePath(kManifestFile), merged, error))
        return false;
    if (writesReport) {
        QString page;
        if (!writeRunReport(outDir, merged, &page, error))
            return false;
        copied.append(page);
    }
    // Set only on success. The list has the pictures, also those already in OUT, and the report if
    // there is one, but not the manifest.
    if (written)
        *written = copied;
    if (result)
        *result = merged;
    return true;
}

} // namespace rv
