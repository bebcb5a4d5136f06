#pragma once
#include "core/captureoptions.h"
#include "engine/browserview.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

namespace rv {

// One snapshot: the page in the view photographed at a size entry's size into a file.
struct SnapshotRequest
{
    QString entry;    // names the file; must be a plain file name
    qint64 width = 0; // CSS pixels
    qint64 height = 0;
    double scale = 1.0; // device pixels per CSS pixel: the picture has width x height times this
    // The entry's width and the page's whole height (laid out for the entry's screen) plus 20.
    bool fullHeight = false;
    QString path; // the JPEG file to write
    // A folder path lies in, below which no symbolic link is followed (an output folder that others
    // take away); empty: the path as given.
    QString root;
    CaptureOptions options; // the JPEG is written at its quality
    // The view's load (BrowserView::LoadGeneration) the picture is to be of, when the caller knows
    // it; else the one shown when the run begins. A view that has gone on to another document (a
    // script, a refresh) is why a picture did not come.
    std::optional<quint64> loadGeneration;
    // The picture written is handed back in the result (the run compares it with a later one).
    bool keepPicture = false;
};

struct SnapshotResult
{
    bool written = false;
    QSize size;    // of the picture written, in device pixels
    QString error; // why no file was written
    // The same in words that the sizes of one cause share (no sizes, no paths), for a list of the
    // sizes that got no file.
    QString reason;
    QString note;       // something the user may want to know about a written file
    QList<QRect> masks; // the boxes the options' masks painted over, in the file's pixels
    // The page did not answer at all (its renderer is busy for good, or gone).
    bool pageSilent = false;
    PagePicture picture; // the picture written, when the request asked to keep it
};

// The time a snapshot of a view of this size may take in all; larger pictures take the engine
// longer to draw and encode.
int snapshotBudgetMs(QSize size);
// The budget snapshots of this size are given now: snapshotBudgetMs, or the one put in its place.
int currentSnapshotBudgetMs(QSize size);
// Puts another budget in place of snapshotBudgetMs for every later snapshot (tests that must not
// wait the real one); an empty function restores snapshotBudgetMs.
void setSnapshotBudget(std::function<int(QSize)> budget);

// Why the view cannot be photographed at exactly this size (CSS pixels at this scale) under this
// name; empty when it can.
QString snapshotSizeProblem(const QString &entry, qint64 width, qint64 height, double scale = 1.0);

// The one way a snapshot is taken, for the window's run, the capture tool and the benchmarks: the
// view is given the entry's size (with fullHeight, the page's whole height at that screen plus 20,
// measured again after the picture so that a page that changes under it is taken again), the page
// is photographed once laid out at that size, and the picture is written to a temporary file that
// is renamed into place. Every wait ends within the budget; done comes exactly once (also when the
// view goes), possibly before this returns. The view answers dialogs by itself meanwhile.
void takeSnapshot(BrowserView *view, const SnapshotRequest &request,
                  std::function<void(SnapshotResult)> done);

// The same, running the event loop until it is done.
SnapshotResult takeSnapshotNow(BrowserView *view, const SnapshotRequest &request);

} // namespace rv
