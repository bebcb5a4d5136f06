#include "cli/siterun.h"

#include "cli/tooltexts.h"
#include "core/engines.h"
#include "core/safepath.h"
#include "engine/browserhost.h"
#include "engine/browserview.h"
#include "engine/pageready.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace rv {

namespace {

// How long a remote browser that let a page down has to answer before it is given up.
constexpr int kProbeMs = 5000;

} // namespace

SiteRun::SiteRun(CaptureTool &tool, const QList<SitePage> &pages, const QList<CaptureSize> &sizes)
    : m_tool(tool), m_pages(pages), m_sizes(sizes)
{
    m_entries.resize(size_t(pages.size()));
    // Each size loaded afresh is an item of its own, so that the free pages of a browser take the
    // sizes of one page side by side.
    const int each = m_tool.m_args.loadEachSize ? int(sizes.size()) : 1;
    for (int i = 0; i < pages.size(); ++i) {
        for (int size = 0; size < each; ++size) {
            for (const QString &engine : m_tool.m_args.engines) {
                Item item;
                item.page = i;
                item.engine = engine;
                item.size = m_tool.m_args.loadEachSize ? size : -1;
                item.outcomes.resize(size_t(sizes.size()));
                m_items.push_back(std::move(item));
                m_queue.push_back(int(m_items.size()) - 1);
                ++m_entries[size_t(i)].left;
            }
        }
    }
}

std::vector<int> SiteRun::sizesOf(const Item &item) const
{
    if (item.size >= 0)
        return {item.size};
    std::vector<int> all(size_t(m_sizes.size()));
    for (int i = 0; i < int(all.size()); ++i)
        all[size_t(i)] = i;
    return all;
}

SiteRun::~SiteRun() = default;

int SiteRun::run()
{
    rv::waitForAnswer(
        [this](std::function<void()> allDone) {
            m_allDone = std::move(allDone);
            for (const auto &slot : m_tool.m_slots)
                take(slot.get());
        },
        // Each load and snapshot ends within its own budget; this only guards the whole.
        std::numeric_limits<int>::max());

    QList<ManifestPage> &pages = m_tool.m_manifest.pages;
    std::stable_sort(pages.begin(), pages.end(),
                     [](const ManifestPage &a, const ManifestPage &b) { return a.position < b.position; });
    QStringList failed;
    for (const ManifestPage &page : std::as_const(pages)) {
        if (page.status != QLatin1String("ok"))
            failed << page.address;
    }
    for (const QString &address : std::as_const(failed))
        CaptureTool::printLine(stderr, texts::toolPrefix() + texts::pageFailed(address));
    return failed.isEmpty() ? rv::kExitOk : rv::kExitNoFile;
}

void SiteRun::later(BrowserSlot *slot, int ms, std::function<void()> step)
{
    QTimer::singleShot(ms, slot->view.get(), [alive = std::weak_ptr<int>(m_alive), step = std::move(step)] {
        if (alive.lock())
            step();
    });
}

bool SiteRun::live(const QString &engine) const
{
    return std::any_of(
        m_tool.m_slots.cbegin(), m_tool.m_slots.cend(),
        [&engine](const std::unique_ptr<BrowserSlot> &s) { return !s->retired && s->engine == engine; });
}

void SiteRun::take(BrowserSlot *slot)
{
    // Asked twice (after its own page, and by a page handed over meanwhile), a page takes one.
    if (slot->busy)
        return;
    // The first page waiting for this slot's engine.
    const auto mine = std::find_if(m_queue.begin(), m_queue.end(), [this, slot](int index) {
        return m_items[size_t(index)].engine == slot->engine;
    });
    if (mine == m_queue.end() || slot->retired || !live(slot->engine)) {
        if (!live(slot->engine))
            failLeft(slot);
        if (m_busy == 0 && m_queue.empty() && m_allDone)
            m_allDone();
        return;
    }
    const int index = *mine;
    m_queue.erase(mine);
    ++m_busy;
    slot->busy = true;
    m_items[size_t(index)].timer.start();
    load(slot, index);
}

