#include "engine/snapshot.h"

#include "core/jpegfile.h"
#include "core/previewname.h"
#include "core/sizeentry.h"
#include "engine/browserview.h"
#include "engine/enginetexts.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

namespace rv {

namespace {

// A page that changes its height when photographed (a resize handler) is measured and taken
// again, this many times at most.
constexpr int kMaxTakes = 3;
constexpr int kBaseBudgetMs = 20000;

std::function<int(QSize)> &budgetOverride()
{
    static std::function<int(QSize)> budget;
    return budget;
}

int budgetMs(QSize size)
{
    const auto &budget = budgetOverride();
    return budget ? budget(size) : snapshotBudgetMs(size);
}

struct Run
{
    QPointer<BrowserView> view;
    SnapshotRequest request;
    std::function<void(SnapshotResult)> done;
    // The run keeps itself until it finishes; every callback holds it weakly.
    std::shared_ptr<Run> self;
    QTimer *deadline = nullptr;
    QElapsedTimer started;
    // Set once the run has made the view answer dialogs by itself; only then is it given back.
    std::optional<bool> answeredBefore;
    // The load the picture is of, once the run has come to the page: a page that has gone on to
    // another document (a script, a refresh) is why there is no picture.
    std::optional<quint64> generation;
    bool finished = false;
    int takes = 0;
    QSize wanted; // CSS pixels
    QSize device() const
    {
        return QSize(int(devicePixels(wanted.width(), request.scale)),
                     int(devicePixels(wanted.height(), request.scale)));
    }
    QString note;

