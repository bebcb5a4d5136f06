// Loads a page once in one or more pages of the browser and photographs it at every size with the
// snapshot routine of the window and the capture tool, several times; every file written is
// checked. With several pages the sizes are shared out as the capture tool does. Chromium unless
// --engine names another (the encoder and the floor are Chromium's).
//
//   snapshot_bench --page PATH [--runs 5] [--out DIR] [--full-height] [--jobs 1]
//                  [--encoder browser|libjpeg] [--mem-interval 100] [--engine NAME] [sizes...]
//
// Exit code 0 when every run wrote every file at its size, 1 when one did not, 2 on wrong
// arguments, 3 when the browser could not be started or the page not loaded.
#include "benchutil.h"
#include "core/heightfit.h"
#include "core/jpegfile.h"
#include "core/sizeentry.h"
#include "engine/chromium/chromiumprocess.h"
#include "engine/chromium/pagesession.h"
#include "engine/chromium/webview.h"
#include "engine/hosts/browsers.h"
#include "engine/snapshot.h"
#include "procmem.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

// A size entry after parsing. Its text also names the JPEG file and is the key of the result
// tables in main.
struct Size
{
    QString entry;
    int width = 0; // CSS pixels
    int height = 0;
    // Device pixels per CSS pixel.
    double scale = 1.0;
};

// One snapshot of a run: how long it took and what the routine said.
struct Shot
{
    // Stays false when no answer came for this size; main then reports it as having no file.
    bool done = false;
    double ms = 0;
    rv::SnapshotResult result;
};

// Fills in the routine's request for one size. The path, the entry plus ".jpg" in the output
// folder, must stay the same as the one main deletes before a run and checks after it, and the one
// runFloor writes.
rv::SnapshotRequest requestFor(const Size &size, bool fullHeight, const QString &outDir)
{
    rv::SnapshotRequest request;
    request.entry = size.entry;
    request.width = size.width;
    request.height = size.height;
    request.scale = size.scale;
    request.fullHeight = fullHeight;
    request.path = QDir(outDir).filePath(size.entry + QStringLiteral(".jpg"));
    return request;
}

// One view: the sizes in order, each waited for.
std::vector<Shot> runInOrder(BrowserView *view, const QList<Size> &sizes, bool fullHeight,
                             const QString &outDir)
{
    // Slot i belongs to sizes[i]; main matches shots to sizes by this index, as it does for
    // runShared and runFloor.
    std::vector<Shot> shots(size_t(sizes.size()));
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        QElapsedTimer timer;
        timer.start();
        // The time covers the whole routine for this size, from setting out to the returned
        // result.
        shots[size_t(i)].result = rv::takeSnapshotNow(view, requestFor(sizes[i], fullHeight, outDir));
        shots[size_t(i)].ms = double(timer.nsecsElapsed()) / 1e6;
        shots[size_t(i)].done = true;
    }
    return shots;
}

