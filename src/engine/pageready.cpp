#include "engine/pageready.h"

#include "core/jpegfile.h"
#include "engine/enginetexts.h"
#include "engine/firstof.h"
#include "engine/snapshot.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <memory>

namespace rv {

namespace {

// A script of a readiness wait runs this long at most at a time: a page whose scripts wait longer
// would pass for one that no longer answers (AnswerWatch), so longer waits are asked again.
constexpr int kScriptWaitMs = 1000;
// How often the requests of a page that has some in flight are looked at again.
constexpr int kPollMs = 50;
// The pauses between two pictures of a stability check, then the last one again and again: a page
// that is still drawing is given more time each round, as a person waits a little longer.
constexpr int kStablePauses[] = {0, 100, 250, 500, 1000};

// Runs step after ms from the event loop, whatever has gone by then (the step looks itself).
void later(int ms, std::function<void()> step)
{
    QTimer::singleShot(std::max(0, ms), QCoreApplication::instance(), std::move(step));
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max()));
}

// done, called once: with the view's answer, or with `gone` when the view goes first (its own
// answers then never come).
template <typename T>
std::function<void(T)> unlessGone(BrowserView *view, T gone, std::function<void(T)> done)
{
    struct Pending
    {
        std::function<void(T)> done;
        QMetaObject::Connection watch;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    auto finish = [pending](T value) {
        if (!pending->done)
            return;
        QObject::disconnect(pending->watch);
        std::exchange(pending->done, nullptr)(std::move(value));
    };
    pending->watch = QObject::connect(view, &QObject::destroyed, QCoreApplication::instance(),
                                      [finish, gone] { later(0, [finish, gone] { finish(gone); }); });
    return finish;
}

QImage pixelsOf(const PagePicture &picture)
{
    if (!picture.image.isNull())
        return picture.image.convertToFormat(QImage::Format_RGB32);
    JpegImage jpeg;
    return jpeg.loadFromData(picture.jpeg) ? jpeg.image() : QImage();
}

} // namespace

bool samePicture(const PagePicture &a, const PagePicture &b)
{
    if (a.isNull() || b.isNull())
        return false;
    if (!a.jpeg.isEmpty() && !b.jpeg.isEmpty())
        return a.jpeg == b.jpeg;
    const QImage x = pixelsOf(a), y = pixelsOf(b);
    return !x.isNull() && x == y;
}

void whenQuiet(BrowserView *view, int quietMs, QDeadlineTimer deadline, std::function<void(bool quiet)> done)
{
    const std::optional<PageRequests> requests = view ? view->Requests() : std::nullopt;
    if (!view || !requests) {
        // From the event loop, as every other answer.
        later(0, [done, gone = !view] { done(!gone); });
        return;
    }
    if (requests->inFlight == 0 && requests->quietMs >= quietMs) {
        later(0, [done] { done(true); });
        return;
    }
    if (deadline.hasExpired()) {
        later(0, [done] { done(false); });
        return;
    }
    // Nothing in flight: looked at again when the quiet would be long enough; else soon.
    const int wait = requests->inFlight == 0 ? int(quietMs - requests->quietMs) : kPollMs;
    later(std::min(wait, remainingMs(deadline)),
          [view = QPointer<BrowserView>(view), quietMs, deadline, done] {
              if (!view) {
                  done(false);
                  return;
              }
              whenQuiet(view, quietMs, deadline, done);
          });
}

namespace {

struct Stability
{
    QPointer<BrowserView> view;
    CaptureOptions options;
    QDeadlineTimer deadline;
    std::function<void(bool)> done;
    PagePicture last;
    int round = 0;
};

void nextPicture(const std::shared_ptr<Stability> &s)
{
    if (!s->view) {
        s->done(false);
        return;
    }
    auto next = [s](PagePicture picture) {
        if (picture.isNull() || !s->view) {
            later(0, [s] { s->done(false); });
            return;
        }
        if (samePicture(s->last, picture)) {
            later(0, [s] { s->done(true); });
            return;
        }
        s->last = std::move(picture);
        if (s->deadline.hasExpired()) {
            later(0, [s] { s->done(false); });
            return;
        }
        const int pause = kStablePauses[std::min<size_t>(size_t(s->round++), std::size(kStablePauses) - 1)];
        later(std::min(pause, remainingMs(s->deadline)), [s] { nextPicture(s); });
    };
    // A picture that does not come within a snapshot's budget is of a page that no longer answers:
    // its sizes then fail by the rule of every snapshot, not here.
    const int budget = currentSnapshotBudgetMs(QSize(s->view->Width(), s->view->Height()));
    s->view->Capture(s->options, unlessGone<PagePicture>(
                                     s->view, PagePicture(),
                                     firstOf<PagePicture>(s->view, budget, PagePicture(), std::move(next))));
}

} // namespace

