#include "cli/capturetool.h"

#include "cli/tooltexts.h"
#include "core/atomicfile.h"
#include "core/jpegfile.h"
#include "core/monitorview.h"
#include "engine/devtools/browserprocess.h"
#include "engine/devtools/webview.h"
#include "engine/snapshot.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <cstdio>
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

CaptureTool::CaptureTool(const CaptureArgs &args, const QString &userAgent, BrowserProcess *browser)
    : m_args(args), m_browser(browser)
{
    const int jobs = m_args.jobs.value_or(QThread::idealThreadCount() >= 2 ? 2 : 1);
    for (int i = 0; i < jobs; ++i) {
        // Never shown: no screencast, only the pictures the routine asks for.
        auto view = std::make_unique<WebView>(browser, userAgent);
        // Nobody is there to answer a page's dialogs, during the load included.
        view->SetAnswerByItself(true);
        m_views.push_back(std::move(view));
    }
    if (m_args.mockup)
        m_monitor = QImage(QStringLiteral(":/MONITORIMAGE"));
}

CaptureTool::~CaptureTool() = default;

bool CaptureTool::load(QString *error)
{
    // Every page loads side by side; the first one decides whether the page could be loaded, the
    // others only help when they loaded too.
    auto pending = std::make_shared<int>(int(m_views.size()));
    const bool answered = rv::waitForAnswer(
        [this, pending, error](std::function<void()> done) {
            for (const auto &view : m_views) {
                QObject::connect(
                    view.get(), &BrowserView::DocumentComplete, view.get(),
                    [pending, done] {
                        if (--*pending == 0)
                            done();
                    },
                    Qt::SingleShotConnection);
            }
            for (const auto &view : m_views) {
                QString why;
                if (!view->Navigate(m_args.address, &why)) {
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
    WebView *first = m_views.front().get();
    if (!answered && !first->DocumentLoaded()) {
        for (const auto &view : m_views)
            view->Stop();
        *error = texts::loadTimedOut(m_args.address, m_args.timeoutS);
        return false;
    }
    if (!first->DocumentLoaded()) {
        const QString cause = first->LoadError();
        *error = texts::cannotLoad(m_args.address, cause);
        return false;
    }
    std::erase_if(m_views, [first](const std::unique_ptr<WebView> &v) {
        return v.get() != first && !v->DocumentLoaded();
    });
    return true;
}

bool CaptureTool::writeMockup(const QString &jpegPath, const QString &path, QString *error)
{
    auto fail = [&](const QString &cause) {
        *error = texts::cannotWriteFile(QFileInfo(path).absoluteFilePath(), cause);
        return false;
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
    return true;
}

int CaptureTool::run(const QList<rv::CaptureSize> &sizes)
{
    const QString prefix = texts::toolPrefix();
    if (!QDir().mkpath(m_args.outDir)) {
        printLine(stderr, prefix + texts::cannotMakeFolder(QFileInfo(m_args.outDir).absoluteFilePath()));
        return rv::kExitNoFile;
    }
    QString error;
    if (!m_browser->start(&error)) {
        printLine(stderr, prefix + error);
        return rv::kExitLoadFailed;
    }
    // No more pages than sizes.
    while (m_views.size() > 1 && m_views.size() > size_t(sizes.size()))
        m_views.pop_back();
    if (!load(&error)) {
        printLine(stderr, prefix + error);
        return rv::kExitLoadFailed;
    }
    if (m_args.delayMs > 0)
        pause(m_args.delayMs);

    // What the pages' answers touch lives as long as the last of them.
    struct Outcome
    {
        bool done = false;
        rv::SnapshotResult result;
        QStringList written;
        QString error;
        qint64 ms = 0;
    };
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
    const QDir dir(m_args.outDir);

    // Lines come in the order of the sizes, whichever page finished first.
    auto print = [](Run &run) {
        const int total = int(run.sizes.size());
        while (run.printed < total && run.outcomes[size_t(run.printed)].done) {
            const Outcome &o = run.outcomes[size_t(run.printed)];
            const rv::CaptureSize &size = run.sizes.at(run.printed);
            for (const QString &path : o.written)
                printLine(stdout, shownPath(path));
            const QString head =
                QStringLiteral("[%1/%2] %3: ").arg(run.printed + 1).arg(total).arg(size.entry);
            if (o.error.isEmpty()) {
                QString line = head + texts::sizeWritten(o.result.size, o.ms);
                if (!o.result.note.isEmpty())
                    line += QStringLiteral("; ") + o.result.note;
                printLine(stderr, line);
            } else {
                printLine(stderr, head + texts::sizeNotWritten(o.error));
                run.exitCode = rv::kExitNoFile;
            }
            ++run.printed;
        }
    };

    std::weak_ptr<Run> weak = state;
    state->work = [this, weak, print, dir](WebView *view) {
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
        const rv::CaptureSize &size = run->sizes.at(i);
        rv::SnapshotRequest request;
        request.entry = size.entry;
        request.width = size.width;
        request.height = size.height;
        request.scale = size.scale;
        request.fullHeight = m_args.fullHeight;
        request.quality = m_args.quality;
        request.path = dir.filePath(size.entry + QStringLiteral(".jpg"));
        QElapsedTimer timer;
        timer.start();
        ++run->busy;
        rv::takeSnapshot(view, request,
                         [this, weak, print, dir, i, view, timer, request](rv::SnapshotResult result) {
                             auto run = weak.lock();
                             if (!run)
                                 return;
                             --run->busy;
                             Outcome &o = run->outcomes[size_t(i)];
                             o.ms = timer.elapsed();
                             if (result.written) {
                                 o.written << request.path;
                                 if (m_args.mockup) {
                                     const QString mockupPath =
                                         dir.filePath(request.entry + QStringLiteral("-monitor.png"));
                                     QString why;
                                     if (writeMockup(request.path, mockupPath, &why))
                                         o.written << mockupPath;
                                     else
                                         o.error = why;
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
            for (const auto &view : m_views)
                state->work(view.get());
        },
        // Each snapshot ends within its own budget; this only guards the whole.
        std::numeric_limits<int>::max());
    return state->exitCode;
}

} // namespace rv
