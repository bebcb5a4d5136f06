#pragma once
#include "core/picturediff.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>

// Pairs of pictures compared, each file read once, on every core, away from the thread that asks.
namespace rv {

// What a pair of pictures comes to.
enum class PairStatus {
    Same,    // no more differs than allowed
    Changed, // more differs, or one of the two could not be read
    New,     // no picture to compare with
    Missing, // the earlier picture has no new one
};
// "same", "changed", "new", "missing": the words of the manifest and the report.
QString pairStatusName(PairStatus status);

struct CompareSettings
{
    DiffOptions diff;
    // A pair has changed when its share of differing pixels is above this; 0: any pixel.
    double failRatio = 0.0;
};

struct PairJob
{
    QString basePath; // empty: none (the pair is new)
    QString newPath;  // empty: none (the pair is missing)
    // Where the difference picture of a changed pair goes; empty: none is written.
    QString diffPath;
    // Folders below which the pictures are reached without following a link (safepath): the base
    // picture's (a baseline from elsewhere) and the new and difference pictures' (an output folder);
    // empty: the paths as given.
    QString baseRoot = QString();
    QString newRoot = QString();
    // Boxes counted as the same (the masks of either shot), in the pictures' pixels.
    QList<QRect> ignore = {};
};

struct PairOutcome
{
    PairStatus status = PairStatus::Same;
    DiffResult diff;    // sizes and counts; empty when a picture could not be read
    QString reason;     // why the pair is changed other than by its pixels (a file that does not read)
    QString brokenFile; // the picture that does not read (no picture, damaged, cut short), when one does not
    QString diffFile;   // the difference picture written (PairJob::diffPath), or empty
    QString diffError;  // why it could not be written
    qint64 ms = 0;      // reading, comparing and writing
};

// Reads both pictures (each once), compares them and writes the difference picture of a changed pair.
PairOutcome comparePair(const PairJob &job, const CompareSettings &settings);

// Runs comparePair for every job added, on a pool of its own (one thread a core, below the priority of
// the thread that adds them, which the browser work of a capture run should not wait on), and hands
// each outcome back on the queue's own thread, in the order they finish.
class ComparisonQueue : public QObject
{
    Q_OBJECT
public:
    explicit ComparisonQueue(const CompareSettings &settings, int threads = 0, QObject *parent = nullptr);
    ~ComparisonQueue() override; // waits for the comparisons under way

    // done is called on this object's thread with the job's outcome.
    void add(const PairJob &job, std::function<void(const PairOutcome &)> done);
    int pending() const { return m_pending; }
    // Runs the event loop until every job added has been handed back.
    void waitForAll();

signals:
    void allDone();

private:
    CompareSettings m_settings;
    QThreadPool m_pool;
    int m_pending = 0;
};

} // namespace rv