void SiteRun::failLeft(BrowserSlot *slot)
{
    // What is left of that engine fails with the reason.
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (m_items[size_t(*it)].engine != slot->engine) {
            ++it;
            continue;
        }
        const int index = *it;
        it = m_queue.erase(it);
        ++m_busy;
        m_items[size_t(index)].error = texts::noBrowserLeft();
        finish(slot, index);
    }
}

void SiteRun::load(BrowserSlot *slot, int index)
{
    const SitePage &page = m_pages.at(m_items[size_t(index)].page);
    BrowserView *view = slot->view.get();
    // The page is waited for within its time-out from now (and its --delay).
    m_items[size_t(index)].deadline =
        QDeadlineTimer(qint64(m_tool.m_args.timeoutS) * 1000 + m_tool.m_args.delayMs);
    // Every page loads at the first size (or at its one size), whichever page the view showed
    // before: its pictures do not depend on the order the pages came in, and the first size needs
    // no new layout.
    const int size = m_items[size_t(index)].size;
    CaptureTool::sizeForLoad(view, m_sizes.at(size < 0 ? 0 : size));
    // Loaded, failed, or out of time: whichever comes first goes on.
    auto *pageLoad =
        new PageLoad({view}, m_tool.m_args.timeoutS * 1000, true,
                     [this, alive = std::weak_ptr<int>(m_alive), slot, index](const PageLoad::Outcome &o) {
                         if (alive.lock())
                             loaded(slot, index, o);
                     });
    // A browser that goes ends the load at once, whatever stage it was at.
    QObject::connect(
        slot->browser, &BrowserHost::died, pageLoad, [pageLoad] { pageLoad->end(); },
        Qt::SingleShotConnection);
    QString why;
    if (!pageLoad->navigate(page.load(), &why)) {
        m_items[size_t(index)].error = texts::cannotLoad(page.address, why);
        later(slot, 0, [this, slot, index] { finish(slot, index); });
    }
}

void SiteRun::loaded(BrowserSlot *slot, int index, const PageLoad::Outcome &outcome)
{
    BrowserView *view = slot->view.get();
    Item &item = m_items[size_t(index)];
    if (outcome.loaded.empty()) {
        const QString &address = m_pages.at(item.page).address;
        const int interrupted = m_tool.m_interrupted;
        const bool lost = slot->browser->isRemote() && !slot->browser->isRunning();
        item.error = interrupted ? texts::cannotLoad(address, texts::runInterrupted(interrupted))
                     : lost      ? texts::cannotLoad(address, slot->browser->lostReason())
                     : outcome.end == PageLoad::End::TimedOut
                         ? texts::loadTimedOut(address, m_tool.m_args.timeoutS)
                         : texts::cannotLoad(address, view->LoadError());
        later(slot, 0, [this, slot, index] { finish(slot, index); });
        return;
    }
    if (const QString problem = m_tool.httpProblem(view, m_pages.at(item.page)); !problem.isEmpty()) {
        item.error = problem;
        later(slot, 0, [this, slot, index] { finish(slot, index); });
        return;
    }
    slot->loaded = view->LoadGeneration();
    ready(slot, index);
}

void SiteRun::ready(BrowserSlot *slot, int index)
{
    const ReadyOptions &ready = m_tool.m_args.ready;
    if (ready.waitFor.isEmpty()) {
        later(slot, m_tool.m_args.delayMs, [this, slot, index] { shoot(slot, index); });
        return;
    }
    waitForElement({slot->view.get()}, ready.waitFor, m_items[size_t(index)].deadline,
                   [this, alive = std::weak_ptr<int>(m_alive), slot, index](const QString &error) {
                       if (!alive.lock())
                           return;
                       if (!error.isEmpty()) {
                           m_items[size_t(index)].error =
                               texts::cannotLoad(m_pages.at(m_items[size_t(index)].page).address, error);
                           later(slot, 0, [this, slot, index] { finish(slot, index); });
                           return;
                       }
                       later(slot, m_tool.m_args.delayMs, [this, slot, index] { shoot(slot, index); });
                   });
}

