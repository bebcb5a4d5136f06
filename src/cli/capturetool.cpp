#include "cli/capturetool.h"

#include "cli/baselinerun.h"
#include "cli/crosscheck.h"
#include "cli/siterun.h"
#include "cli/tooltexts.h"
#include "core/atomicfile.h"
#include "core/engines.h"
#include "core/jpegfile.h"
#include "core/monitorview.h"
#include "core/runreport.h"
#include "engine/browserhost.h"
#include "engine/browserview.h"
#include "engine/enginetexts.h"
#include "engine/pageready.h"
#include "engine/snapshot.h"
#include "engine/snapshotrun.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

namespace rv {

void CaptureTool::printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString CaptureTool::shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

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
    m_manifest.quality = m_args.shot.quality;
    m_manifest.loadEachSize = m_args.loadEachSize;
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
            auto slot = std::make_unique<BrowserSlot>();
            // Never shown: only the pictures the routine asks for; dialogs answered by itself.
            slot->view = browser->createView(m_userAgent);
            // Each page as a visitor's own: nothing an earlier page left (cookies, storage, caches,
            // service workers) changes its picture.
            slot->view->SetLoadsApart(true);
            if (m_args.shot.clockMs)
                slot->view->SetClock(*m_args.shot.clockMs);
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
    return finishRun(SiteRun(*this, pages, sizes).run());
}

