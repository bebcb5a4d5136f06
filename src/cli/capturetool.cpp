#include "cli/capturetool.h"

#include "cli/baselinerun.h"
#include "cli/crosscheck.h"
#include "cli/tooltexts.h"
#include "core/atomicfile.h"
#include "core/engines.h"
#include "core/jpegfile.h"
#include "core/monitorview.h"
#include "core/runreport.h"
#include "core/safepath.h"
#include "engine/browserhost.h"
#include "engine/browserview.h"
#include "engine/enginetexts.h"
#include "engine/snapshot.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <memory>

namespace {

void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

namespace rv {

struct CaptureTool::Slot
{
    std::unique_ptr<BrowserView> view;
    BrowserHost *browser = nullptr;
    QString engine;
    bool retired = false; // its browser is lost: it takes no more pages
    bool busy = false;    // a page is loading or being taken in it
    quint64 loaded = 0;   // the view's load that its sizes are taken of
};

CaptureTool::CaptureTool(const CaptureArgs &args, const QString &userAgent,
                         const std::vector<BrowserHost *> &browsers, BaselineRun *baseline,
                         CrossCheckRun *cross)
    : m_args(args), m_userAgent(userAgent), m_browsers(browsers), m_baseline(baseline), m_cross(cross)
{
    if (m_args.mockup)
        m_monitor = QImage(QStringLiteral(":/MONITORIMAGE"));
    m_manifest.toolVersion = QStringLiteral(RESOLVISTA_VERSION);
    // The first engine's browser names the run's browser, as it always did; with others, each is named.
    for (const QString &engine : m_args.engines) {
        const auto it = std::find_if(m_browsers.cbegin(), m_browsers.cend(),
                                     [&engine](const BrowserHost *b) { return b->engine() == engine; });
        if (it == m_browsers.cend())
            continue;
        const QString product = (*it)->product();
        if (m_manifest.browserName.isEmpty()) {
            m_manifest.browserName = product.section(QLatin1Char('/'), 0, 0);
            m_manifest.browserVersion = product.section(QLatin1Char('/'), 1);
        }
        m_manifest.browsers.append(
            {engine, product.section(QLatin1Char('/'), 0, 0), product.section(QLatin1Char('/'), 1)});
    }
    if (manyEngines())
        m_manifest.engines = m_args.engines;
    m_manifest.fullHeight = m_args.fullHeight;
    m_manifest.quality = m_args.quality;
    if (m_args.shard) {
        m_manifest.shardIndex = m_args.shard->index;
        m_manifest.shardCount = m_args.shard->count;
    }
}

CaptureTool::~CaptureTool() = default;

int CaptureTool::run(const QList<SitePage> &pages, const QList<CaptureSize> &sizes, int total)
{
    m_manifest.total = total;
    for (const CaptureSize &size : sizes)
        m_manifest.sizes << size.entry;
    // Pages in flight in each browser. One address: its sizes side by side, one renderer a core.
    // A list: twice the cores of our own browser, as each page also waits on its loads and on the
    // browser's own processes, which pages take turns at (at most 8: memory grows with them); a
    // browser elsewhere, whose cores we do not know, takes 2. Several engines share the cores.
    const int cores = std::max(1, QThread::idealThreadCount() / int(m_args.engines.size()));
    const int jobs = m_args.jobs.value_or(!m_args.siteRun()              ? (cores >= 2 ? 2 : 1)
                                          : m_args.browserUrls.isEmpty() ? std::clamp(2 * cores, 2, 8)
                                                                         : 2);
    for (int i = 0; i < jobs; ++i) {
        for (BrowserHost *browser : m_browsers) {
            auto slot = std::make_unique<Slot>();
            // Never shown: only the pictures the routine asks for; dialogs answered by itself.
            slot->view = browser->createView(m_userAgent);
            slot->browser = browser;
            slot->engine = browser->engine();
            m_slots.push_back(std::move(slot));
        }
    }
    if (!m_args.siteRun()) {
        const int code = runOnePage(pages.front(), sizes);
        // A page that did not load (or a folder that could not be made) leaves nothing behind.
        return m_manifest.pages.isEmpty() ? code : finishRun(code);
    }
    if (!QDir().mkpath(m_args.outDir)) {
        printLine(stderr,
                  texts::toolPrefix() + texts::cannotMakeFolder(QFileInfo(m_args.outDir).absoluteFilePath()));
        return rv::kExitNoFile;
    }
    return finishRun(runSite(pages, sizes));
}

void CaptureTool::written(const QString &address, const QString &name, const QString &size,
                          const QString &engine, const QString &file)
{
    if (m_baseline)
        m_baseline->shotWritten(address, size, engine, file);
    if (m_cross)
        m_cross->shotWritten(address, name, size, engine, file);
}

int CaptureTool::finishRun(int code)
{
    const QString prefix = texts::toolPrefix();
    if (m_cross) {
        QStringList files, lines;
        m_cross->finish(&m_manifest, &files, &lines);
        for (const QString &line : std::as_const(lines))
            printLine(stderr, line);
        for (const QString &path : std::as_const(files))
            printLine(stdout, shownPath(path));
    }
    if (m_baseline) {
        QStringList files, lines;
        m_baseline->finish(&m_manifest, &files, &lines);
        for (const QString &line : std::as_const(lines))
            printLine(stderr, line);
        for (const QString &path : std::as_const(files))
            printLine(stdout, shownPath(path));
    }
    int result = writeManifestFile() ? code : rv::kExitNoFile;
    if (m_baseline || m_cross || m_args.report) {
        QString path, error;
        if (rv::writeRunReport(m_args.outDir, m_manifest, &path, &error)) {
            printLine(stdout, shownPath(path));
        } else {
            printLine(stderr, prefix + error);
            result = rv::kExitNoFile;
        }
    }
    if (!m_baseline)
        return result;
    if (m_args.updateBaseline) {
        QStringList files;
        QString error;
        const bool updated = m_baseline->update(m_manifest, &files, &error);
        for (const QString &path : std::as_const(files))
            printLine(stdout, shownPath(path));
        if (!updated) {
            printLine(stderr, prefix + error);
            return result == rv::kExitOk ? rv::kExitNoFile : result;
        }
        printLine(stderr, texts::baselineUpdated(int(files.size()),
                                                 shownPath(QFileInfo(m_args.baseline).absoluteFilePath())));
        // The changes are taken: the baseline now is what the run saw.
        return result;
    }
    // Pages that did not load and files not written say more than a change does.
    return result == rv::kExitOk && m_baseline->differs() ? rv::kExitDiffers : result;
}

bool CaptureTool::writeManifestFile()
{
    const QString path = QDir(m_args.outDir).filePath(QStringLiteral("manifest.json"));
    QString error;
    if (rv::writeManifest(path, m_manifest, &error))
        return true;
    printLine(stderr,
              texts::toolPrefix() + texts::cannotWriteFile(QFileInfo(path).absoluteFilePath(), error));
    return false;
}

SnapshotRequest CaptureTool::requestFor(const CaptureSize &size, const QString &engine,
                                        const QString &folder) const
{
    rv::SnapshotRequest request;
    request.entry = size.entry;
    request.width = size.width;
    request.height = size.height;
    request.scale = size.scale;
    request.fullHeight = m_args.fullHeight;
    request.quality = m_args.quality;
    request.path = QDir(folder).filePath(shotFileName(size.entry, engine));
    request.root = m_args.outDir;
    return request;
}

QString CaptureTool::endOfRun(const Slot *slot) const
{
    if (m_interrupted)
        return texts::runInterrupted(m_interrupted);
    if (!slot->browser->isRunning())
        return slot->browser->isRemote() ? slot->browser->lostReason()
                                         : texts::browserGone(engineTitle(slot->engine));
    return QString();
}

void CaptureTool::snapshotOfLoaded(Slot *slot, const SnapshotRequest &request,
                                   std::function<void(SnapshotResult)> done)
{
    SnapshotRequest of = request;
    of.loadGeneration = slot->loaded;
    rv::takeSnapshot(slot->view.get(), of, std::move(done));
}

void CaptureTool::load(const std::vector<Slot *> &tabs, const SitePage &page,
                       std::function<void(std::vector<Slot *>, const QString &)> done)
{
    // Every page loads side by side; the first one decides whether the page could be loaded, the
    // others only help when they loaded too.
    struct Loading
    {
        std::vector<Slot *> tabs;
        int pending = 0;
        bool ended = false;
        std::function<void(std::vector<Slot *>, const QString &)> done;
        QTimer timer;
    };
    auto state = std::make_shared<Loading>();
    state->tabs = tabs;
    state->pending = int(tabs.size());
    state->done = std::move(done);
    const int timeoutS = m_args.timeoutS;
    const QString address = page.address;
    auto end = [state, address, timeoutS](bool timedOut) {
        if (std::exchange(state->ended, true))
            return;
        state->timer.stop();
        // The timer's handler holds the state: let go of it.
        QObject::disconnect(&state->timer, nullptr, nullptr, nullptr);
        BrowserView *first = state->tabs.front()->view.get();
        if (!first->DocumentLoaded()) {
            if (timedOut) {
                for (Slot *slot : state->tabs)
                    slot->view->Stop();
            }
            state->done({}, timedOut ? texts::loadTimedOut(address, timeoutS)
                                     : texts::cannotLoad(address, first->LoadError()));
            return;
        }
        std::vector<Slot *> loaded;
        for (Slot *slot : state->tabs) {
            if (slot->view.get() == first || slot->view->DocumentLoaded()) {
                slot->loaded = slot->view->LoadGeneration();
                loaded.push_back(slot);
            }
        }
        state->done(loaded, QString());
    };
    state->timer.setSingleShot(true);
    QObject::connect(&state->timer, &QTimer::timeout, [end] { end(true); });
    state->timer.start(timeoutS * 1000);
    for (Slot *slot : tabs) {
        QObject::connect(
            slot->view.get(), &BrowserView::DocumentComplete, slot->view.get(),
            [state, end] {
                if (--state->pending == 0)
                    end(false);
            },
            Qt::SingleShotConnection);
    }
    for (Slot *slot : tabs) {
        QString why;
        if (!slot->view->Navigate(page.load(), &why)) {
            if (!std::exchange(state->ended, true)) {
                state->timer.stop();
                QObject::disconnect(&state->timer, nullptr, nullptr, nullptr);
                // Later, as every other answer: the caller may still be setting up.
                QTimer::singleShot(0, [state, why] { state->done({}, why); });
            }
            return;
        }
    }
}

QString CaptureTool::writeMockup(const QString &jpegPath, const QString &entry, QString *error)
{
    const QString path = QFileInfo(jpegPath).dir().filePath(entry + QStringLiteral("-monitor.png"));
    auto fail = [&](const QString &cause) {
        *error = texts::cannotWriteFile(QFileInfo(path).absoluteFilePath(), cause);
        return QString();
    };
    // The picture as the window's results viewer shows it: decoded from the written file.
    rv::JpegImage jpeg;
    if (!jpeg.load(jpegPath) || jpeg.image().isNull())
        return fail(texts::snapshotUnreadable(shownPath(jpegPath)));
    if (m_monitor.isNull())
        return fail(texts::noMonitorPicture());
    const QImage mockup = rv::composeMonitorMockup(jpeg.image(), m_monitor);
    if (mockup.isNull())
        return fail(texts::outOfMemory());
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !mockup.save(&buffer, "PNG"))
        return fail(texts::pngEncodingFailed());
    QString cause;
    if (!rv::writeFileAtomically(path, png, &cause, rv::Durability::Wait, m_args.outDir))
        return fail(cause);
    return path;
}

namespace {

// How long a remote browser that let a page down has to answer before it is given up.
constexpr int kProbeMs = 5000;

// One size's outcome: what the manifest says of it, and the files to list.
struct Outcome
{
    bool done = false;
    rv::SnapshotResult result;
    QStringList written;
    QString error;
    qint64 ms = 0;
};

ManifestShot shotOf(const CaptureSize &size, const QString &file, const QString &engine, const Outcome &o)
{
    ManifestShot shot;
    shot.size = size.entry;
    shot.file = file;
    shot.ms = o.ms;
    shot.engine = engine == kChromium ? QString() : engine;
    const bool written = !o.written.isEmpty();
    shot.status = written ? QStringLiteral("written") : QStringLiteral("failed");
    shot.error = o.error;
    if (written) {
        shot.width = o.result.size.width();
        shot.height = o.result.size.height();
    }
    return shot;
}

QString sizeLine(const Outcome &o)
{
    if (!o.error.isEmpty())
        return texts::sizeNotWritten(o.error);
    QString line = texts::sizeWritten(o.result.size, o.ms);
    if (!o.result.note.isEmpty())
        line += QStringLiteral("; ") + o.result.note;
    return line;
}

// The picture is written: the mock-up beside it, when asked for, and the list of files.
void keepWritten(Outcome &o, const SnapshotRequest &request, bool mockup,
                 const std::function<QString(const QString &, const QString &, QString *)> &writeMockup)
{
    o.written << request.path;
    if (mockup) {
        const QString path = writeMockup(request.path, QFileInfo(request.path).completeBaseName(), &o.error);
        if (!path.isEmpty())
            o.written << path;
    }
}

} // namespace

int CaptureTool::runOnePage(const SitePage &page, const QList<CaptureSize> &sizes)
{
    const QString prefix = texts::toolPrefix();
    if (!QDir().mkpath(m_args.outDir)) {
        printLine(stderr, prefix + texts::cannotMakeFolder(QFileInfo(m_args.outDir).absoluteFilePath()));
        return rv::kExitNoFile;
    }
    const bool named = manyEngines();
    // Each engine on its own: its pages load the page and share out its sizes.
    struct EngineRun
    {
        QString engine;
        std::vector<Slot *> tabs;
        std::vector<Outcome> outcomes;
        int next = 0;
        int printed = 0;
        int busy = 0;
        bool ended = false;
        QString loadError;    // the page did not load in this engine
        QString silentReason; // why the sizes left fail at once: the page, its browser or the run ended
    };
    struct Run
    {
        QList<rv::CaptureSize> sizes;
        std::vector<EngineRun> engines;
        int exitCode = rv::kExitOk;
        std::function<void()> allDone;
        std::function<void(int, Slot *)> work;
    };
    auto state = std::make_shared<Run>();
    state->sizes = sizes;
    for (const QString &engine : m_args.engines) {
        EngineRun e;
        e.engine = engine;
        for (const auto &slot : m_slots) {
            if (slot->engine == engine)
                e.tabs.push_back(slot.get());
        }
        // No more pages than sizes.
        while (e.tabs.size() > 1 && e.tabs.size() > size_t(sizes.size()))
            e.tabs.pop_back();
        e.outcomes.resize(size_t(sizes.size()));
        if (!e.tabs.empty())
            state->engines.push_back(std::move(e));
    }
    const QString folder = m_args.outDir;
    const QString address = page.address;
    std::weak_ptr<Run> weak = state;

    // Lines come in the order of the sizes, whichever page finished first.
    auto print = [named](Run &run, EngineRun &e) {
        const int total = int(run.sizes.size());
        while (e.printed < total && e.outcomes[size_t(e.printed)].done) {
            const Outcome &o = e.outcomes[size_t(e.printed)];
            const rv::CaptureSize &size = run.sizes.at(e.printed);
            for (const QString &path : o.written)
                printLine(stdout, shownPath(path));
            const QString what = named ? QStringLiteral("%1 (%2)").arg(size.entry, e.engine) : size.entry;
            printLine(stderr,
                      QStringLiteral("[%1/%2] %3: ").arg(e.printed + 1).arg(total).arg(what) + sizeLine(o));
            if (!o.error.isEmpty())
                run.exitCode = rv::kExitNoFile;
            ++e.printed;
        }
    };
    auto allEnded = [](const Run &run) {
        return std::all_of(run.engines.cbegin(), run.engines.cend(),
                           [](const EngineRun &e) { return e.ended; });
    };

    state->work = [this, weak, print, folder, address, allEnded](int which, Slot *slot) {
        auto run = weak.lock();
        if (!run)
            return;
        EngineRun &e = run->engines[size_t(which)];
        const int total = int(run->sizes.size());
        if (e.next >= total || !e.silentReason.isEmpty()) {
            // A page that answers nothing would only time out at every size left.
            for (; e.next < total; ++e.next) {
                e.outcomes[size_t(e.next)].done = true;
                e.outcomes[size_t(e.next)].error = e.silentReason;
            }
            print(*run, e);
            if (e.busy == 0) {
                e.ended = true;
                if (allEnded(*run) && run->allDone)
                    run->allDone();
            }
            return;
        }
        const int i = e.next++;
        const rv::SnapshotRequest request = requestFor(run->sizes.at(i), e.engine, folder);
        QElapsedTimer timer;
        timer.start();
        ++e.busy;
        BrowserView *view = slot->view.get();
        const QString engine = e.engine;
        snapshotOfLoaded(slot, request,
                         [this, weak, print, which, i, slot, view, timer, request, address,
                          engine](rv::SnapshotResult result) {
                             auto run = weak.lock();
                             if (!run)
                                 return;
                             EngineRun &e = run->engines[size_t(which)];
                             --e.busy;
                             Outcome &o = e.outcomes[size_t(i)];
                             o.ms = timer.elapsed();
                             if (result.written) {
                                 written(address, QString(), request.entry, engine,
                                         QFileInfo(request.path).fileName());
                                 keepWritten(o, request, m_args.mockup,
                                             [this](const QString &p, const QString &n, QString *err) {
                                                 return writeMockup(p, n, err);
                                             });
                             } else {
                                 const QString ended = endOfRun(slot);
                                 o.error = ended.isEmpty() ? result.error : ended;
                                 // A page that answers nothing would only time out at every size
                                 // left; a browser that has ended, or a run being ended, takes none.
                                 if (result.pageSilent || !ended.isEmpty())
                                     e.silentReason = o.error;
                             }
                             o.result = result;
                             o.done = true;
                             print(*run, e);
                             // Go on from the event loop, not from within the routine's answer.
                             QTimer::singleShot(0, view, [weak, which, slot] {
                                 if (auto run = weak.lock())
                                     run->work(which, slot);
                             });
                         });
    };

    rv::waitForAnswer(
        [this, state, weak, page, print, allEnded](std::function<void()> allDone) {
            state->allDone = std::move(allDone);
            for (size_t which = 0; which < state->engines.size(); ++which) {
                load(state->engines[which].tabs, page,
                     [this, weak, which, print, allEnded](std::vector<Slot *> loaded, const QString &error) {
                         auto run = weak.lock();
                         if (!run)
                             return;
                         EngineRun &e = run->engines[which];
                         if (!error.isEmpty()) {
                             // Each size of this engine says why: the others go on.
                             e.loadError = error;
                             for (Outcome &o : e.outcomes) {
                                 o.done = true;
                                 o.error = error;
                             }
                             e.next = int(e.outcomes.size());
                             e.ended = true;
                             if (allEnded(*run) && run->allDone)
                                 run->allDone();
                             return;
                         }
                         e.tabs = loaded;
                         QTimer::singleShot(m_args.delayMs, [weak, which] {
                             auto run = weak.lock();
                             if (!run)
                                 return;
                             for (Slot *slot : run->engines[which].tabs)
                                 run->work(int(which), slot);
                         });
                     });
            }
        },
        // Each load and snapshot ends within its own budget; this only guards the whole.
        std::numeric_limits<int>::max());

    // The page loaded in no engine: nothing was written.
    const bool loadedSomewhere = std::any_of(state->engines.cbegin(), state->engines.cend(),
                                             [](const EngineRun &e) { return e.loadError.isEmpty(); });
    if (!loadedSomewhere) {
        for (const EngineRun &e : state->engines)
            printLine(stderr,
                      prefix + (named ? QStringLiteral("%1: ").arg(e.engine) : QString()) + e.loadError);
        return rv::kExitLoadFailed;
    }
    ManifestPage entry;
    entry.address = page.address;
    entry.position = page.position;
    entry.status = QStringLiteral("ok");
    for (EngineRun &e : state->engines) {
        if (!e.loadError.isEmpty()) {
            printLine(stderr, prefix + QStringLiteral("%1: ").arg(e.engine) + e.loadError);
            print(*state, e);
            entry.status = QStringLiteral("failed");
            if (entry.error.isEmpty())
                entry.error = e.loadError;
        }
        if (entry.browser.isEmpty())
            entry.browser = e.tabs.front()->browser->shownName();
        for (int i = 0; i < sizes.size(); ++i) {
            const Outcome &o = e.outcomes[size_t(i)];
            entry.shots << shotOf(sizes.at(i), shotFileName(sizes.at(i).entry, e.engine), e.engine, o);
            // As a page of a site run: ok only when every size was written, else the first reason.
            if (!o.error.isEmpty()) {
                entry.status = QStringLiteral("failed");
                if (entry.error.isEmpty())
                    entry.error = o.error;
            }
        }
    }
    m_manifest.pages = {entry};
    return state->exitCode;
}

int CaptureTool::runSite(const QList<SitePage> &pages, const QList<CaptureSize> &sizes)
{
    const bool named = manyEngines();
    // One page in one engine.
    struct PageRun
    {
        int page = 0; // in pages
        QString engine;
        std::vector<Outcome> outcomes;
        QString error; // why the page gave no files at all
        QElapsedTimer timer;
        bool probed = false; // its browser was asked whether it still answers
        QString browser;     // which browser took it
    };
    // What the manifest says of a page, once every engine has taken it.
    struct PageEntry
    {
        int left = 0; // engines still to take it
        QList<ManifestShot> shots;
        QString error;
        bool failed = false;
        QString browser;
    };
    struct Run
    {
        QList<PageRun> items;
        std::vector<PageEntry> entries;
        std::deque<int> queue; // items not yet taken; those of a lost browser come first again
        int finished = 0;
        int busy = 0;
        std::function<void()> allDone;
        std::function<void(Slot *)> work;
        std::function<void(Slot *, int)> finish;
        std::function<void(Slot *, int, int)> shoot; // item, next size
    };
    auto state = std::make_shared<Run>();
    state->entries.resize(size_t(pages.size()));
    for (int i = 0; i < pages.size(); ++i) {
        for (const QString &engine : m_args.engines) {
            state->items.append({i, engine, std::vector<Outcome>(size_t(sizes.size())), QString(),
                                 QElapsedTimer(), false, QString()});
            state->queue.push_back(int(state->items.size()) - 1);
            ++state->entries[size_t(i)].left;
        }
    }
    const int total = int(state->items.size());
    std::weak_ptr<Run> weak = state;

    auto live = [this](const QString &engine) {
        return std::any_of(m_slots.cbegin(), m_slots.cend(), [&engine](const std::unique_ptr<Slot> &s) {
            return !s->retired && s->engine == engine;
        });
    };
    // The sizes of a loaded page, one after the other in its own page of the browser.
    state->shoot = [this, weak, sizes, pages](Slot *slot, int index, int next) {
        auto run = weak.lock();
        if (!run)
            return;
        PageRun &item = run->items[index];
        const SitePage &page = pages.at(item.page);
        if (next >= sizes.size()) {
            run->finish(slot, index);
            return;
        }
        const QString folder = QDir(m_args.outDir).filePath(page.name);
        // Never through a link in the output folder.
        QString cause;
        if (next == 0 && !openFolderInside(m_args.outDir, page.name, true, &cause).isOpen()) {
            item.error = texts::cannotMakeFolder(QFileInfo(folder).absoluteFilePath(), cause);
            run->finish(slot, index);
            return;
        }
        const rv::SnapshotRequest request = requestFor(sizes.at(next), item.engine, folder);
        QElapsedTimer timer;
        timer.start();
        snapshotOfLoaded(slot, request,
                         [this, weak, slot, index, next, timer, request, page](rv::SnapshotResult result) {
                             auto run = weak.lock();
                             if (!run)
                                 return;
                             PageRun &item = run->items[index];
                             Outcome &o = item.outcomes[size_t(next)];
                             o.ms = timer.elapsed();
                             o.result = result;
                             o.done = true;
                             const QString ended = result.written ? QString() : endOfRun(slot);
                             if (result.written) {
                                 written(page.address, page.name, request.entry, item.engine,
                                         page.name + QLatin1Char('/') + QFileInfo(request.path).fileName());
                                 keepWritten(o, request, m_args.mockup,
                                             [this](const QString &p, const QString &n, QString *err) {
                                                 return writeMockup(p, n, err);
                                             });
                             } else {
                                 o.error = ended.isEmpty() ? result.error : ended;
                             }
                             // A page that answers nothing would only time out at every size left;
                             // a browser that has ended, or a run being ended, takes none.
                             const bool rest = !result.written && (result.pageSilent || !ended.isEmpty());
                             const int after = rest ? int(item.outcomes.size()) : next + 1;
                             if (rest) {
                                 for (size_t i = size_t(next) + 1; i < item.outcomes.size(); ++i) {
                                     item.outcomes[i].done = true;
                                     item.outcomes[i].error = o.error;
                                 }
                             }
                             QTimer::singleShot(0, slot->view.get(), [weak, slot, index, after] {
                                 if (auto run = weak.lock())
                                     run->shoot(slot, index, after);
                             });
                         });
    };

    state->finish = [this, weak, sizes, pages, total, live, named](Slot *slot, int index) {
        auto run = weak.lock();
        if (!run)
            return;
        PageRun &item = run->items[index];
        const SitePage &page = pages.at(item.page);
        const bool allWritten = std::all_of(item.outcomes.cbegin(), item.outcomes.cend(),
                                            [](const Outcome &o) { return !o.written.isEmpty(); });
        // A remote browser that let a page down may be gone without a word (a machine switched off,
        // a frozen process keeps the connection open): asked for a sign of life, it answers at
        // once, or it is given up and the page goes to another one.
        if (!allWritten && slot->browser->isRemote() && slot->browser->isRunning() && !item.probed) {
            item.probed = true;
            auto answered = std::make_shared<bool>(false);
            slot->browser->probe(slot->view.get(), [answered](bool ok) { *answered = ok; });
            QTimer::singleShot(kProbeMs, slot->view.get(), [weak, slot, index, answered] {
                if (!*answered)
                    slot->browser->abandon();
                // After the loss has gone round, when there was one.
                QTimer::singleShot(0, slot->view.get(), [weak, slot, index] {
                    if (auto run = weak.lock())
                        run->finish(slot, index);
                });
            });
            return;
        }
        --run->busy;
        slot->busy = false;
        // Its browser went away under it: another one of its engine takes the page from the start.
        if (!allWritten && slot->browser->isRemote() && !slot->browser->isRunning()) {
            for (const auto &other : m_slots) {
                if (other->browser == slot->browser)
                    other->retired = true;
            }
            if (live(item.engine)) {
                printLine(stderr,
                          texts::toolPrefix() + texts::pageMoved(page.address, slot->browser->lostReason()));
                item.outcomes.assign(item.outcomes.size(), Outcome());
                item.error.clear();
                item.probed = false;
                run->queue.push_front(index);
                // An idle page takes it up; a busy one comes to it when done.
                for (const auto &other : m_slots) {
                    if (!other->retired && !other->busy && other->engine == item.engine)
                        QTimer::singleShot(0, other->view.get(), [weak, s = other.get()] {
                            if (auto run = weak.lock())
                                run->work(s);
                        });
                }
                return;
            }
            // None left to take it: what happened to the page is that its browser went.
            if (item.error.isEmpty())
                item.error = slot->browser->lostReason();
        }
        ++run->finished;
        PageEntry &entry = run->entries[size_t(item.page)];
        if (entry.browser.isEmpty())
            entry.browser = slot->browser->shownName();
        if (!item.error.isEmpty() && entry.error.isEmpty())
            entry.error = item.error;
        bool failed = !item.error.isEmpty();
        QStringList lines;
        for (int i = 0; i < sizes.size(); ++i) {
            const Outcome &o = item.outcomes[size_t(i)];
            entry.shots << shotOf(sizes.at(i),
                                  page.name + QLatin1Char('/') + shotFileName(sizes.at(i).entry, item.engine),
                                  item.engine, o);
            if (!item.error.isEmpty())
                continue;
            for (const QString &path : o.written)
                printLine(stdout, shownPath(path));
            lines << QStringLiteral("  %1: ").arg(sizes.at(i).entry) + sizeLine(o);
            if (o.written.isEmpty() && entry.error.isEmpty())
                entry.error = o.error;
            failed = failed || !o.error.isEmpty();
        }
        entry.failed = entry.failed || failed;
        const QString what = named ? QStringLiteral("%1 (%2)").arg(page.address, item.engine) : page.address;
        const QString head = QStringLiteral("[%1/%2] %3: ").arg(run->finished).arg(total).arg(what);
        printLine(stderr, head + (!item.error.isEmpty() ? item.error
                                  : failed              ? texts::pagePartlyTaken(page.name)
                                                        : texts::pageTaken(page.name, item.timer.elapsed())));
        for (const QString &line : lines)
            printLine(stderr, line);
        if (--entry.left == 0) {
            ManifestPage done;
            done.address = page.address;
            done.name = page.name;
            done.position = page.position;
            done.browser = entry.browser;
            done.error = entry.error;
            done.status = entry.failed ? QStringLiteral("failed") : QStringLiteral("ok");
            // Engines in their order, whichever finished first.
            for (const QString &engine : m_args.engines) {
                for (const ManifestShot &shot : std::as_const(entry.shots)) {
                    if ((shot.engine.isEmpty() ? kChromium : shot.engine) == engine)
                        done.shots << shot;
                }
            }
            m_manifest.pages << done;
        }
        QTimer::singleShot(0, slot->view.get(), [weak, slot] {
            if (auto run = weak.lock())
                run->work(slot);
        });
    };

    state->work = [this, weak, sizes, pages, live](Slot *slot) {
        auto run = weak.lock();
        if (!run)
            return;
        // The first page waiting for this slot's engine.
        auto mine = std::find_if(run->queue.begin(), run->queue.end(),
                                 [run, slot](int index) { return run->items[index].engine == slot->engine; });
        if (mine == run->queue.end() || slot->retired || !live(slot->engine)) {
            if (!live(slot->engine)) {
                // Every browser of its engine is lost: what is left of that engine fails with the reason.
                for (auto it = run->queue.begin(); it != run->queue.end();) {
                    if (run->items[*it].engine != slot->engine) {
                        ++it;
                        continue;
                    }
                    const int index = *it;
                    it = run->queue.erase(it);
                    ++run->busy;
                    run->items[index].error = texts::noBrowserLeft();
                    run->finish(slot, index);
                }
            }
            if (run->busy == 0 && run->queue.empty() && run->allDone)
                run->allDone();
            return;
        }
        const int index = *mine;
        run->queue.erase(mine);
        ++run->busy;
        slot->busy = true;
        run->items[index].timer.start();
        const QString address = pages.at(run->items[index].page).address;
        const QString target = pages.at(run->items[index].page).load();
        BrowserView *view = slot->view.get();
        // Every page loads at the first size, whichever page the view showed before: its pictures
        // do not depend on the order the pages came in, and the first size needs no new layout.
        if (const CaptureSize &first = sizes.front();
            snapshotSizeProblem(first.entry, first.width, first.height, first.scale).isEmpty()) {
            view->SetDeviceScale(first.scale);
            view->SetWidth(first.width);
            view->SetHeight(first.height);
        }
        // Loaded, failed, or out of time: whichever comes first goes on.
        auto loaded = std::make_shared<bool>(false);
        auto timer = new QTimer(view);
        timer->setSingleShot(true);
        auto proceed = [this, weak, slot, index, loaded, timer, address](bool timedOut) {
            if (std::exchange(*loaded, true))
                return;
            timer->deleteLater();
            auto run = weak.lock();
            if (!run)
                return;
            BrowserView *view = slot->view.get();
            PageRun &item = run->items[index];
            if (!view->DocumentLoaded()) {
                if (timedOut)
                    view->Stop();
                const bool lost = slot->browser->isRemote() && !slot->browser->isRunning();
                item.error = m_interrupted ? texts::cannotLoad(address, texts::runInterrupted(m_interrupted))
                             : lost        ? texts::cannotLoad(address, slot->browser->lostReason())
                             : timedOut    ? texts::loadTimedOut(address, m_args.timeoutS)
                                           : texts::cannotLoad(address, view->LoadError());
                QTimer::singleShot(0, view, [weak, slot, index] {
                    if (auto run = weak.lock())
                        run->finish(slot, index);
                });
                return;
            }
            slot->loaded = view->LoadGeneration();
            QTimer::singleShot(m_args.delayMs, view, [weak, slot, index] {
                if (auto run = weak.lock())
                    run->shoot(slot, index, 0);
            });
        };
        QObject::connect(timer, &QTimer::timeout, view, [proceed] { proceed(true); });
        QObject::connect(
            view, &BrowserView::DocumentComplete, timer, [proceed] { proceed(false); },
            Qt::SingleShotConnection);
        // A browser that goes ends the load at once, whatever stage it was at.
        QObject::connect(
            slot->browser, &BrowserHost::died, timer, [proceed] { proceed(false); },
            Qt::SingleShotConnection);
        timer->start(m_args.timeoutS * 1000);
        QString why;
        if (!view->Navigate(target, &why)) {
            run->items[index].error = texts::cannotLoad(address, why);
            *loaded = true;
            timer->deleteLater();
            QTimer::singleShot(0, view, [weak, slot, index] {
                if (auto run = weak.lock())
                    run->finish(slot, index);
            });
        }
    };

    rv::waitForAnswer(
        [this, state](std::function<void()> allDone) {
            state->allDone = std::move(allDone);
            for (const auto &slot : m_slots)
                state->work(slot.get());
        },
        // Each load and snapshot ends within its own budget; this only guards the whole.
        std::numeric_limits<int>::max());

    std::stable_sort(m_manifest.pages.begin(), m_manifest.pages.end(),
                     [](const ManifestPage &a, const ManifestPage &b) { return a.position < b.position; });
    QStringList failed;
    for (const ManifestPage &page : std::as_const(m_manifest.pages)) {
        if (page.status != QLatin1String("ok"))
            failed << page.address;
    }
    for (const QString &address : std::as_const(failed))
        printLine(stderr, texts::toolPrefix() + texts::pageFailed(address));
    return failed.isEmpty() ? rv::kExitOk : rv::kExitNoFile;
}

} // namespace rv
