#pragma once
#include <QList>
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
};

// Pictures are .jpg, .jpeg and .png files below a folder, except those in a top-level _report
// folder and below any folder of skip. False with the reason when a manifest present in both
// folders does not read. Pairs in the order of the new folder, those only in the base one last.
bool pairFolders(const QString &baseDir, const QString &newDir, const QStringList &skip,
                 QList<PicturePair> *pairs, QString *error);

// The pictures below a folder, relative and '/' separated, sorted; with the same exceptions.
QStringList picturesBelow(const QString &dir, const QStringList &skip);

} // namespace rv
