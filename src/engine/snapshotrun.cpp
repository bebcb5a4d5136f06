#include "engine/snapshotrun.h"

#include "core/previewname.h"
#include "engine/browserview.h"
#include "engine/pageready.h"

#include <QElapsedTimer>
#include <algorithm>
#include <utility>

namespace rv {

ShotPlace previewPlace(const QString &appDir, const QString &engine, bool fullHeight)
{
    ShotPlace place;
    place.folder = previewsDir(appDir);
    place.engine = engine;
    place.fullHeight = fullHeight;
    return place;
}

SnapshotRequest snapshotRequest(const QString &entry, qint64 width, qint64 height, double scale,
                                const ShotPlace &place)
{
    SnapshotRequest request;
    request.entry = entry;
    request.width = width;
    request.height = height;
    request.scale = scale;
    request.fullHeight = place.fullHeight;
    request.options = place.options;
    request.path = shotPath(place.folder, entry, place.engine);
    request.root = place.root;
    return request;
}

// ---------------------------------------------------------------- PageLoad

PageLoad::PageLoad(const std::vector<BrowserView *> &views, int timeoutMs, bool stopLate,
                   std::function<void(const Outcome &)> done)
    : m_views(views.cbegin(), views.cend()), m_stopLate(stopLate), m_done(std::move(done)),
      m_pending(int(views.size()))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { finish(End::TimedOut); });
    for (BrowserView *view : views) {
        connect(
            view, &BrowserView::DocumentComplete, this,
            [this] {
                if (--m_pending == 0)
                    finish(End::Finished);
            },
            Qt::SingleShotConnection);
    }
}

bool PageLoad::navigate(const QString &address, QString *why)
{
    m_timer.start();
    for (const QPointer<BrowserView> &view : m_views) {
        if (!view || !view->Navigate(address, why)) {
            m_ended = true;
            m_timer.stop();
            deleteLater();
            return false;
        }
    }
    return true;
}

void PageLoad::finish(End end)
{
    if (std::exchange(m_ended, true))
        return;
    m_timer.stop();
    Outcome outcome;
    outcome.end = end;
    BrowserView *first = m_views.front();
    if (first && first->DocumentLoaded()) {
        for (const QPointer<BrowserView> &view : m_views) {
            if (view && (view == first || view->DocumentLoaded()))
                outcome.loaded.push_back(view);
        }
    } else if (end == End::TimedOut && m_stopLate) {
        for (const QPointer<BrowserView> &view : m_views) {
            if (view)
                view->Stop();
        }
    }
    deleteLater();
    const auto done = std::move(m_done);
    done(outcome);
}

// ---------------------------------------------------------------- SizeRun

void SizeRun::taken(const SnapshotResult &result, const QString &why, bool ended)
{
    // A page that answers nothing would only time out at every size left; a browser that has
    // ended, or a run being ended, takes none.
    if (!result.written && (result.pageSilent || ended))
        stop(why);
}

void SizeRun::stop(const QString &reason)
{
    if (std::exchange(m_stopped, true))
        return;
    m_reason = reason;
}

std::vector<int> SizeRun::takeLeft()
{
    std::vector<int> left;
    if (!m_stopped)
        return left;
    for (; m_next < m_count; ++m_next)
        left.push_back(m_next);
    return left;
}

// ---------------------------------------------------------------- SizeShots

void SizeShots::start(std::vector<View> views)
{
    const auto keep = shared_from_this();
    m_views = std::move(views);
    // Sizes loaded afresh are each waited for once loaded.
    if (!m_ready.on || m_calls.load) {
        stepAll();
        return;
    }
    if (!m_ready.ahead) {
        settle();
        return;
    }
    m_held.assign(size_t(m_count), Held());
    // A page that still has requests in flight is waited for before any picture; one whose fonts or
    // pictures in view are still coming too (they draw in their own time).
    if (requestsInFlight()) {
        settle();
        return;
    }
    auto left = std::make_shared<int>(int(m_views.size()));
    auto drawn = std::make_shared<bool>(true);
    std::weak_ptr<SizeShots> weak = weak_from_this();
    for (const View &v : m_views) {
        v.view->WaitUntilDrawn(ReadyOptions::kQuietMs, [weak, left, drawn](bool ok) {
            *drawn = *drawn && ok;
            if (--*left > 0)
                return;
            if (const auto self = weak.lock()) {
                if (*drawn)
                    self->beginShots();
                else
                    self->settle();
            }
        });
    }
}