    void finish(SnapshotResult result)
    {
        if (finished)
            return;
        finished = true;
        const auto keep = std::move(self);
        if (deadline) {
            deadline->stop();
            deadline->deleteLater();
            deadline = nullptr;
        }
        if (result.written)
            result.note = note;
        if (view) {
            if (answeredBefore)
                view->SetAnswerByItself(*answeredBefore);
            if (!result.written && navigated()) {
                result.error = texts::pageNavigated(view->LoadError());
                result.reason = result.error;
            } else if (!result.written && !view->PageAnswers()) {
                // Whatever waited, the cause is the page: its scripts do not let go.
                result.pageSilent = true;
                result.error = texts::pageSilent(result.error);
                if (!result.reason.isEmpty())
                    result.reason = texts::pageSilent(result.reason);
            }
        } else if (result.error.isEmpty()) {
            result.error = texts::viewClosed();
        }
        if (!result.written && result.reason.isEmpty())
            result.reason = result.error;
        auto d = std::move(done);
        d(std::move(result));
    }
    // Another document has begun loading since the one the snapshot is of.
    bool navigated() const { return view && generation && view->LoadGeneration() != *generation; }
    // reason: when error names the size or the file.
    void fail(const QString &error, const QString &reason = QString())
    {
        SnapshotResult r;
        r.error = error;
        r.reason = reason;
        finish(r);
    }
    // One budget for the whole run, after the largest size it has come to: a run that learns the
    // page's height (or takes the picture again) gets the budget of that size, counted from its start.
    void extendTo(QSize size)
    {
        if (!started.isValid())
            started.start();
        if (deadline)
            deadline->start(int(qMax<qint64>(0, budgetMs(size) - started.elapsed())));
    }
};

using RunPtr = std::shared_ptr<Run>;

qint64 maxWidth()
{
    return std::min<qint64>(BrowserView::kMaxWidth, kMaxJpegSide);
}

qint64 maxHeight()
{
    return std::min<qint64>(BrowserView::kMaxHeight, kMaxJpegSide);
}

// What snapshotSizeProblem says, and the reason the sizes beyond the bounds share.
struct SizeProblem
{
    QString error;
    QString reason;
};

SizeProblem sizeProblem(const QString &entry, qint64 width, qint64 height, double scale)
{
    if (!isPlainFileName(entry))
        return {texts::badFileName(), QString()};
    if (scale < kMinScale || scale > kMaxScale)
        return {texts::scaleUnavailable(scale, kMinScale, kMaxScale), QString()};
    if (width >= 1 && height >= 1) {
        // The bounds hold for the picture, in device pixels.
        width = devicePixels(width, scale);
        height = devicePixels(height, scale);
    }
    const QString beyond = texts::sizeUnsupported(maxWidth(), maxHeight(), BrowserView::kMaxArea);
    if (width < 1 || width > maxWidth() || height < 1 || height > maxHeight())
        return {texts::sizeUnavailable(width, height, maxWidth(), maxHeight()), beyond};
    if (width * height > BrowserView::kMaxArea)
        return {texts::areaUnavailable(width, height, BrowserView::kMaxArea), beyond};
    return {};
}

void capture(const RunPtr &run);

// Full height: the whole height of the page laid out for the entry's screen, plus 20.
void fit(const RunPtr &run, std::function<void(std::optional<qint32>)> next)
{
    std::weak_ptr<Run> weak = run;
    run->view->MeasurePage([weak, next](std::optional<PageMetrics> metrics) {
        auto run = weak.lock();
        if (!run || run->finished || !run->view)
            return;
        next(metrics ? fittedHeight(*metrics) : std::nullopt);
    });
}

void write(const RunPtr &run, const PagePicture &picture)
{
    SnapshotResult result;
    QString error;
    QSize size;
    if (!picture.jpeg.isEmpty()) {
        JpegImage header;
        if (header.loadFromData(picture.jpeg))
            size = header.size();
    } else {
        size = picture.image.size();
    }
    if (size != run->device()) {
        run->fail(texts::wrongPictureSize(size, run->device()));
        return;
    }
    // The document photographed is going or gone: the picture is of no page that is still there.
    if (run->navigated()) {
        run->fail(QString());
        return;
    }
    QString cause;
    const SnapshotRequest &request = run->request;
    const bool ok = picture.jpeg.isEmpty()
                        ? writeJpegFile(picture.image, request.path, request.options.quality, &error, &cause,
                                        request.root)
                        : writeJpegData(picture.jpeg, request.path, &error, &cause, request.root);
    if (!ok) {
        run->fail(error, texts::fileNotWritten(cause));
        return;
    }
    result.written = true;
    result.size = size;
    if (request.keepPicture)
        result.picture = picture;
    result.masks = picture.masks;
    run->finish(result);
}

void capture(const RunPtr &run)
{
    ++run->takes;
    std::weak_ptr<Run> weak = run;
    run->view->Capture(run->request.options, [weak](PagePicture picture) {
        auto run = weak.lock();
        if (!run || run->finished || !run->view)
            return;
        if (picture.isNull()) {
            run->fail(picture.problem.isEmpty() ? texts::noPicture() : picture.problem);
            return;
        }
        if (!run->request.fullHeight || run->wanted.height() == run->request.height) {
            write(run, picture);
            return;
        }
        // Taking the whole page tells its scripts that the view has grown; one that changed the
        // page's height in answer is taken again at the new height.
        fit(run, [weak, picture](std::optional<qint32> height) {
            auto run = weak.lock();
            if (!run)
                return;
            if (!height || *height == run->wanted.height() || run->takes >= kMaxTakes ||
                !snapshotSizeProblem(run->request.entry, run->wanted.width(), *height, run->request.scale)
                     .isEmpty()) {
                write(run, picture);
                return;
            }
            run->wanted.setHeight(*height);
            run->view->SetWholePageHeight(*height);
            run->extendTo(run->device());
            capture(run);
        });
    });
}

} // namespace

int snapshotBudgetMs(QSize size)
{
    return kBaseBudgetMs + 3 * BrowserView::CaptureExtraWaitMs(size);
}

int currentSnapshotBudgetMs(QSize size)
{
    return budgetMs(size);
}

void setSnapshotBudget(std::function<int(QSize)> budget)
{
    budgetOverride() = std::move(budget);
}

QString snapshotSizeProblem(const QString &entry, qint64 width, qint64 height, double scale)
{
    return sizeProblem(entry, width, height, scale).error;
}

void takeSnapshot(BrowserView *view, const SnapshotRequest &request, std::function<void(SnapshotResult)> done)
{
    auto run = std::make_shared<Run>();
    run->view = view;
    run->request = request;
    run->done = std::move(done);
    if (!view) {
        run->fail(texts::noView());
        return;
    }
    if (const SizeProblem problem = sizeProblem(request.entry, request.width, request.height, request.scale);
        !problem.error.isEmpty()) {
        run->fail(problem.error, problem.reason);
        return;
    }
    run->wanted = QSize(int(request.width), int(request.height));
    if (const BrowserView::Refusal refused = view->PictureProblem(request.scale, run->device());
        !refused.error.isEmpty()) {
        run->fail(refused.error, refused.reason);
        return;
    }
    // When the deadline passes, the run ends whatever is still to come.
    run->self = run;
    run->deadline = new QTimer;
    run->deadline->setSingleShot(true);
    std::weak_ptr<Run> weak = run;
    QObject::connect(run->deadline, &QTimer::timeout, run->deadline, [weak] {
        if (auto run = weak.lock())
            run->fail(texts::browserWaitExpired());
    });
    QObject::connect(view, &QObject::destroyed, run->deadline, [weak] {
        if (auto run = weak.lock()) {
            // The widget says it goes while our pointer to it still holds: what made it a browser
            // view is already destroyed and must not be called.
            run->view = nullptr;
            run->fail(texts::viewClosed());
        }
    });
    run->extendTo(run->device());
    run->generation = request.loadGeneration.value_or(view->LoadGeneration());
    if (run->navigated()) {
        run->fail(QString());
        return;
    }
    // A dialog the page opens now would hold the picture up; nobody is there to answer it.
    run->answeredBefore = view->AnswersByItself();
    view->SetAnswerByItself(true);

    view->SetDeviceScale(request.scale);
    view->SetWidth(int(request.width));
    if (request.fullHeight) {
        // The page is laid out for the entry's screen; a view that shows the whole page already
        // keeps doing so (leaving it would change the page's scroll bars, and lay it out twice).
        view->SetScreenHeight(int(request.height));
    } else {
        view->SetHeight(int(request.height));
    }
    if (view->DeviceScale() != request.scale || view->Width() != run->wanted.width() ||
        view->ScreenHeight() != run->wanted.height() ||
        (!request.fullHeight && (view->Height() != run->wanted.height() || view->size() != run->device()))) {
        run->fail(texts::sizeNotTaken(request.width, request.height));
        return;
    }
    if (!request.fullHeight) {
        capture(run);
        return;
    }
    fit(run, [weak](std::optional<qint32> height) {
        auto run = weak.lock();
        if (!run)
            return;
        if (!height) {
            // As in the window: a page whose height cannot be read keeps the entry's height.
            run->note = texts::heightNotRead();
            run->view->SetHeight(run->wanted.height());
            capture(run);
            return;
        }
        if (const QString problem =
                snapshotSizeProblem(run->request.entry, run->wanted.width(), *height, run->request.scale);
            !problem.isEmpty()) {
            run->fail(texts::pageHeightProblem(problem),
                      texts::pageTooTall(maxHeight(), BrowserView::kMaxArea));
            return;
        }
        run->wanted.setHeight(*height);
        if (const BrowserView::Refusal refused = run->view->PictureProblem(run->request.scale, run->device());
            !refused.error.isEmpty()) {
            run->fail(refused.error, refused.reason);
            return;
        }
        run->view->SetWholePageHeight(*height);
        run->extendTo(run->device());
        capture(run);
    });
}

SnapshotResult takeSnapshotNow(BrowserView *view, const SnapshotRequest &request)
{
    // Shared: an answer after this has returned must find the result still there.
    auto result = std::make_shared<SnapshotResult>();
    auto ready = std::make_shared<bool>(false);
    rv::waitForAnswer(
        [view, request, result, ready](std::function<void()> answered) {
            takeSnapshot(view, request, [result, ready, answered](SnapshotResult r) {
                *result = std::move(r);
                *ready = true;
                answered();
            });
        },
        // The run ends itself within its budget; this only covers a view gone in between, and
        // must not end first when the largest budget is no longer than the run's own.
        2 * budgetMs(QSize(BrowserView::kMaxWidth, BrowserView::kMaxHeight)));
    if (!*ready)
        result->error = texts::browserWaitExpired();
    return *result;
}

} // namespace rv
