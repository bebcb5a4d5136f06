#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace rv {

// The status text for a progress notice: "Загрузка (N)..." with N the ceiling of the
// percentage 100 * progress / progressMax; nothing (text unchanged) when progressMax is 0.
std::optional<QString> progressText(qint32 progress, qint32 progressMax);

// A size entry that a snapshot run left without a file, and why: in words that the entries of one
// cause share (the snapshot routine's reason, the entry's own error, or the one below).
struct SkippedSnapshot
{
    QString entry;
    QString reason;
};

// The user ended the run before the entry was reached.
QString snapshotCancelled();

// The box after a run of `total` entries that left these (in list order) without a file. The
// heading says whether the run was only cancelled; the text gives how many, then one line per
// reason naming its entries, so that a run of hundreds stays readable: at most
// kSnapshotReportLines lines of at most kSnapshotReportEntries entries, with how many more.
inline constexpr int kSnapshotReportLines = 12;
inline constexpr int kSnapshotReportEntries = 8;
QString snapshotReportHeading(const QList<SkippedSnapshot> &skipped);
QString snapshotReportText(const QList<SkippedSnapshot> &skipped, int total);

} // namespace rv