void whenStable(BrowserView *view, const CaptureOptions &options, QDeadlineTimer deadline,
                std::function<void(bool stable)> done)
{
    auto s = std::make_shared<Stability>();
    s->view = view;
    s->options = options;
    s->deadline = deadline;
    s->done = std::move(done);
    later(0, [s] { nextPicture(s); });
}

namespace {

// Asked again and again, a script's wait at a time, until drawn or the deadline.
void whenDrawn(BrowserView *view, QDeadlineTimer deadline, std::function<void(bool)> done)
{
    view->WaitUntilDrawn(
        std::clamp(remainingMs(deadline), 1, kScriptWaitMs),
        unlessGone<bool>(view, false, [view = QPointer<BrowserView>(view), deadline, done](bool drawn) {
            if (drawn || deadline.hasExpired() || !view)
                later(0, [done, drawn] { done(drawn); });
            else
                later(0, [view, deadline, done] {
                    if (view)
                        whenDrawn(view, deadline, done);
                    else
                        done(false);
                });
        }));
}

} // namespace

void settlePages(const std::vector<BrowserView *> &views, const CaptureOptions &options,
                 QDeadlineTimer deadline, std::function<void(bool settled)> done)
{
    struct State
    {
        std::vector<QPointer<BrowserView>> views;
        int left = 0;
        bool settled = true;
        std::function<void()> next;
    };
    auto state = std::make_shared<State>();
    state->views.assign(views.cbegin(), views.cend());
    if (views.empty()) {
        later(0, [done] { done(true); });
        return;
    }
    // Each step in every view at once; the next one once every view has answered.
    auto everyView = [state](std::function<void(BrowserView *, std::function<void(bool)>)> step,
                             std::function<void()> then) {
        state->left = int(state->views.size());
        state->next = std::move(then);
        for (const QPointer<BrowserView> &view : state->views) {
            auto answered = [state](bool ok) {
                state->settled = state->settled && ok;
                if (--state->left == 0)
                    std::exchange(state->next, nullptr)();
            };
            if (!view)
                later(0, [answered] { answered(false); });
            else
                step(view, answered);
        }
    };
    everyView(
        [deadline](BrowserView *view, std::function<void(bool)> answered) {
            whenQuiet(view, ReadyOptions::kQuietMs, deadline, std::move(answered));
        },
        [state, everyView, options, deadline, done] {
            everyView(
                [deadline](BrowserView *view, std::function<void(bool)> answered) {
                    whenDrawn(view, deadline, std::move(answered));
                },
                [state, options, deadline, done] {
                    whenStable(state->views.front(), options, deadline,
                               [state, done](bool stable) { done(state->settled && stable); });
                });
        });
}

namespace {

void findIn(const std::shared_ptr<std::vector<QPointer<BrowserView>>> &views, size_t at,
            const QString &selector, QDeadlineTimer deadline, std::function<void(const QString &)> done)
{
    if (at == views->size()) {
        later(0, [done] { done(QString()); });
        return;
    }
    BrowserView *view = views->at(at);
    if (!view) {
        later(0, [done] { done(texts::viewClosed()); });
        return;
    }
    view->FindElement(selector, std::clamp(remainingMs(deadline), 0, kScriptWaitMs),
                      unlessGone<BrowserView::ElementState>(
                          view, BrowserView::ElementState::Missing,
                          [views, at, selector, deadline, done](BrowserView::ElementState state) {
                              switch (state) {
                              case BrowserView::ElementState::Shown:
                                  findIn(views, at + 1, selector, deadline, done);
                                  return;
                              case BrowserView::ElementState::BadSelector:
                                  later(0, [done, selector] { done(texts::badSelector(selector)); });
                                  return;
                              case BrowserView::ElementState::Missing:
                                  break;
                              }
                              if (deadline.hasExpired())
                                  later(0, [done, selector] { done(texts::elementNotShown(selector)); });
                              else
                                  later(0, [views, at, selector, deadline, done] {
                                      findIn(views, at, selector, deadline, done);
                                  });
                          }));
}

} // namespace

void waitForElement(const std::vector<BrowserView *> &views, const QString &selector, QDeadlineTimer deadline,
                    std::function<void(const QString &error)> done)
{
    auto all = std::make_shared<std::vector<QPointer<BrowserView>>>(views.cbegin(), views.cend());
    findIn(all, 0, selector, deadline, std::move(done));
}

} // namespace rv
