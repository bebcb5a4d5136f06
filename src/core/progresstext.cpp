#include "progresstext.h"

#include "core/coretexts.h"

#include <QStringList>
#include <algorithm>

namespace rv {

std::optional<QString> progressText(qint32 progress, qint32 progressMax)
{
    if (progressMax == 0)
        return std::nullopt;
    // Ceiling of the percentage in exact 64-bit arithmetic: 100 * progress fits easily, and
    // the quotient can exceed the 32-bit range (5 of -1 gives -500, INT_MIN of -1 even more).
    const qint64 numerator = qint64(100) * progress;
    const qint64 denominator = progressMax;
    qint64 n = numerator / denominator; // toward zero
    const qint64 remainder = numerator % denominator;
    // A positive fractional part means remainder and denominator have the same sign.
    if (remainder != 0 && ((remainder > 0) == (denominator > 0)))
        ++n;
    return texts::loadingProgress(n);
}

QString snapshotCancelled()
{
    return texts::entryCancelled();
}

QString snapshotReportHeading(const QList<SkippedSnapshot> &skipped)
{
    const bool cancelledOnly = std::all_of(skipped.begin(), skipped.end(), [](const SkippedSnapshot &s) {
        return s.reason == snapshotCancelled();
    });
    return cancelledOnly ? texts::snapshotRunCancelled() : texts::snapshotRunIncomplete();
}

QString snapshotReportText(const QList<SkippedSnapshot> &skipped, int total)
{
    // Entries of one reason share a line, reasons in the order the list first meets them.
    struct Line
    {
        QString reason;
        QStringList entries;
    };
    QList<Line> lines;
    for (const SkippedSnapshot &s : skipped) {
        auto line =
            std::find_if(lines.begin(), lines.end(), [&s](const Line &l) { return l.reason == s.reason; });
        if (line == lines.end())
            lines.append(Line{s.reason, {s.entry}});
        else
            line->entries.append(s.entry);
    }
    QStringList out;
    out << texts::sizesWithoutPreview(skipped.size(), total);
    qsizetype unlisted = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        if (i >= kSnapshotReportLines) {
            unlisted += line.entries.size();
            continue;
        }
        QString names = line.entries.mid(0, kSnapshotReportEntries).join(QStringLiteral(", "));
        if (line.entries.size() > kSnapshotReportEntries)
            names += texts::andMore(line.entries.size() - kSnapshotReportEntries);
        out << texts::entriesWithReason(names, line.reason);
    }
    if (unlisted > 0)
        out << texts::otherSizesWithoutPreview(unlisted);
    // A blank line between reasons: a box wraps the longer ones.
    return out.join(QStringLiteral("\n\n"));
}

} // namespace rv
