#pragma once
#include "engine/snapshot.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BrowserView;

// The one run path of every program: the window's "Генерация превью" (in Chromium and in the other
// engines ticked), the capture tool's one address and its site runs. A request per size entry, a
// page loaded within a time-out, and a page's sizes taken with the rule for a page that stops
// answering; the snapshot routine (snapshot.h) takes each picture.
namespace rv {

// Where a run's files go and how they are taken.
struct ShotPlace
{
    QString folder; // every file of the run's sizes in one engine: FOLDER/ENTRY[.ENGINE].jpg
    QString engine; // names the files; Chromium's (or none) have the entry's name alone
    bool fullHeight = false;
    CaptureOptions options;
    QString root; // see SnapshotRequest::root
};

// The window's previews of an engine: in the previews folder beside the program (appDir ends in
// "/"), at quality 90.
ShotPlace previewPlace(const QString &appDir, const QString &engine, bool fullHeight);

// The request for one size entry's picture (the entry names its file, as it is).
SnapshotRequest snapshotRequest(const QString &entry, qint64 width, qint64 height, double scale,
                                const ShotPlace &place);

// A page loaded in one view, or side by side in several: navigate() starts every view, and done
// comes once, from the event loop, when every view has finished its load (loaded or not), when the
// time-out has passed or when end() is called (a cancel button, a browser that has died): whichever
// comes first. The first view decides whether the page loaded; the others count when they loaded
// too. The object goes by itself after done (or after a navigate() that failed).
class PageLoad : public QObject
{
    Q_OBJECT
public:
    enum class End { Finished, TimedOut, Ended };
    struct Outcome
    {
        End end = End::Finished;
        // The views holding the loaded document, the first one first; empty when it did not load.
        std::vector<BrowserView *> loaded;
    };

    // stopLate: views that are still loading at the time-out are told to stop, when the page did
    // not load.
    PageLoad(const std::vector<BrowserView *> &views, int timeoutMs, bool stopLate,
             std::function<void(const Outcome &)> done);

    // Starts the load in every view, the time-out from now. False with the view's reason when one
    // refuses it: done never comes (the views that started go on loading).
    bool navigate(const QString &address, QString *why);
    // Ends the wait at once, whatever the views do.
    void end() { finish(End::Ended); }

private:
    void finish(End end);

    std::vector<QPointer<BrowserView>> m_views;
    bool m_stopLate;
    std::function<void(const Outcome &)> m_done;
    QTimer m_timer;
    int m_pending = 0; // views whose load has not finished
    bool m_ended = false;
};

// The sizes of one page, handed out one at a time (to one view, or to several side by side), with
// the rule for a page that stops answering: a picture that did not come because the page no longer
// answers (or because the run cannot go on: a browser that has gone, a cancel) fails every size
// not yet begun at once, for the same reason, instead of letting each wait out its own budget.
class SizeRun
{
public:
    explicit SizeRun(int count) : m_count(count) {}