// Several views: each takes the next size not yet taken as soon as it is free.
std::vector<Shot> runShared(const std::vector<std::unique_ptr<BrowserView>> &views, const QList<Size> &sizes,
                            bool fullHeight, const QString &outDir)
{
    // What the views share during one run. It lives on the event loop's thread, where the answers
    // arrive, so plain counters are enough.
    struct State
    {
        std::vector<Shot> shots;
        // Index of the next size to hand out; it stops at the number of sizes.
        int next = 0;
        // Snapshots started and not yet answered.
        int busy = 0;
        // Ends the wait; emptied when it is called, so it runs once at most.
        std::function<void()> allDone;
        std::function<void(BrowserView *)> work;
    };
    // Shared: an answer that comes after the wait has ended must find its place still there.
    auto state = std::make_shared<State>();
    state->shots.resize(size_t(sizes.size()));
    // `work` is stored inside the state, so a shared pointer captured by it would keep the state
    // alive for ever. The weak one breaks that circle and also tells a late callback that the run
    // is over.
    std::weak_ptr<State> weak = state;
    // Gives one view its next size, and is called again for that view after each answer. With
    // three sizes and two views, A takes 0 and B takes 1; whichever answers first takes 2, and the
    // other then finds nothing left.
    state->work = [weak, sizes, fullHeight, outDir](BrowserView *view) {
        auto s = weak.lock();
        if (!s)
            return;
        if (s->next >= int(sizes.size())) {
            // No sizes left does not mean finished: another view may still be at work. Only the
            // view that finds `busy` at 0 ends the wait, and emptying `allDone` before calling it
            // keeps a second idle view from calling it again.
            if (s->busy == 0 && s->allDone)
                std::exchange(s->allDone, nullptr)();
            return;
        }
        // The index is taken and `busy` raised before the snapshot starts, so that no other view
        // can be given the same size or take the run for finished.
        const int i = s->next++;
        ++s->busy;
        QElapsedTimer timer;
        timer.start();
        rv::takeSnapshot(view, requestFor(sizes[i], fullHeight, outDir),
                         [weak, i, timer, view](rv::SnapshotResult result) {
                             auto s = weak.lock();
                             if (!s)
                                 return;
                             // Lowered before the next `work` call is queued; otherwise the last
                             // view would still count itself as busy and the wait would not end.
                             --s->busy;
                             Shot &shot = s->shots[size_t(i)];
                             shot.ms = double(timer.nsecsElapsed()) / 1e6;
                             shot.result = std::move(result);
                             shot.done = true;
                             // On from the event loop, not from within the routine's answer.
                             QTimer::singleShot(0, view, [weak, view] {
                                 // Looked up afresh, since the run may have ended between the
                                 // answer and this turn of the event loop.
                                 if (auto s = weak.lock())
                                     s->work(view);
                             });
                         });
    };
    rv::waitForAnswer(
        [&views, state](std::function<void()> allDone) {
            // Stored before any view starts, so it is in place when a `work` call finds the sizes
            // used up.
            state->allDone = std::move(allDone);
            for (const auto &view : views)
                state->work(view.get());
        },
        // Each snapshot ends within its own budget; this only guards the whole.
        std::numeric_limits<int>::max());
    return state->shots;
}

