#include "core/comparison.h"
#include "core/coretexts.h"
#include "core/jpegrows.h"
#include "core/safepath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>

namespace rv {

QString pairStatusName(PairStatus status)
{
    switch (status) {
    case PairStatus::Same:
        return QStringLiteral("same");
    case PairStatus::Changed:
        return QStringLiteral("changed");
    case PairStatus::New:
        return QStringLiteral("new");
    case PairStatus::Missing:
        return QStringLiteral("missing");
    }
    return QString();
}

namespace {

// A picture of the pair, reached from its root without following a link when it has one.
PictureSource pictureOf(const QString &path, const QString &root, QString *why)
{
    if (root.isEmpty())
        return PictureSource::fromFile(path, why);
    QByteArray data;
    if (!readFileInside(root, pathInside(root, path), &data, why, kMaxJpegFileBytes))
        return PictureSource();
    return PictureSource::fromData(data, why);
}

// A box of a JPEG as the encoding mixed it into its neighbours: the 16-pixel blocks it touches (of
// colour halved each way), and the pixel beyond them that smoothing the colour back carries it to.
QRect jpegBlocksOf(const QRect &box)
{
    constexpr int kBlock = 16;
    const int left = box.left() / kBlock * kBlock, top = box.top() / kBlock * kBlock;
    const int right = (box.right() / kBlock + 1) * kBlock, bottom = (box.bottom() / kBlock + 1) * kBlock;
    return QRect(QPoint(left - 1, top - 1), QPoint(right, bottom));
}

} // namespace

PairOutcome comparePair(const PairJob &job, const CompareSettings &settings)
{
    QElapsedTimer timer;
    timer.start();
    PairOutcome outcome;
    if (job.basePath.isEmpty() || job.newPath.isEmpty()) {
        outcome.status = job.basePath.isEmpty() ? PairStatus::New : PairStatus::Missing;
        return outcome;
    }
    QString why;
    const PictureSource base = pictureOf(job.basePath, job.baseRoot, &why);
    if (base.isNull()) {
        outcome.status = PairStatus::Changed;
        outcome.reason = texts::baselineUnreadable(why);
        outcome.brokenFile = job.basePath;
        outcome.ms = timer.elapsed();
        return outcome;
    }
    const PictureSource next = pictureOf(job.newPath, job.newRoot, &why);
    if (next.isNull()) {
        outcome.status = PairStatus::Changed;
        outcome.reason = texts::newShotUnreadable(why);
        outcome.brokenFile = job.newPath;
        outcome.diff.baseSize = base.size();
        outcome.ms = timer.elapsed();
        return outcome;
    }
    DiffPicture picture;
    DiffOptions diff = settings.diff;
    for (const QRect &box : job.ignore)
        diff.ignore << (base.isJpeg() || next.isJpeg() ? jpegBlocksOf(box) : box);
    outcome.diff = comparePictures(base, next, diff, job.diffPath.isEmpty() ? nullptr : &picture);
    if (!outcome.diff.error.isEmpty()) {
        outcome.status = PairStatus::Changed;
        outcome.reason = outcome.diff.error;
        outcome.brokenFile = outcome.diff.baseBroken ? job.basePath : job.newPath;
        outcome.ms = timer.elapsed();
        return outcome;
    }
    const bool changed = outcome.diff.changed > 0 && outcome.diff.ratio() > settings.failRatio;
    outcome.status = changed ? PairStatus::Changed : PairStatus::Same;
    outcome.reason = sizeChangeText(outcome.diff.baseSize, outcome.diff.newSize);
    if (changed && !job.diffPath.isEmpty()) {
        QString cause;
        // Its folder only once there is a picture for it (below a root the writer makes it).
        if (job.newRoot.isEmpty())
            QDir().mkpath(QFileInfo(job.diffPath).absolutePath());
        if (writeDiffPicture(picture, job.diffPath, &cause, job.newRoot))
            outcome.diffFile = job.diffPath;
        else
            outcome.diffError = cause;
    }
    outcome.ms = timer.elapsed();
    return outcome;
}

ComparisonQueue::ComparisonQueue(const CompareSettings &settings, int threads, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    m_pool.setMaxThreadCount(threads > 0 ? threads : QThread::idealThreadCount());
    m_pool.setThreadPriority(QThread::LowPriority);
    // Idle threads go soon: a capture run may compare nothing for a while.
    m_pool.setExpiryTimeout(2000);
}

ComparisonQueue::~ComparisonQueue()
{
    // Outcomes still posted to this object go with it.
    m_pool.waitForDone();
}

void ComparisonQueue::add(const PairJob &job, std::function<void(const PairOutcome &)> done)
{
    ++m_pending;
    const CompareSettings settings = m_settings;
    m_pool.start([this, job, settings, done = std::move(done)] {
        const PairOutcome outcome = comparePair(job, settings);
        QMetaObject::invokeMethod(
            this,
            [this, outcome, done] {
                if (done)
                    done(outcome);
                if (--m_pending == 0)
                    emit allDone();
            },
            Qt::QueuedConnection);
    });
}

void ComparisonQueue::waitForAll()
{
    if (m_pending == 0)
        return;
    QEventLoop loop;
    connect(this, &ComparisonQueue::allDone, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace rv
