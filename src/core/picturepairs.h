#pragma once
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

// The pictures of two folders that belong together: the same shot of a run (by the manifests'
// address and size when both folders have one), else the same path below each folder.
namespace rv {

// The folder of a run's own files beside its shots (difference pictures, copies of baselines); never
// a page's folder name, which does not start with '_'.
inline constexpr const char *kReportFolder = "_report";

struct PicturePair
{
    QString label;    // what names the pair: its relative path, or "ADDRESS SIZE" by manifests
    QString baseFile; // absolute; empty when only the new folder has it
    QString newFile;  // absolute; empty when only the base folder has it
    QString relative; // the relative path of the new picture (else the base one), '/' separated
    // The boxes either manifest says its shot's masks painted over: counted as the same.
    QList<QRect> masks = {};
};

// A folder (one compared, or one below it) whose entries could not be listed.
struct UnreadableFolder
{
    QString path; // absolute
    QString reason;
};

// Pictures are .jpg, .jpeg and .png files below a folder (not hidden ones, nor below hidden folders
// or links to folders), except those in a top-level _report folder and below any folder of skip.
// False with the reason when a manifest present in both folders does not read. Pairs in the order
// of the new folder, those only in the base one last. Folders that cannot be listed go to
// unreadable, and no pair is made of what lies below them on either side: it is not known.
bool pairFolders(const QString &baseDir, const QString &newDir, const QStringList &skip,
                 QList<PicturePair> *pairs, QString *error, QList<UnreadableFolder> *unreadable = nullptr);

// The pictures below a folder, relative and '/' separated, sorted; with the same exceptions.
// unreadable: the folders that could not be listed, when asked for.
QStringList picturesBelow(const QString &dir, const QStringList &skip,
                          QList<UnreadableFolder> *unreadable = nullptr);

} // namespace rv
