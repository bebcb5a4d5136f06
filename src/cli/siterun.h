#pragma once
#include "cli/capturetool.h"
#include "engine/snapshotrun.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace rv {

// The capture tool's run of a list of pages: every page taken in every engine, each page of each
// browser (a BrowserSlot) with a page in flight. A page goes through named steps: a free slot takes
// the first page waiting for its engine (take), loads it at the first size within the time-out
// (load, loaded), takes its sizes one after the other (shoot) and says what came of it (finish,
// record). A page that fails costs only its own files; a browser elsewhere that let a page down is
// asked for a sign of life (probe), and one that is lost hands its page to another browser of its
// engine, which takes it from the start (handOver); with none left, the pages of that engine fail.
class SiteRun
{
public:
    SiteRun(CaptureTool &tool, const QList<SitePage> &pages, const QList<CaptureSize> &sizes);
    ~SiteRun();

    // Runs the event loop until every page has been taken in every engine; the tool's manifest
    // lists the pages in the list's order. Returns the exit code.
    int run();

private:
    // One page in one engine: all its sizes after one load at the first, or (--load-each-size)
    // one size, loaded at it.
    struct Item
    {
        int page = 0; // in m_pages
        QString engine;
        int size = -1; // in m_sizes; -1: every size
        std::vector<SizeOutcome> outcomes;
        QString error; // why the page gave no files at all
        QElapsedTimer timer;
        bool probed = false; // its browser was asked whether it still answers
        std::shared_ptr<SizeShots> shots;
        QDeadlineTimer deadline; // of its readiness: the load's time-out from the load's start
        bool settled = true;
    };
    // What the manifest says of a page, once every engine has taken it.
    struct Entry
    {
        int left = 0;                              // items still to take it
        QList<std::pair<int, ManifestShot>> shots; // by the place of its engine and size in the run
        QString error;
        bool failed = false;
        bool settled = true;
        QString browser;
    };

    // The sizes of m_sizes an item takes.
    std::vector<int> sizesOf(const Item &item) const;
    void take(BrowserSlot *slot);
    void load(BrowserSlot *slot, int item);
    void loaded(BrowserSlot *slot, int item, const PageLoad::Outcome &outcome);
    // The element --wait-for names is waited for; then, after --delay, shoot.
    void ready(BrowserSlot *slot, int item);
    void shoot(BrowserSlot *slot, int item);
    void finish(BrowserSlot *slot, int item);
    // A browser elsewhere that let a page down may be gone without a word: true while it is asked.
    bool probe(BrowserSlot *slot, int item);
    // The slot's browser is lost: true when another of its engine takes the page.
    bool handOver(BrowserSlot *slot, int item);
    // The page's lines, and its manifest entry once every engine has taken it.
    void record(BrowserSlot *slot, int item);
    // Every browser of the slot's engine is lost: the pages of that engine still waiting fail.
    void failLeft(BrowserSlot *slot);
    bool live(const QString &engine) const;
    // step, from the event loop after ms, unless the slot's view or the run has gone by then.
    void later(BrowserSlot *slot, int ms, std::function<void()> step);

    CaptureTool &m_tool;
    const QList<SitePage> m_pages;
    const QList<CaptureSize> m_sizes;
    std::vector<Item> m_items;
    std::vector<Entry> m_entries;
    std::deque<int> m_queue; // items not yet taken; those of a lost browser come first again
    int m_finished = 0;
    int m_busy = 0;
    std::function<void()> m_allDone;
    // Held weakly by every step waiting in the event loop: one that comes after the run is dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace rv
