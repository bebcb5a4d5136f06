#include "cli/capturetool.h"

#include "cli/baselinerun.h"
#include "cli/tooltexts.h"
#include "core/atomicfile.h"
#include "core/jpegfile.h"
#include "core/monitorview.h"
#include "core/runreport.h"
#include "engine/devtools/browserprocess.h"
#include "engine/devtools/webview.h"
#include "engine/enginetexts.h"
#include "engine/snapshot.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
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

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

namespace rv {

struct CaptureTool::Slot
{
    std::unique_ptr<WebView> view;
    BrowserProcess *browser = nullptr;
    bool retired = false; // its browser is lost: it takes no more pages
    bool busy = false;    // a page is loading or being taken in it
};

CaptureTool::CaptureTool(const CaptureArgs &args, const QString &userAgent,
                         const std::vector<BrowserProcess *> &browsers, BaselineRun *baseline)
    : m_args(args), m_userAgent(userAgent), m_browsers(browsers), m_baseline(baseline)
{
    if (m_args.mockup)
        m_monitor = QImage(QStringLiteral(":/MONITORIMAGE"));
    m_manifest.toolVersion = QStringLiteral(RESOLVISTA_VERSION);
    const QString product = m_browsers.empty() ? QString() : m_browsers.front()->product();
    m_manifest.browserName = product.section(QLatin1Char('/'), 0, 0);
    m_manifest.browserVersion = product.section(QLatin1Char('/'), 1);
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
    // browser elsewhere, whose cores we do not know, takes 2.
    const int cores = QThread::idealThreadCount();
    const int jobs = m_args.jobs.value_or(!m_args.siteRun()              ? (cores >= 2 ? 2 : 1)
                                          : m_args.browserUrls.isEmpty() ? std::clamp(2 * cores, 2, 8)
                                                                         : 2);
    for (int i = 0; i < jobs; ++i) {
        for (BrowserProcess *browser : m_browsers) {
            auto slot = std::make_unique<Slot>();
            // Never shown: no screencast, only the pictures the routine asks for.
            slot->view = std::make_unique<WebView>(browser, m_userAgent);
            // Nobody is there to answer a page's dialogs, during the load included.
            slot->view->SetAnswerByItself(true);
            slot->browser = browser;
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

void CaptureTool::written(const QString &address, const QString &size, const QString &file)
{
    if (m_baseline)
        m_baseline->shotWritten(address, size, file);
}

int CaptureTool::finishRun(int code)
{
    const QString prefix = texts::toolPrefix();
    if (m_baseline) {
        QStringList files, lines;
        m_baseline->finish(&m_manifest, &files, &lines);
        for (const QString &line : std::as_const(lines))
            printLine(stderr, line);
        for (const QString &path : std::as_const(files))
            printLine(stdout, shownPath(path));
    }
    int result = writeManifestFile() ? code : rv::kExitNoFile;
    if (m_baseline || m_args.report) {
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

SnapshotRequest CaptureTool::requestFor(const CaptureSize &size, const QString &folder) const
{
    rv::SnapshotRequest request;
    request.entry = size.entry;
    request.width = size.width;
    request.height = size.height;
    request.scale = size.scale;
    request.fullHeight = m_args.fullHeight;
    request.quality = m_args.quality;
    request.path = QDir(folder).filePath(size.entry + QStringLiteral(".jpg"));
    return request;
}

bool CaptureTool::load(const QString &address, QString *error)
{
    // Every page loads side by side; the first one decides whether the page could be loaded, the
    // others only help when they loaded too.
    auto pending = std::make_shared<int>(int(m_slots.size()));
    const bool answered = rv::waitForAnswer(
        [this, pending, error, address](std::function<void()> done) {
            for (const auto &slot : m_slots) {
                QObject::connect(
                    slot->view.get(), &BrowserView::DocumentComplete, slot->view.get(),
                    [pending, done] {
                        if (--*pending == 0)
                            done();
                    },
                    Qt::SingleShotConnection);
            }
            for (const auto &slot : m_slots) {
                QString why;
                if (!slot->view->Navigate(address, &why)) {
                    *pending = -1;
                    *error = why;
                    done();
                    return;
                }
            }
        },
        m_args.timeoutS * 1000);
    if (!error->isEmpty())
        return false;
    WebView *first = m_slots.front()->view.get();
    if (!answered && !first->DocumentLoaded()) {
        for (const auto &slot : m_slots)
            slot->view->Stop();
        *error = texts::loadTimedOut(address, m_args.timeoutS);
        return false;
    }
    if (!first->DocumentLoaded()) {
        const QString cause = first->LoadError();
        *error = texts::cannotLoad(address, cause);
        return false;
    }
    std::erase_if(m_slots, [first](const std::unique_ptr<Slot> &s) {
        return s->view.get() != first && !s->view->DocumentLoaded();
    });
    return true;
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
    if (!rv::writeFileAtomically(path, png, &cause))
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

ManifestShot shotOf(const CaptureSize &size, const QString &file, const Outcome &o)
{
    ManifestShot shot;
    shot.size = size.entry;
    shot.file = file;
    shot.ms = o.ms;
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

} // namespace

int CaptureTool::runOnePage(const SitePage &page, const QList<CaptureSize> &sizes)
{
    const QString prefix = texts::toolPrefix();
    if (!QDir().mkpath(m_args.outDir)) {
        printLine(stderr, prefix + texts::cannotMakeFolder(QFileInfo(m_args.outDir).absoluteFilePath()));
        return rv::kExitNoFile;
    }
    // No more pages than sizes.
    while (m_slots.size() > 1 && m_slots.size() > size_t(sizes.size()))
        m_slots.pop_back();
    QString error;
    if (!load(page.address, &error)) {
        printLine(stderr, prefix + error);
        return rv::kExitLoadFailed;
    }
    if (m_args.delayMs > 0)
        pause(m_args.delayMs);

    // What the pages' answers touch lives as long as the last of them.
    struct Run
    {
        QList<rv::CaptureSize> sizes;
        std::vector<Outcome> outcomes;
        int next = 0;
        int printed = 0;
        int busy = 0;
        int exitCode = rv::kExitOk;
        QString silentReason;
        std::function<void()> allDone;
        std::function<void(WebView *)> work;
    };
    auto state = std::make_shared<Run>();
    state->sizes = sizes;
    state->outcomes.resize(size_t(sizes.size()));
    const QString folder = m_args.outDir;

    // Lines come in the order of the sizes, whichever page finished first.
    auto print = [](Run &run) {
        const int total = int(run.sizes.size());
        while (run.printed < total && run.outcomes[size_t(run.printed)].done) {
            const Outcome &o = run.outcomes[size_t(run.printed)];
            const rv::CaptureSize &size = run.sizes.at(run.printed);
            for (const QString &path : o.written)
                printLine(stdout, shownPath(path));
            printLine(stderr, QStringLiteral("[%1/%2] %3: ").arg(run.printed + 1).arg(total).arg(size.entry) +
                                  sizeLine(o));
            if (!o.error.isEmpty())
                run.exitCode = rv::kExitNoFile;
            ++run.printed;
        }
    };

    std::weak_ptr<Run> weak = state;
    const QString address = page.address;
    state->work = [this, weak, print, folder, address](WebView *view) {
        auto run = weak.lock();
        if (!run)
            return;
        const int total = int(run->sizes.size());
        if (run->next >= total || !run->silentReason.isEmpty()) {
            // A page that answers nothing would only time out at every size left.
            for (; run->next < total; ++run->next) {
                run->outcomes[size_t(run->next)].done = true;
                run->outcomes[size_t(run->next)].error = run->silentReason;
            }
            print(*run);
            if (run->busy == 0 && run->allDone)
                run->allDone();
            return;
        }
        const int i = run->next++;
        const rv::SnapshotRequest request = requestFor(run->sizes.at(i), folder);
        QElapsedTimer timer;
        timer.start();
        ++run->busy;
        rv::takeSnapshot(
            view, request, [this, weak, print, i, view, timer, request, address](rv::SnapshotResult result) {
                auto run = weak.lock();
                if (!run)
                    return;
                --run->busy;
                Outcome &o = run->outcomes[size_t(i)];
                o.ms = timer.elapsed();
                if (result.written) {
                    o.written << request.path;
                    written(address, request.entry, request.entry + QStringLiteral(".jpg"));
                    if (m_args.mockup) {
                        const QString mockup = writeMockup(request.path, request.entry, &o.error);
                        if (!mockup.isEmpty())
                            o.written << mockup;
                    }
                } else {
                    o.error = result.error;
                    if (result.pageSilent)
                        run->silentReason = result.error;
                }
                o.result = result;
                o.done = true;
                print(*run);
                // Go on from the event loop, not from within the routine's answer.
                QTimer::singleShot(0, view, [weak, view] {
                    if (auto run = weak.lock())
                        run->work(view);
                });
            });
    };
    rv::waitForAnswer(
        [this, state](std::function<void()> allDone) {
            state->allDone = std::move(allDone);
            for (const auto &slot : m_slots)
                state->work(slot->view.get());
        },
        // Each snapshot ends within its own budget; this only guards the whole.
        std::numeric_limits<int>::max());

    ManifestPage entry;
    entry.address = page.address;
    entry.position = page.position;
    entry.browser = m_slots.front()->browser->shownName();
    for (int i = 0; i < sizes.size(); ++i)
        entry.shots << shotOf(sizes.at(i), sizes.at(i).entry + QStringLiteral(".jpg"),
                              state->outcomes[size_t(i)]);
    entry.status = QStringLiteral("ok");
    m_manifest.pages = {entry};
    return state->exitCode;
}

int CaptureTool::runSite(const QList<SitePage> &pages, const QList<CaptureSize> &sizes)
{
    struct PageRun
    {
        SitePage page;
        std::vector<Outcome> outcomes;
        QString error; // why the page gave no files at all
        QElapsedTimer timer;
        bool probed = false; // its browser was asked whether it still answers
    };
    struct Run
    {
        QList<PageRun> pages;
        std::deque<int> queue; // pages not yet taken; those of a lost browser come first again
        int finished = 0;
        int busy = 0;
        std::function<void()> allDone;
        std::function<void(Slot *)> work;
        std::function<void(Slot *, int)> finish;
        std::function<void(Slot *, int, int)> shoot; // page index, next size
    };
    auto state = std::make_shared<Run>();
    for (int i = 0; i < pages.size(); ++i) {
        state->pages.append(
            {pages.at(i), std::vector<Outcome>(size_t(sizes.size())), QString(), QElapsedTimer()});
        state->queue.push_back(i);
    }
    const int total = int(pages.size());
    std::weak_ptr<Run> weak = state;

    auto live = [this] {
        return std::any_of(m_slots.cbegin(), m_slots.cend(),
                           [](const std::unique_ptr<Slot> &s) { return !s->retired; });
    };
    // The sizes of a loaded page, one after the other in its own page of the browser.
    state->shoot = [this, weak, sizes](Slot *slot, int index, int next) {
        auto run = weak.lock();
        if (!run)
            return;
        PageRun &page = run->pages[index];
        if (next >= sizes.size()) {
            run->finish(slot, index);
            return;
        }
        const QString folder = QDir(m_args.outDir).filePath(page.page.name);
        if (next == 0 && !QDir().mkpath(folder)) {
            page.error = texts::cannotMakeFolder(QFileInfo(folder).absoluteFilePath());
            run->finish(slot, index);
            return;
        }
        const rv::SnapshotRequest request = requestFor(sizes.at(next), folder);
        QElapsedTimer timer;
        timer.start();
        rv::takeSnapshot(
            slot->view.get(), request,
            [this, weak, slot, index, next, timer, request](rv::SnapshotResult result) {
                auto run = weak.lock();
                if (!run)
                    return;
                PageRun &page = run->pages[index];
                Outcome &o = page.outcomes[size_t(next)];
                o.ms = timer.elapsed();
                o.result = result;
                o.done = true;
                if (result.written) {
                    o.written << request.path;
                    written(page.page.address, request.entry,
                            page.page.name + QLatin1Char('/') + request.entry + QStringLiteral(".jpg"));
                    if (m_args.mockup) {
                        const QString mockup = writeMockup(request.path, request.entry, &o.error);
                        if (!mockup.isEmpty())
                            o.written << mockup;
                    }
                } else {
                    o.error = result.error;
                }
                // A page that answers nothing would only time out at every size left.
                const int after = result.pageSilent ? int(page.outcomes.size()) : next + 1;
                if (result.pageSilent) {
                    for (size_t i = size_t(next) + 1; i < page.outcomes.size(); ++i) {
                        page.outcomes[i].done = true;
                        page.outcomes[i].error = result.error;
                    }
                }
                QTimer::singleShot(0, slot->view.get(), [weak, slot, index, after] {
                    if (auto run = weak.lock())
                        run->shoot(slot, index, after);
                });
            });
    };

    state->finish = [this, weak, sizes, total, live](Slot *slot, int index) {
        auto run = weak.lock();
        if (!run)
            return;
        PageRun &page = run->pages[index];
        const bool allWritten = std::all_of(page.outcomes.cbegin(), page.outcomes.cend(),
                                            [](const Outcome &o) { return !o.written.isEmpty(); });
        // A remote browser that let a page down may be gone without a word (a machine switched off,
        // a frozen process keeps the connection open): asked for a sign of life, it answers at
        // once, or it is given up and the page goes to another one.
        if (!allWritten && slot->browser->isRemote() && slot->browser->isRunning() && !page.probed) {
            page.probed = true;
            auto answered = std::make_shared<bool>(false);
            slot->browser->send(QStringLiteral("Browser.getVersion"), {},
                                [answered](const Answer &answer) { *answered = answer.ok(); });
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
        // Its browser went away under it: another one takes the page from the start.
        if (!allWritten && slot->browser->isRemote() && !slot->browser->isRunning()) {
            for (const auto &other : m_slots) {
                if (other->browser == slot->browser)
                    other->retired = true;
            }
            if (live()) {
                printLine(stderr, texts::toolPrefix() +
                                      texts::pageMoved(page.page.address,
                                                       texts::remoteBrowserLost(slot->browser->shownName())));
                page.outcomes.assign(page.outcomes.size(), Outcome());
                page.error.clear();
                page.probed = false;
                run->queue.push_front(index);
                // An idle page takes it up; a busy one comes to it when done.
                for (const auto &other : m_slots) {
                    if (!other->retired && !other->busy)
                        QTimer::singleShot(0, other->view.get(), [weak, s = other.get()] {
                            if (auto run = weak.lock())
                                run->work(s);
                        });
                }
                return;
            }
            // None left to take it: what happened to the page is that its browser went.
            if (page.error.isEmpty())
                page.error = texts::remoteBrowserLost(slot->browser->shownName());
        }
        ++run->finished;
        ManifestPage entry;
        entry.address = page.page.address;
        entry.name = page.page.name;
        entry.position = page.page.position;
        entry.browser = slot->browser->shownName();
        entry.error = page.error;
        bool failed = !page.error.isEmpty();
        QStringList lines;
        for (int i = 0; i < sizes.size(); ++i) {
            const Outcome &o = page.outcomes[size_t(i)];
            entry.shots << shotOf(
                sizes.at(i), page.page.name + QLatin1Char('/') + sizes.at(i).entry + QStringLiteral(".jpg"),
                o);
            if (!page.error.isEmpty())
                continue;
            for (const QString &path : o.written)
                printLine(stdout, shownPath(path));
            lines << QStringLiteral("  %1: ").arg(sizes.at(i).entry) + sizeLine(o);
            if (o.written.isEmpty() && entry.error.isEmpty())
                entry.error = o.error;
            failed = failed || !o.error.isEmpty();
        }
        entry.status = failed ? QStringLiteral("failed") : QStringLiteral("ok");
        m_manifest.pages << entry;
        const QString head =
            QStringLiteral("[%1/%2] %3: ").arg(run->finished).arg(total).arg(page.page.address);
        printLine(stderr, head + (!page.error.isEmpty() ? page.error
                                  : failed              ? texts::pagePartlyTaken(page.page.name)
                                           : texts::pageTaken(page.page.name, page.timer.elapsed())));
        for (const QString &line : lines)
            printLine(stderr, line);
        QTimer::singleShot(0, slot->view.get(), [weak, slot] {
            if (auto run = weak.lock())
                run->work(slot);
        });
    };

    state->work = [this, weak, sizes, live](Slot *slot) {
        auto run = weak.lock();
        if (!run)
            return;
        if (run->queue.empty() || slot->retired || !live()) {
            if (!live()) {
                // Every browser is lost: what is left fails with the reason.
                while (!run->queue.empty()) {
                    const int index = run->queue.front();
                    run->queue.pop_front();
                    ++run->busy;
                    run->pages[index].error = texts::noBrowserLeft();
                    run->finish(slot, index);
                }
            }
            if (run->busy == 0 && run->queue.empty() && run->allDone)
                run->allDone();
            return;
        }
        const int index = run->queue.front();
        run->queue.pop_front();
        ++run->busy;
        slot->busy = true;
        run->pages[index].timer.start();
        const QString address = run->pages[index].page.address;
        WebView *view = slot->view.get();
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
            WebView *view = slot->view.get();
            PageRun &page = run->pages[index];
            if (!view->DocumentLoaded()) {
                if (timedOut)
                    view->Stop();
                const bool lost = slot->browser->isRemote() && !slot->browser->isRunning();
                page.error =
                    lost ? texts::cannotLoad(address, texts::remoteBrowserLost(slot->browser->shownName()))
                    : timedOut ? texts::loadTimedOut(address, m_args.timeoutS)
                               : texts::cannotLoad(address, view->LoadError());
                QTimer::singleShot(0, view, [weak, slot, index] {
                    if (auto run = weak.lock())
                        run->finish(slot, index);
                });
                return;
            }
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
            slot->browser, &BrowserProcess::died, timer, [proceed] { proceed(false); },
            Qt::SingleShotConnection);
        timer->start(m_args.timeoutS * 1000);
        QString why;
        if (!view->Navigate(address, &why)) {
            run->pages[index].error = texts::cannotLoad(address, why);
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