// The floor: per size, the size set and the page laid out for it (untimed), then only the browser's
// own picture, timed: drawing and encoding that no way of taking it can skip. With the full height,
// the page's height is measured as the routine measures it, and the picture is taken beyond the
// viewport as the routine takes it.
std::vector<Shot> runFloor(WebView *view, const QList<Size> &sizes, bool fullHeight, const QString &outDir)
{
    std::vector<Shot> shots(size_t(sizes.size()));
    rv::PageSession *session = view->session();
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const Size &size = sizes[i];
        Shot &shot = shots[size_t(i)];
        // Set at the start because every way through the loop body ends with an outcome; a failure
        // shows in `result.error` with `written` left false.
        shot.done = true;
        view->SetDeviceScale(size.scale);
        view->SetWidth(size.width);
        int height = size.height;
        if (fullHeight) {
            // The page is measured at the entry's own width and screen height, set just before;
            // the fitted height is given to the view only afterwards.
            view->SetScreenHeight(size.height);
            std::optional<rv::PageMetrics> metrics;
            rv::waitForAnswer(
                [&](std::function<void()> answered) {
                    view->MeasurePage([&metrics, answered](std::optional<rv::PageMetrics> m) {
                        metrics = m;
                        answered();
                    });
                },
                15000);
            // Empty when the measurement failed, did not come within 15 s or gave no usable
            // height. That size is then given up and the loop goes on with the next.
            const std::optional<qint32> fitted = metrics ? rv::fittedHeight(*metrics) : std::nullopt;
            if (!fitted) {
                shot.result.error = QStringLiteral("the page's height could not be read");
                continue;
            }
            height = *fitted;
            view->SetWholePageHeight(height);
        } else {
            view->SetHeight(size.height);
        }
        bool laidOut = false;
        rv::waitForAnswer(
            [&](std::function<void()> answered) {
                // The script gets 10 s to see the layout, less than the 15 s of the wait around
                // it, so its own "not laid out" can arrive before the wait gives up. The height it
                // is told is the entry's, with the full height too.
                session->runScript(QStringLiteral("laidout"),
                                   {{QStringLiteral("width"), size.width},
                                    {QStringLiteral("height"), size.height},
                                    {QStringLiteral("ratio"), size.scale},
                                    {QStringLiteral("waitMs"), 10000}},
                                   [&laidOut, answered](const QJsonObject &r, bool ok) {
                                       // A failed call and an answer without the field both count
                                       // as not laid out.
                                       laidOut = ok && r.value(QStringLiteral("laidOut")).toBool();
                                       answered();
                                   });
            },
            15000);
        if (!laidOut) {
            shot.result.error = QStringLiteral("not laid out");
            continue;
        }
        QJsonObject params{{QStringLiteral("format"), QStringLiteral("jpeg")},
                           {QStringLiteral("quality"), 90}};
        if (fullHeight) {
            // The clip is in CSS pixels and its scale stays 1, because the device scale set on the
            // view already enlarges the picture; another factor here would multiply with it.
            params.insert(QStringLiteral("clip"), QJsonObject{{QStringLiteral("x"), 0},
                                                              {QStringLiteral("y"), 0},
                                                              {QStringLiteral("width"), size.width},
                                                              {QStringLiteral("height"), height},
                                                              {QStringLiteral("scale"), 1}});
            // Needed only when the page is taller than the entry: a fitted height of 2400 for
            // 390x844 sets it, one of 844 does not.
            params.insert(QStringLiteral("captureBeyondViewport"), height > size.height);
        }
        QByteArray jpeg;
        QElapsedTimer timer;
        // Started after the layout wait and read as soon as the answer is in. The time thus
        // includes the transfer and the base64 decoding, but not the header check or the writing
        // of the file below.
        timer.start();
        rv::waitForAnswer(
            [&](std::function<void()> answered) {
                session->send(QStringLiteral("Page.captureScreenshot"), params,
                              [&jpeg, answered](const rv::Answer &answer) {
                                  // A failed answer leaves `jpeg` empty, which is reported below
                                  // as "no picture".
                                  if (answer.ok())
                                      jpeg = QByteArray::fromBase64(
                                          answer.result.value(QStringLiteral("data")).toString().toLatin1());
                                  answered();
                              });
            },
            60000);
        shot.ms = double(timer.nsecsElapsed()) / 1e6;
        rv::JpegImage header;
        QString error;
        // The checks run left to right, so only data that parses as a JPEG is written to the file.
        if (jpeg.isEmpty() || !header.loadFromData(jpeg) ||
            !rv::writeJpegData(jpeg, QDir(outDir).filePath(size.entry + QStringLiteral(".jpg")), &error)) {
            shot.result.error = QStringLiteral("no picture");
            continue;
        }
        shot.result.written = true;
        // The size comes from the picture itself, not from the request, so main can compare it
        // with the size the entry asks for.
        shot.result.size = header.size();
    }
    return shots;
}

} // namespace