void SiteRun::shoot(BrowserSlot *slot, int index)
{
    Item &item = m_items[size_t(index)];
    const SitePage &page = m_pages.at(item.page);
    const QString folder = m_tool.folderOf(page);
    // Never through a link in the output folder.
    QString cause;
    if (!openFolderInside(m_tool.m_args.outDir, page.name, true, &cause).isOpen()) {
        item.error = texts::cannotMakeFolder(QFileInfo(folder).absoluteFilePath(), cause);
        finish(slot, index);
        return;
    }
    const std::vector<int> sizes = sizesOf(item);
    SizeShots::Calls calls;
    calls.request = [this, index, folder, sizes](int i) {
        return m_tool.requestFor(m_sizes.at(sizes[size_t(i)]), m_items[size_t(index)].engine, folder);
    };
    calls.taken = [this, index, sizes](int i, const SnapshotRequest &request, const SnapshotResult &result,
                                       const QString &error, qint64 ms) {
        Item &item = m_items[size_t(index)];
        m_tool.keepShot(item.outcomes[size_t(sizes[size_t(i)])], m_pages.at(item.page), item.engine, request,
                        result, error, ms);
    };
    calls.failed = [this, index, sizes](int i, const QString &reason) {
        SizeOutcome &o = m_items[size_t(index)].outcomes[size_t(sizes[size_t(i)])];
        o.done = true;
        o.error = reason;
    };
    calls.done = [this, slot, index] {
        Item &item = m_items[size_t(index)];
        item.settled = item.shots->settled();
        finish(slot, index);
    };
    // Its sizes are told at its end: they may be taken while it is not yet known to be ready.
    SizeShots::Readiness readiness{m_tool.m_args.ready.waitsForNetwork(), m_tool.m_args.shot, item.deadline,
                                   true};
    item.shots = std::make_shared<SizeShots>(int(sizes.size()), std::move(calls), readiness);
    item.shots->start({{slot->view.get(), slot->loaded, [this, slot] { return m_tool.endOfRun(slot); }}});
}

bool SiteRun::probe(BrowserSlot *slot, int index)
{
    Item &item = m_items[size_t(index)];
    // A machine switched off, or a frozen process that keeps the connection open: asked for a sign
    // of life, it answers at once, or it is given up and the page goes to another one.
    if (!slot->browser->isRemote() || !slot->browser->isRunning() || item.probed)
        return false;
    item.probed = true;
    auto answered = std::make_shared<bool>(false);
    slot->browser->probe(slot->view.get(), [answered](bool ok) { *answered = ok; });
    later(slot, kProbeMs, [this, slot, index, answered] {
        if (!*answered)
            slot->browser->abandon();
        // After the loss has gone round, when there was one.
        later(slot, 0, [this, slot, index] { finish(slot, index); });
    });
    return true;
}

bool SiteRun::handOver(BrowserSlot *slot, int index)
{
    for (const auto &other : m_tool.m_slots) {
        if (other->browser == slot->browser)
            other->retired = true;
    }
    Item &item = m_items[size_t(index)];
    if (!live(item.engine))
        return false;
    CaptureTool::printLine(stderr, texts::toolPrefix() + texts::pageMoved(m_pages.at(item.page).address,
                                                                          slot->browser->lostReason()));
    item.outcomes.assign(item.outcomes.size(), SizeOutcome());
    item.error.clear();
    item.settled = true;
    item.probed = false;
    item.shots.reset();
    m_queue.push_front(index);
    // An idle page takes it up; a busy one comes to it when done.
    for (const auto &other : m_tool.m_slots) {
        if (!other->retired && !other->busy && other->engine == item.engine)
            later(other.get(), 0, [this, s = other.get()] { take(s); });
    }
    return true;
}

