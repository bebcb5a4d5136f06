#include "engine/snapshotrun.h"

#include "core/previewname.h"
#include "engine/browserview.h"

#include <QElapsedTimer>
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
    for (int view = 0; view < int(m_views.size()); ++view)
        step(view);
}

void SizeShots::step(int view)
{
    // The caller may let go of this run when told it is done.
    const auto keep = shared_from_this();
    if (!m_sizes.more()) {
        for (int size : m_sizes.takeLeft())
            m_calls.failed(size, m_sizes.reason());
        if (m_busy == 0 && !std::exchange(m_done, true))
            m_calls.done();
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
    m_calls.load(size, m_views[size_t(view)].view,
                 [weak, view, size, timer](quint64 generation, const QString &error) {
                     const auto self = weak.lock();
                     if (!self)
                         return;
                     if (error.isEmpty()) {
                         self->shoot(view, size, generation, timer);
                         return;
                     }
                     // Only this size's load failed, and the others load on their own, unless the
                     // run cannot go on.
                     const View &v = self->m_views[size_t(view)];
                     const QString ended = v.ended ? v.ended() : QString();
                     --self->m_busy;
                     self->m_sizes.taken(SnapshotResult(), ended, !ended.isEmpty());
                     self->m_calls.taken(size, self->m_calls.request(size), SnapshotResult(),
                                         ended.isEmpty() ? error : ended, timer.elapsed());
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
    std::weak_ptr<SizeShots> weak = weak_from_this();
    takeSnapshot(
        m_views[size_t(view)].view, request, [weak, view, size, timer, request](SnapshotResult result) {
            const auto self = weak.lock();
            if (!self)
                return;
            const qint64 ms = timer.elapsed();
            const View &v = self->m_views[size_t(view)];
            const QString ended = result.written || !v.ended ? QString() : v.ended();
            const QString error = result.written ? QString() : ended.isEmpty() ? result.error : ended;
            --self->m_busy;
            self->m_sizes.taken(result, error, !ended.isEmpty());
            self->m_calls.taken(size, request, result, error, ms);
            // Go on from the event loop, not from within the routine's answer.
            QTimer::singleShot(0, v.view, [weak, view] {
                if (const auto self = weak.lock())
                    self->step(view);
            });
        });
}

} // namespace rv