// Checks the arguments before anything is started, then starts the browser, loads the page once in
// each view, does the runs on those loaded views and prints the medians. The page is not loaded
// again between runs, so the runs time the photographing alone.
int main(int argc, char *argv[])
{
    // Has to come before QApplication, which picks its platform plugin when it is constructed. A
    // QT_QPA_PLATFORM set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({QStringLiteral("page"), QStringLiteral("Page to load (a path or an address)."),
                   QStringLiteral("path")});
    cli.addOption({QStringLiteral("runs"), QStringLiteral("Runs over all sizes (default 5)."),
                   QStringLiteral("n"), QStringLiteral("5")});
    cli.addOption({QStringLiteral("out"), QStringLiteral("Folder for the JPEG files."), QStringLiteral("dir"),
                   QDir::tempPath() + QStringLiteral("/resolvista-bench")});
    cli.addOption({QStringLiteral("full-height"),
                   QStringLiteral("Photograph the whole height of the page at each width.")});
    cli.addOption({QStringLiteral("jobs"),
                   QStringLiteral("Pages of the browser sharing the sizes (default 1)."), QStringLiteral("n"),
                   QStringLiteral("1")});
    cli.addOption({QStringLiteral("encoder"),
                   QStringLiteral("Who encodes the JPEG: browser (default) or libjpeg (here)."),
                   QStringLiteral("name"), QStringLiteral("browser")});
    cli.addOption({QStringLiteral("mem-interval"),
                   QStringLiteral("Milliseconds between memory samples; 0: only at the end (default 100)."),
                   QStringLiteral("ms"), QStringLiteral("100")});
    cli.addOption({QStringLiteral("engine"), QStringLiteral("chromium (default), firefox or webkit."),
                   QStringLiteral("name"), QStringLiteral("chromium")});
    cli.addOption(
        {QStringLiteral("floor"),
         QStringLiteral("Time only the browser's own picture of each size, the page laid out first.")});
    cli.addPositionalArgument(QStringLiteral("sizes"),
                              QStringLiteral("Size entries (default: the eight layout sizes)."));
    cli.process(app);

    QStringList entries = cli.positionalArguments();
    if (entries.isEmpty())
        entries = rv::layoutSizeEntries();
    QList<Size> sizes;
    for (const QString &entry : entries) {
        const rv::ParsedSize parsed = rv::parseSizeEntry(entry);
        if (!parsed.ok()) {
            fprintf(stderr, "not a size entry: %s\n", qPrintable(entry));
            return 2;
        }
        sizes << Size{entry, parsed.width, parsed.height, parsed.scale};
    }
    const QString page = cli.value(QStringLiteral("page"));
    const QString encoder = cli.value(QStringLiteral("encoder"));
    // `ok` is overwritten by each toInt, so `numbers` gathers the results: one bad number leaves
    // it false. A memory interval of 0 is valid, while runs and jobs must be at least 1.
    bool numbers = true, ok = false;
    const int runs = cli.value(QStringLiteral("runs")).toInt(&ok);
    numbers = numbers && ok && runs > 0;
    int jobs = cli.value(QStringLiteral("jobs")).toInt(&ok);
    numbers = numbers && ok && jobs > 0;
    const int memInterval = cli.value(QStringLiteral("mem-interval")).toInt(&ok);
    numbers = numbers && ok && memInterval >= 0;
    if (page.isEmpty() || !numbers ||
        (encoder != QLatin1String("browser") && encoder != QLatin1String("libjpeg"))) {
        fprintf(stderr, "usage: snapshot_bench --page PATH [--runs N] [--jobs N] "
                        "[--encoder browser|libjpeg] [--full-height] [--out DIR] [sizes...]\n");
        return 2;
    }
    // A view beyond the number of sizes would have nothing to do: 8 jobs for 3 sizes become 3. The
    // --floor check below sees the number after this cut.
    jobs = std::min(jobs, int(sizes.size()));
    const bool fullHeight = cli.isSet(QStringLiteral("full-height"));
    const bool floor = cli.isSet(QStringLiteral("floor"));
    if (floor && jobs != 1) {
        fprintf(stderr, "--floor takes one page\n");
        return 2;
    }
    const QString engine = cli.value(QStringLiteral("engine"));
    const bool chromium = engine == QLatin1String("chromium");
    // runFloor needs a WebView and its session, and only that class has the encoder switch, so
    // both options are refused for other engines. The cast in the run loop relies on this.
    if (!chromium && (floor || encoder != QLatin1String("browser"))) {
        fprintf(stderr, "--floor and --encoder are Chromium's\n");
        return 2;
    }
    // Made absolute once, so the paths in the requests do not depend on a working directory.
    const QString outDir = QFileInfo(cli.value(QStringLiteral("out"))).absoluteFilePath();
    if (!QDir().mkpath(outDir)) {
        fprintf(stderr, "cannot make %s\n", qPrintable(outDir));
        return 3;
    }
    QTextStream out(stdout);

    // Created before the browser, so the memory used by start-up and loading counts towards the
    // peak. With no root given it measures this process and its descendants.
    PeakSampler sampler(memInterval);
    QElapsedTimer load;
    load.start();
    QString error;
    std::unique_ptr<rv::BrowserHost> browser = rv::makeBrowser(engine, QString(), &error);
    // A browser that does not start is dropped, so the one check below covers both a failed
    // creation and a failed start.
    if (browser && !browser->start(&error))
        browser.reset();
    if (browser) {
        // Ready when it has answered: the time it takes counts as start-up.
        rv::waitForAnswer(
            [&browser, &error](std::function<void()> done) {
                // An empty text means ready; any other is the reason for the failure and is
                // printed below.
                browser->whenReady(browser.get(), [&error, done](const QString &why) {
                    error = why;
                    done();
                });
            },
            60000);
    }
    if (!browser || !error.isEmpty()) {
        fprintf(stderr, "cannot start the browser: %s\n", qPrintable(error));
        return 3;
    }
    // Declared after `browser`, so the views are destroyed before the browser that made them.
    std::vector<std::unique_ptr<BrowserView>> views;
    for (int i = 0; i < jobs; ++i) {
        views.push_back(browser->createView(QString()));
        views.back()->SetAnswerByItself(true);
        // The cast gives null for the views of other engines, which keep their own way of
        // encoding.
        if (auto *chrome = qobject_cast<WebView *>(views.back().get()))
            chrome->setEncodeInBrowser(encoder == QLatin1String("browser"));
    }
    // Loads the page in every view given and waits until each has completed its load.
    auto loadIn = [&page, &error](const std::vector<BrowserView *> &targets) {
        // Shared: a load that completes after the wait must find its counter still there.
        auto pending = std::make_shared<int>(int(targets.size()));
        rv::waitForAnswer(
            [&targets, pending, &page, &error](std::function<void()> done) {
                // Connected in every view before the first Navigate, so an early completion is not
                // missed. The counter starts at the number of views and the last completion ends
                // the wait; the single-shot connection keeps a view that completes twice from
                // being counted twice.
                for (BrowserView *view : targets)
                    QObject::connect(
                        view, &BrowserView::DocumentComplete, view,
                        [pending, done] {
                            if (--*pending == 0)
                                done();
                        },
                        Qt::SingleShotConnection);
                for (BrowserView *view : targets) {
                    // One refused navigation ends the wait at once, as the counter could no longer
                    // reach 0. The check after loadIn then finds a view without its document.
                    if (!view->Navigate(page, &error)) {
                        done();
                        return;
                    }
                }
            },
            60000);
    };
    std::vector<BrowserView *> targets;
    for (const auto &view : views)
        targets.push_back(view.get());
    loadIn(targets);
    for (const auto &view : views) {
        // The wait can also end by a refusal or after 60 s, so each view is asked. The reason
        // printed is Navigate's error if there is one, then the view's own load error, then "no
        // answer in time".
        if (!view->DocumentLoaded()) {
            const QString why = error.isEmpty() ? view->LoadError() : error;
            fprintf(stderr, "cannot load %s: %s\n", qPrintable(page),
                    qPrintable(why.isEmpty() ? QStringLiteral("no answer in time") : why));
            return 3;
        }
    }
    // The time runs from before the browser was made to the last load, and so includes making the
    // views.
    out << "start-up and load: " << load.elapsed() << " ms (" << jobs << (jobs == 1 ? " page" : " pages")
        << ", " << browser->product() << ")\n";
    out << "encoder: " << encoder << (fullHeight ? ", full height" : "")
        << (floor ? ", floor: the browser's picture alone" : "") << "\n";
    // Flushed so that these lines are visible before the runs, which can take long.
    out.flush();

    // Keyed by the entry's text: the times of all runs gather in one list, while the picture size
    // and file size keep the values of the last run that passed the checks.
    QMap<QString, QList<double>> perSize;
    QMap<QString, QSize> pictures;
    QMap<QString, qint64> fileBytes;
    QList<double> totals;
    int failedRuns = 0;
    for (int run = 0; run < runs; ++run) {
        // Each run must write every file anew.
        for (const Size &size : sizes)
            QFile::remove(QDir(outDir).filePath(size.entry + QStringLiteral(".jpg")));
        // Started after the old files are deleted, so the deletions are not timed.
        QElapsedTimer whole;
        whole.start();
        // The floor takes the first view, which is the only one then. A single view goes through
        // the sizes in order, and only several views need the shared queue.
        const std::vector<Shot> shots =
            floor ? runFloor(static_cast<WebView *>(views.front().get()), sizes, fullHeight, outDir)
            : views.size() == 1 ? runInOrder(views.front().get(), sizes, fullHeight, outDir)
                                : runShared(views, sizes, fullHeight, outDir);
        // Elapsed time, not a sum: two views that each work 100 ms side by side add about 100 ms,
        // not 200.
        double total = double(whole.nsecsElapsed()) / 1e6;
        if (floor) {
            // Only the pictures count, not the waits for the layout before them.
            total = 0;
            for (const Shot &shot : shots)
                total += shot.ms;
        }
        totals << total;

        QStringList problems;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const Size &size = sizes[i];
            const Shot &shot = shots[size_t(i)];
            // Recorded before the checks, so a size has one time per run even when its file then
            // fails.
            perSize[size.entry] << shot.ms;
            const QString path = QDir(outDir).filePath(size.entry + QStringLiteral(".jpg"));
            rv::JpegImage file;
            // The checks go from the routine's own report to the file on disk and then to its
            // dimensions; the first that fails names the problem and skips the rest for this size.
            if (!shot.done || !shot.result.written) {
                problems << size.entry + QStringLiteral(": no file (") + shot.result.error + QLatin1Char(')');
                continue;
            }
            if (!file.load(path) || file.isEmpty()) {
                problems << size.entry + QStringLiteral(": the file is missing or not a JPEG");
                continue;
            }
            // Full height: the entry's width and the height the routine measured and reported; device
            // pixels at the entry's ratio.
            const int deviceWidth = int(rv::devicePixels(size.width, size.scale));
            const QSize wanted = fullHeight
                                     ? QSize(deviceWidth, shot.result.size.height())
                                     : QSize(deviceWidth, int(rv::devicePixels(size.height, size.scale)));
            // The file must match both the size asked for and the size reported. With the full
            // height the wanted height is itself the reported one, so there it is the width that
            // is checked against the entry.
            if (file.size() != wanted || file.size() != shot.result.size) {
                problems << QStringLiteral("%1: the file is %2x%3, not %4x%5")
                                .arg(size.entry)
                                .arg(file.width())
                                .arg(file.height())
                                .arg(wanted.width())
                                .arg(wanted.height());
                continue;
            }
            pictures[size.entry] = file.size();
            fileBytes[size.entry] = QFileInfo(path).size();
        }
        if (!problems.isEmpty()) {
            // Counted once per run, however many sizes failed in it.
            ++failedRuns;
            out << "run " << run + 1 << " FAILED: " << problems.join(QStringLiteral("; ")) << "\n";
            out.flush();
        }
    }

    out << "size         median ms  picture       file KB  (of " << runs << " runs)\n";
    for (const Size &size : sizes) {
        // An entry that passed in no run has no picture size here, so the table shows "-" and 0 KB
        // for it.
        const QSize p = pictures.value(size.entry);
        // A field width stays in force for each item written after it, so it is set back to 0
        // before the separators and the line end. Adding 512 before dividing rounds to the nearest
        // KB: 1600 bytes give 2 and 1500 give 1.
        out << qSetFieldWidth(12) << Qt::left << size.entry << qSetFieldWidth(10) << Qt::right
            << QString::number(median(perSize[size.entry]), 'f', 1) << qSetFieldWidth(0) << "  "
            << qSetFieldWidth(12) << Qt::left
            << (p.isEmpty() ? QStringLiteral("-") : QStringLiteral("%1x%2").arg(p.width()).arg(p.height()))
            << qSetFieldWidth(8) << Qt::right << (fileBytes.value(size.entry) + 512) / 1024
            << qSetFieldWidth(0) << Qt::left << "\n";
    }
    // The median of the run totals, not the sum of the medians above. Totals of 100, 104, 110 and
    // 130 ms give (104 + 110) / 2 = 107.
    out << "all sizes median: " << QString::number(median(totals), 'f', 1) << " ms\n";
    if (failedRuns == 0)
        out << "files: every run wrote every file at its size\n";
    else
        out << "files: FAILED in " << failedRuns << " of " << runs << " runs\n";
    // peak() takes one more sample before it answers, while the browser is still running. With
    // --mem-interval 0 that is the only sample, so the figure is then the memory at the end rather
    // than a peak.
    out << "peak memory (all processes, PSS): " << QString::number(double(sampler.peak()) / 1048576.0, 'f', 0)
        << " MiB\n";
    out.flush();
    return failedRuns == 0 ? 0 : 1;
}