void SiteRun::finish(BrowserSlot *slot, int index)
{
    Item &item = m_items[size_t(index)];
    const std::vector<int> sizes = sizesOf(item);
    const bool allWritten = std::all_of(
        sizes.cbegin(), sizes.cend(), [&item](int i) { return !item.outcomes[size_t(i)].written.isEmpty(); });
    if (!allWritten && probe(slot, index))
        return;
    --m_busy;
    slot->busy = false;
    // Its browser went away under it: another one of its engine takes the page from the start.
    if (!allWritten && slot->browser->isRemote() && !slot->browser->isRunning()) {
        if (handOver(slot, index))
            return;
        // None left to take it: what happened to the page is that its browser went.
        if (item.error.isEmpty())
            item.error = slot->browser->lostReason();
    }
    record(slot, index);
    later(slot, 0, [this, slot] { take(slot); });
}

void SiteRun::record(BrowserSlot *slot, int index)
{
    const Item &item = m_items[size_t(index)];
    const SitePage &page = m_pages.at(item.page);
    ++m_finished;
    Entry &entry = m_entries[size_t(item.page)];
    if (entry.browser.isEmpty())
        entry.browser = slot->browser->shownName();
    if (!item.error.isEmpty() && entry.error.isEmpty())
        entry.error = item.error;
    bool failed = !item.error.isEmpty();
    QStringList lines;
    const int engine = int(m_tool.m_args.engines.indexOf(item.engine));
    for (int i : sizesOf(item)) {
        const SizeOutcome &o = item.outcomes[size_t(i)];
        entry.shots.append(
            {engine * int(m_sizes.size()) + i, CaptureTool::shotOf(page, m_sizes.at(i), item.engine, o)});
        if (!item.error.isEmpty())
            continue;
        for (const QString &path : o.written)
            CaptureTool::printLine(stdout, CaptureTool::shownPath(path));
        lines << QStringLiteral("  %1: ").arg(m_sizes.at(i).entry) + CaptureTool::sizeLine(o);
        if (o.written.isEmpty() && entry.error.isEmpty())
            entry.error = o.error;
        failed = failed || !o.error.isEmpty();
    }
    entry.failed = entry.failed || failed;
    entry.settled = entry.settled && item.settled;
    const QString what =
        m_tool.manyEngines() ? QStringLiteral("%1 (%2)").arg(page.address, item.engine) : page.address;
    const QString head = QStringLiteral("[%1/%2] %3: ").arg(m_finished).arg(int(m_items.size())).arg(what);
    CaptureTool::printLine(stderr, head + (!item.error.isEmpty() ? item.error
                                           : failed              ? texts::pagePartlyTaken(page.name)
                                                    : texts::pageTaken(page.name, item.timer.elapsed())));
    if (!item.settled && item.error.isEmpty())
        lines.prepend(QStringLiteral("  ") + texts::notSettled(m_tool.m_args.timeoutS));
    for (const QString &line : std::as_const(lines))
        CaptureTool::printLine(stderr, line);
    if (--entry.left > 0)
        return;
    ManifestPage done;
    done.address = page.address;
    done.name = page.name;
    done.position = page.position;
    done.browser = entry.browser;
    done.error = entry.error;
    done.settled = entry.settled;
    done.status = entry.failed ? QStringLiteral("failed") : QStringLiteral("ok");
    // Engines in their order and sizes in theirs, whichever finished first.
    std::stable_sort(entry.shots.begin(), entry.shots.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[place, shot] : std::as_const(entry.shots))
        done.shots << shot;
    m_tool.m_manifest.pages << done;
}

} // namespace rv