void CaptureTool::written(const QString &address, const QString &name, const QString &size,
                          const QString &engine, const QString &file, const QList<QRect> &masks)
{
    if (m_baseline)
        m_baseline->shotWritten(address, size, engine, file, masks);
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

QString CaptureTool::folderOf(const SitePage &page) const
{
    return page.name.isEmpty() ? m_args.outDir : QDir(m_args.outDir).filePath(page.name);
}

SnapshotRequest CaptureTool::requestFor(const CaptureSize &size, const QString &engine,
                                        const QString &folder) const
{
    return snapshotRequest(size.entry, size.width, size.height, size.scale,
                           {folder, engine, m_args.fullHeight, m_args.shot, m_args.outDir});
}

void CaptureTool::sizeForLoad(BrowserView *view, const CaptureSize &size)
{
    // A size the view cannot take is the snapshot's to refuse; the page loads at whatever it had.
    if (!snapshotSizeProblem(size.entry, size.width, size.height, size.scale).isEmpty())
        return;
    view->SetDeviceScale(size.scale);
    view->SetWidth(size.width);
    view->SetHeight(size.height);
}

QString CaptureTool::httpProblem(const BrowserView *view, const SitePage &page) const
{
    const int status = view->HttpStatus();
    if (m_args.allowHttpErrors || status < 400 || status > 599)
        return QString();
    return texts::cannotLoad(page.address, texts::httpErrorCause(status));
}

QString CaptureTool::endOfRun(const BrowserSlot *slot) const
{
    if (m_interrupted)
        return texts::runInterrupted(m_interrupted);
    if (!slot->browser->isRunning())
        return slot->browser->isRemote() ? slot->browser->lostReason()
                                         : texts::browserGone(engineTitle(slot->engine));
    return QString();
}

void CaptureTool::keepShot(SizeOutcome &o, const SitePage &page, const QString &engine,
                           const SnapshotRequest &request, const SnapshotResult &result, const QString &error,
                           qint64 ms)
{
    o.ms = ms;
    o.result = result;
    o.done = true;
    if (!result.written) {
        o.error = error;
        return;
    }
    const QString file = QFileInfo(request.path).fileName();
    written(page.address, page.name, request.entry, engine,
            page.name.isEmpty() ? file : page.name + QLatin1Char('/') + file, result.masks);
    // The picture is written: the mock-up beside it, when asked for, and the list of files.
    o.written << request.path;
    if (m_args.mockup) {
        const QString path = writeMockup(request.path, QFileInfo(request.path).completeBaseName(), &o.error);
        if (!path.isEmpty())
            o.written << path;
    }
}

ManifestShot CaptureTool::shotOf(const SitePage &page, const CaptureSize &size, const QString &engine,
                                 const SizeOutcome &o)
{
    ManifestShot shot;
    shot.size = size.entry;
    const QString file = shotFileName(size.entry, engine);
    shot.file = page.name.isEmpty() ? file : page.name + QLatin1Char('/') + file;
    shot.ms = o.ms;
    shot.engine = engine == kChromium ? QString() : engine;
    const bool written = !o.written.isEmpty();
    shot.status = written ? QStringLiteral("written") : QStringLiteral("failed");
    shot.error = o.error;
    if (written) {
        shot.width = o.result.size.width();
        shot.height = o.result.size.height();
        shot.masks = o.result.masks;
    }
    return shot;
}

QString CaptureTool::sizeLine(const SizeOutcome &o)
{
    if (!o.error.isEmpty())
        return texts::sizeNotWritten(o.error);
    QString line = texts::sizeWritten(o.result.size, o.ms);
    if (!o.result.note.isEmpty())
        line += QStringLiteral("; ") + o.result.note;
    return line;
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
        std::vector<BrowserSlot *> tabs;
        std::vector<SizeOutcome> outcomes;
        std::shared_ptr<SizeShots> shots;
        int printed = 0;
        bool ended = false;
        QString loadError; // the page did not load in this engine
        // With every size loaded afresh: the loads that failed, and the first one's reason.
        qsizetype loadsFailed = 0;
        QString firstLoadError;
        QDeadlineTimer deadline; // of its readiness: the load's time-out from the load's start
        bool settled = true;
    };
    struct Run
    {
        std::vector<EngineRun> engines;
        int exitCode = rv::kExitOk;
        std::function<void()> allDone;
    };
    auto state = std::make_shared<Run>();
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
    std::weak_ptr<Run> weak = state;

    // Lines come in the order of the sizes, whichever page finished first.
    auto print = [named, sizes](Run &run, EngineRun &e) {
        const int total = int(sizes.size());
        while (e.printed < total && e.outcomes[size_t(e.printed)].done) {
            const SizeOutcome &o = e.outcomes[size_t(e.printed)];
            const rv::CaptureSize &size = sizes.at(e.printed);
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
    auto ended = [weak](size_t which) {
        auto run = weak.lock();
        if (!run)
            return;
        run->engines[which].ended = true;
        if (std::all_of(run->engines.cbegin(), run->engines.cend(),
                        [](const EngineRun &e) { return e.ended; }) &&
            run->allDone)
            run->allDone();
    };
    // The page did not load in this engine: each of its sizes says why, the others go on.
    auto notLoaded = [weak, ended](size_t which, const QString &error) {
        auto run = weak.lock();
        if (!run)
            return;
        EngineRun &e = run->engines[which];
        e.loadError = error;
        for (SizeOutcome &o : e.outcomes) {
            o.done = true;
            o.error = error;
        }
        ended(which);
    };
    // What the sizes of an engine's run do once taken (or not).
    auto callsFor = [this, weak, page, sizes, print, ended](size_t which) {
        SizeShots::Calls calls;
        calls.request = [this, sizes, engine = weak.lock()->engines[which].engine](int i) {
            return requestFor(sizes.at(i), engine, m_args.outDir);
        };
        calls.taken = [this, weak, which, page, print](int i, const SnapshotRequest &request,
                                                       const SnapshotResult &result, const QString &error,
                                                       qint64 ms) {
            if (auto run = weak.lock()) {
                EngineRun &e = run->engines[which];
                keepShot(e.outcomes[size_t(i)], page, e.engine, request, result, error, ms);
                print(*run, e);
            }
        };
        calls.failed = [weak, which, print](int i, const QString &reason) {
            if (auto run = weak.lock()) {
                EngineRun &e = run->engines[which];
                e.outcomes[size_t(i)].done = true;
                e.outcomes[size_t(i)].error = reason;
                print(*run, e);
            }
        };
        calls.done = [weak, ended, which] {
            if (auto run = weak.lock())
                run->engines[which].settled = run->engines[which].shots->settled();
            ended(which);
        };
        return calls;
    };
    auto viewsOf = [this](const std::vector<BrowserSlot *> &tabs) {
        std::vector<SizeShots::View> views;
        for (BrowserSlot *slot : tabs)
            views.push_back({slot->view.get(), slot->loaded, [this, slot] { return endOfRun(slot); }});
        return views;
    };
    // Loaded: the pages that have it share out its sizes.
    auto shoot = [this, weak, page, sizes, notLoaded, callsFor, viewsOf](size_t which,
                                                                         const PageLoad::Outcome &outcome) {
        auto run = weak.lock();
        if (!run)
            return;
        EngineRun &e = run->engines[which];
        if (outcome.loaded.empty()) {
            notLoaded(which, outcome.end == PageLoad::End::TimedOut
                                 ? texts::loadTimedOut(page.address, m_args.timeoutS)
                                 : texts::cannotLoad(page.address, e.tabs.front()->view->LoadError()));
            return;
        }
        if (const QString problem = httpProblem(outcome.loaded.front(), page); !problem.isEmpty()) {
            notLoaded(which, problem);
            return;
        }
        std::vector<BrowserSlot *> tabs;
        for (BrowserSlot *slot : e.tabs) {
            if (std::find(outcome.loaded.cbegin(), outcome.loaded.cend(), slot->view.get()) ==
                outcome.loaded.cend())
                continue;
            slot->loaded = slot->view->LoadGeneration();
            tabs.push_back(slot);
        }
        e.tabs = tabs;
        const std::vector<SizeShots::View> views = viewsOf(tabs);
        e.shots = std::make_shared<SizeShots>(
            int(sizes.size()), callsFor(which),
            SizeShots::Readiness{m_args.ready.waitsForNetwork(), m_args.shot, e.deadline});
        auto begin = [this, weak, which, views] {
            QTimer::singleShot(m_args.delayMs, [weak, which, views] {
                if (auto run = weak.lock())
                    run->engines[which].shots->start(views);
            });
        };
        if (m_args.ready.waitFor.isEmpty()) {
            begin();
            return;
        }
        // The element asked for is there in every page before any size is taken; a page where it
        // never comes is one that did not load.
        std::vector<BrowserView *> shown;
        for (const SizeShots::View &v : views)
            shown.push_back(v.view);
        waitForElement(shown, m_args.ready.waitFor, e.deadline,
                       [begin, notLoaded, which, address = page.address](const QString &error) {
                           if (error.isEmpty())
                               begin();
                           else
                               notLoaded(which, texts::cannotLoad(address, error));
                       });
    };
    // Every size loaded afresh at that size, each page taking the next one once it is free.
    auto loadEach = [this, weak, page, sizes, callsFor, viewsOf](size_t which) {
        SizeShots::Calls calls = callsFor(which);
        calls.load = [this, weak, which, page, sizes](int i, BrowserView *view,
                                                      std::function<void(quint64, const QString &)> ready) {
            sizeForLoad(view, sizes.at(i));
            auto fail = [weak, which, ready](const QString &error) {
                if (auto run = weak.lock()) {
                    EngineRun &e = run->engines[which];
                    ++e.loadsFailed;
                    if (e.firstLoadError.isEmpty())
                        e.firstLoadError = error;
                }
                ready(0, error);
            };
            auto *load =
                new PageLoad({view}, m_args.timeoutS * 1000, true,
                             [this, page, view, fail, ready](const PageLoad::Outcome &outcome) {
                                 if (outcome.loaded.empty()) {
                                     fail(outcome.end == PageLoad::End::TimedOut
                                              ? texts::loadTimedOut(page.address, m_args.timeoutS)
                                              : texts::cannotLoad(page.address, view->LoadError()));
                                     return;
                                 }
                                 if (const QString problem = httpProblem(view, page); !problem.isEmpty()) {
                                     fail(problem);
                                     return;
                                 }
                                 auto go = [this, view, ready, generation = view->LoadGeneration()] {
                                     QTimer::singleShot(m_args.delayMs, view,
                                                        [ready, generation] { ready(generation, {}); });
                                 };
                                 if (m_args.ready.waitFor.isEmpty()) {
                                     go();
                                     return;
                                 }
                                 waitForElement({view}, m_args.ready.waitFor,
                                                QDeadlineTimer(qint64(m_args.timeoutS) * 1000),
                                                [go, fail, address = page.address](const QString &error) {
                                                    if (error.isEmpty())
                                                        go();
                                                    else
                                                        fail(texts::cannotLoad(address, error));
                                                });
                             });
            QString why;
            if (!load->navigate(page.load(), &why))
                QTimer::singleShot(0, view,
                                   [fail, error = texts::cannotLoad(page.address, why)] { fail(error); });
        };
        // A page that loaded at no size did not load.
        calls.done = [weak, which, count = sizes.size(), done = std::move(calls.done)] {
            if (auto run = weak.lock()) {
                EngineRun &e = run->engines[which];
                if (e.loadsFailed == count)
                    e.loadError = e.firstLoadError;
            }
            done();
        };
        auto run = weak.lock();
        EngineRun &e = run->engines[which];
        SizeShots::Readiness readiness{m_args.ready.waitsForNetwork(), m_args.shot, QDeadlineTimer(), false};
        readiness.eachLoadMs = qint64(m_args.timeoutS) * 1000 + m_args.delayMs;
        e.shots = std::make_shared<SizeShots>(int(sizes.size()), std::move(calls), readiness);
        e.shots->start(viewsOf(e.tabs));
    };

    rv::waitForAnswer(
        [this, state, page, sizes, shoot, loadEach, notLoaded](std::function<void()> allDone) {
            state->allDone = std::move(allDone);
            for (size_t which = 0; which < state->engines.size(); ++which) {
                state->engines[which].deadline =
                    QDeadlineTimer(qint64(m_args.timeoutS) * 1000 + m_args.delayMs);
                if (m_args.loadEachSize) {
                    loadEach(which);
                    continue;
                }
                std::vector<BrowserView *> views;
                for (BrowserSlot *slot : state->engines[which].tabs) {
                    // Every page loads at the first size, so that its pictures are the same whichever
                    // page takes which size.
                    sizeForLoad(slot->view.get(), sizes.front());
                    views.push_back(slot->view.get());
                }
                // Every page loads side by side; the first one decides whether the page could be
                // loaded, the others only help when they loaded too.
                auto *load =
                    new PageLoad(views, m_args.timeoutS * 1000, true,
                                 [shoot, which](const PageLoad::Outcome &outcome) { shoot(which, outcome); });
                QString why;
                if (!load->navigate(page.load(), &why)) {
                    // Later, as every other answer: the caller may still be setting up.
                    QTimer::singleShot(0, [notLoaded, which, why] { notLoaded(which, why); });
                }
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
        if (!e.settled) {
            printLine(stderr, prefix + (named ? QStringLiteral("%1: ").arg(e.engine) : QString()) +
                                  texts::notSettled(m_args.timeoutS));
            entry.settled = false;
        }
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
            const SizeOutcome &o = e.outcomes[size_t(i)];
            entry.shots << shotOf(page, sizes.at(i), e.engine, o);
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

} // namespace rv