bool SizeShots::requestsInFlight() const
{
    return std::any_of(m_views.cbegin(), m_views.cend(), [](const View &v) {
        const std::optional<PageRequests> r = v.view ? v.view->Requests() : std::nullopt;
        return r && r->inFlight > 0;
    });
}

void SizeShots::beginShots()
{
    // Requests begun while it was being drawn (a loader fetching its modules): still loading, and
    // what it draws then would not be told by the requests begun while the sizes are taken.
    if (requestsInFlight()) {
        settle();
        return;
    }
    m_startRequests.clear();
    for (const View &v : m_views)
        m_startRequests.push_back(v.view ? v.view->Requests() : std::nullopt);
    m_phase = Phase::Ahead;
    stepAll();
}

void SizeShots::stepAll()
{
    for (int view = 0; view < int(m_views.size()); ++view)
        step(view);
}

void SizeShots::step(int view)
{
    // The caller may let go of this run when told it is done.
    const auto keep = shared_from_this();
    if (!m_sizes.more()) {
        for (int size : m_sizes.takeLeft()) {
            Held failed;
            failed.error = m_sizes.reason();
            ended(size, std::move(failed));
        }
        if (m_busy == 0 && !std::exchange(m_done, true))
            allEnded();
        return;
    }
    const int size = m_sizes.begin();
    ++m_busy;
    QElapsedTimer timer;
    timer.start();
    if (!m_calls.load) {
        shoot(view, size, m_views[size_t(view)].generation, timer);
        return;
    }
    std::weak_ptr<SizeShots> weak = weak_from_this();
    // A size loaded afresh is waited for on its own, within its load's time-out from now.
    const QDeadlineTimer deadline(m_ready.eachLoadMs);
    m_calls.load(size, m_views[size_t(view)].view,
                 [weak, view, size, timer, deadline](quint64 generation, const QString &error) {
                     const auto self = weak.lock();
                     if (!self)
                         return;
                     if (error.isEmpty() && !self->m_ready.on) {
                         self->shoot(view, size, generation, timer);
                         return;
                     }
                     if (error.isEmpty()) {
                         settlePages({self->m_views[size_t(view)].view}, self->m_ready.options, deadline,
                                     [weak, view, size, generation, timer](bool settled) {
                                         if (const auto self = weak.lock()) {
                                             self->m_settled = self->m_settled && settled;
                                             self->shoot(view, size, generation, timer);
                                         }
                                     });
                         return;
                     }
                     // Only this size's load failed, and the others load on their own, unless the
                     // run cannot go on.
                     const View &v = self->m_views[size_t(view)];
                     const QString ended = v.ended ? v.ended() : QString();
                     --self->m_busy;
                     self->m_sizes.taken(SnapshotResult(), ended, !ended.isEmpty());
                     self->ended(size, Held{true, true, self->m_calls.request(size), SnapshotResult(),
                                            ended.isEmpty() ? error : ended, timer.elapsed()});
                     QTimer::singleShot(0, self->m_views[size_t(view)].view, [weak, view] {
                         if (const auto self = weak.lock())
                             self->step(view);
                     });
                 });
}

void SizeShots::shoot(int view, int size, quint64 generation, QElapsedTimer timer)
{
    SnapshotRequest request = m_calls.request(size);
    request.loadGeneration = generation;
    // The first size's picture is the first of the two of the stability check: the second is taken
    // right after it, at the same size.
    const bool pair = m_phase == Phase::Ahead && size == 0;
    request.keepPicture = pair;
    std::weak_ptr<SizeShots> weak = weak_from_this();
    takeSnapshot(
        m_views[size_t(view)].view, request, [weak, view, size, timer, request, pair](SnapshotResult result) {
            const auto self = weak.lock();
            if (!self)
                return;
            const qint64 ms = timer.elapsed();
            const View &v = self->m_views[size_t(view)];
            const QString ended = result.written || !v.ended ? QString() : v.ended();
            const QString error = result.written ? QString() : ended.isEmpty() ? result.error : ended;
            self->m_sizes.taken(result, error, !ended.isEmpty());
            // Go on from the event loop, not from within the routine's answer.
            auto next = [weak, view] {
                if (const auto self = weak.lock()) {
                    --self->m_busy;
                    self->step(view);
                }
            };
            PagePicture first = std::exchange(result.picture, PagePicture());
            Held outcome{true, true, request, std::move(result), error, ms};
            const bool written = outcome.result.written;
            self->ended(size, std::move(outcome));
            if (!pair || !written) {
                QTimer::singleShot(0, v.view, next);
                return;
            }
            v.view->Capture(request.options, [weak, first, next](PagePicture second) {
                if (const auto self = weak.lock()) {
                    self->m_stable = samePicture(first, second);
                    self->m_firstPicture = first;
                }
                QTimer::singleShot(0, next);
            });
        });
}