    // A size is left to begin.
    bool more() const { return !m_stopped && m_next < m_count; }
    bool stopped() const { return m_stopped; }
    // The next size, from 0; only while more().
    int begin() { return m_next++; }
    // A begun size's picture has come (or has not, because why): a page that did not answer, or
    // ended, stops the run for why.
    void taken(const SnapshotResult &result, const QString &why, bool ended = false);
    // Every size not yet begun fails for this reason (the first reason given stays).
    void stop(const QString &reason);
    const QString &reason() const { return m_reason; }
    // Once stopped: the sizes that were never begun, in order, each handed out once.
    std::vector<int> takeLeft();

private:
    int m_count;
    int m_next = 0;
    bool m_stopped = false;
    QString m_reason;
};

// A loaded page's sizes taken in the views given, each view taking the next size once it is free
// (one view: one after the other), each step from the event loop; every size ends once: taken, or
// failed at once by the rule of SizeRun.
//
// With readiness on (ReadyOptions::NetworkIdle), the pictures are of the page once it is ready:
// no request in flight for ReadyOptions::kQuietMs, fonts and pictures in view drawn, two pictures
// in a row the same. A page whose requests are quiet as its sizes begin is not kept waiting: its
// sizes are taken at once when Readiness::ahead allows (the first one twice in a row, for the
// stability check), and they count
// once the page turns out to have been ready: no request begun while they were taken, none for
// kQuietMs by their end, the two pictures the same. Else the page is waited for (settlePages) and
// every size taken again; a page that does not settle within the deadline is taken as it is then.
// Either way the outcomes are told once every size has ended, in the order of the sizes.
class SizeShots : public std::enable_shared_from_this<SizeShots>
{
public:
    struct View
    {
        BrowserView *view = nullptr;
        // The view's load the pictures are of (BrowserView::LoadGeneration).
        quint64 generation = 0;
        // Why every size fails from now whatever the page does (the run is being ended, the
        // browser has gone); empty while nothing such has happened. May be empty.
        std::function<QString()> ended;
    };
    struct Calls
    {
        std::function<SnapshotRequest(int size)> request;
        // A size's picture has come, or not: then error says why (the run's end, else the
        // routine's error). ms: how long it took.
        std::function<void(int size, const SnapshotRequest &request, const SnapshotResult &result,
                           const QString &error, qint64 ms)>
            taken;
        // A size that was not begun, failed at once for this reason.
        std::function<void(int size, const QString &reason)> failed;
        // Every size has ended.
        std::function<void()> done;
        // When set, each size is loaded afresh first: the page is loaded in the view given at that
        // size (as a visitor with that screen loads it), and ready tells the load whose document
        // the picture is of, or why there is none (the size then fails for that reason alone).
        std::function<void(int size, BrowserView *view,
                           std::function<void(quint64 generation, const QString &error)> ready)>
            load;
    };

    struct Readiness
    {
        bool on = false;
        CaptureOptions options;  // of the pictures of the stability check
        QDeadlineTimer deadline; // the page's budget: what is left of its load's time-out
        // The sizes may be taken before the page is known to be ready, their outcomes held until it
        // is (a site run, which tells a page's sizes at its end); else the page is waited for first
        // and every outcome told as it comes.
        bool ahead = false;
        // With Calls::load, each size's budget for its readiness, from the start of its load.
        qint64 eachLoadMs = 0;
    };

    SizeShots(int count, Calls calls, Readiness ready)
        : m_count(count), m_sizes(count), m_calls(std::move(calls)), m_ready(std::move(ready))
    {
    }
    SizeShots(int count, Calls calls) : SizeShots(count, std::move(calls), Readiness()) {}
    // Starts every view on a size. The caller holds this object while it runs: its steps hold it
    // only weakly, and a run let go of ends quietly.
    void start(std::vector<View> views);
    // Once done: false when the page did not settle by the deadline (and was taken as it was then).
    bool settled() const { return m_settled; }

private:
    enum class Phase {
        Plain,    // readiness off: every outcome told as it comes
        Ahead,    // taken before the page was known to be ready: held until it is
        Settling, // waited for
        Again,    // every size taken again once settled (or out of time)
    };
    // A size's outcome, held until the run knows which pictures count.
    struct Held
    {
        bool set = false;
        bool begun = false; // taken (or failed taking); else failed before it began
        SnapshotRequest request;
        SnapshotResult result;
        QString error;
        qint64 ms = 0;
        bool written() const { return set && begun && result.written; }
    };

    // Some view's page has requests in flight.
    bool requestsInFlight() const;
    void beginShots();
    void step(int view);
    void shoot(int view, int size, quint64 generation, QElapsedTimer timer);
    void stepAll();
    // A size has ended: told, or held.
    void ended(int size, Held outcome);
    void allEnded();
    // The sizes taken ahead count when the page was ready all along; else it is waited for.
    void validate();
    void settle();
    void release();
    // The first size taken again after the sizes, when they asked for pictures.
    void recheck();

    int m_count;
    SizeRun m_sizes;
    Calls m_calls;
    Readiness m_ready;
    std::vector<View> m_views;
    int m_busy = 0; // sizes begun whose pictures have not come yet
    bool m_done = false;
    Phase m_phase = Phase::Plain;
    std::vector<Held> m_held;
    // The requests of each view as the sizes were begun ahead (nothing: it cannot tell).
    std::vector<std::optional<PageRequests>> m_startRequests;
    std::optional<bool> m_stable; // the first size's picture and the one after it were the same
    PagePicture m_firstPicture;
    bool m_rechecked = false;
    bool m_settled = true;
};

} // namespace rv