void SizeShots::ended(int size, Held outcome)
{
    if (m_phase == Phase::Plain) {
        if (outcome.begun)
            m_calls.taken(size, outcome.request, outcome.result, outcome.error, outcome.ms);
        else
            m_calls.failed(size, outcome.error);
        return;
    }
    Held &held = m_held[size_t(size)];
    // Taken again: a picture that did not come leaves the one taken before (its file is the one there).
    if (m_phase == Phase::Again && held.written() && !outcome.result.written)
        return;
    held = std::move(outcome);
    held.set = true;
}

void SizeShots::allEnded()
{
    switch (m_phase) {
    case Phase::Plain:
        m_calls.done();
        return;
    case Phase::Ahead:
        validate();
        return;
    case Phase::Settling:
        return;
    case Phase::Again:
        release();
        return;
    }
}

void SizeShots::validate()
{
    // A page that stopped answering, or a run that is ending, is not taken again.
    if (m_sizes.stopped()) {
        release();
        return;
    }
    bool ready = m_stable.value_or(true);
    bool pictures = false; // pictures (fonts, media) begun meanwhile
    qint64 wait = 0;
    for (size_t i = 0; i < m_views.size() && ready; ++i) {
        const std::optional<PageRequests> &before = m_startRequests[i];
        const std::optional<PageRequests> now = m_views[i].view ? m_views[i].view->Requests() : std::nullopt;
        if (!before || !now)
            continue;
        // A request the page began meanwhile may have changed it; pictures a size asked for and
        // that still load are only waited for.
        pictures = pictures || now->layoutStarted != before->layoutStarted;
        if (now->started != before->started)
            ready = false;
        else
            wait = std::max(wait, now->inFlight > 0 ? qint64(50) : ReadyOptions::kQuietMs - now->quietMs);
    }
    if (!ready) {
        settle();
        return;
    }
    if (wait > 0 && m_ready.deadline.hasExpired()) {
        // Out of time before the quiet was long enough: the pictures taken are those of the page.
        m_settled = false;
        release();
        return;
    }
    if (wait > 0) {
        // Quiet so far, but not for long enough yet: looked at again once it would be.
        std::weak_ptr<SizeShots> weak = weak_from_this();
        QTimer::singleShot(int(std::min<qint64>(wait, std::max<qint64>(0, m_ready.deadline.remainingTime()))),
                           [weak] {
                               if (const auto self = weak.lock())
                                   self->validate();
                           });
        return;
    }
    if (pictures && !m_rechecked) {
        recheck();
        return;
    }
    release();
}

void SizeShots::recheck()
{
    // The sizes asked for pictures, and some may have been the page's own, which the first size's
    // picture then lacks: it is taken once more and must be the same.
    m_rechecked = true;
    SnapshotRequest request = m_calls.request(0);
    request.loadGeneration = m_views.front().generation;
    request.keepPicture = true;
    std::weak_ptr<SizeShots> weak = weak_from_this();
    takeSnapshot(m_views.front().view, request, [weak](SnapshotResult result) {
        const auto self = weak.lock();
        if (!self)
            return;
        const bool same = result.written && samePicture(self->m_firstPicture, result.picture);
        QTimer::singleShot(0, [weak, same] {
            if (const auto self = weak.lock()) {
                if (same)
                    self->release();
                else
                    self->settle();
            }
        });
    });
}

void SizeShots::settle()
{
    m_phase = Phase::Settling;
    std::vector<BrowserView *> views;
    for (const View &v : m_views)
        views.push_back(v.view);
    std::weak_ptr<SizeShots> weak = weak_from_this();
    settlePages(views, m_ready.options, m_ready.deadline, [weak](bool settled) {
        const auto self = weak.lock();
        if (!self)
            return;
        self->m_settled = settled;
        self->m_phase = self->m_ready.ahead ? Phase::Again : Phase::Plain;
        self->m_sizes = SizeRun(self->m_count);
        self->m_done = false;
        self->stepAll();
    });
}

void SizeShots::release()
{
    const auto keep = shared_from_this();
    for (int size = 0; size < m_count; ++size) {
        const Held &held = m_held[size_t(size)];
        if (held.begun)
            m_calls.taken(size, held.request, held.result, held.error, held.ms);
        else
            m_calls.failed(size, held.error);
    }
    m_calls.done();
}

} // namespace rv
