// The window as a person meets it, built as the program builds it.
//
//   window_bench --start PAGE   one start: from the process's start (RESOLVISTA_BENCH_T0, ns since
//                               the epoch, set just before it; else the kernel's start time) to the
//                               window shown, and to the first picture of PAGE, asked for as soon
//                               as the window is shown;
//   window_bench --run PAGE [--runs 5] [sizes...]
//                               "Генерация превью" on PAGE: from the press to the end of the run
//                               (every file written), median over the runs.
//
// Every file of a run is checked. Exit code 0 when all went well, 1 when a file is missing or of
// the wrong size or a picture never came, 2 on wrong arguments, 3 when the browser could not start.
#include "benchutil.h"
#include "core/jpegfile.h"
#include "core/sizeentry.h"
#include "windowbench.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// When this process started (ms since the epoch): as the script that started it says, else from
// the kernel (to a hundredth of a second).
double processStartMs()
{
    const QByteArray given = qgetenv("RESOLVISTA_BENCH_T0");
    if (!given.isEmpty())
        return given.toDouble() / 1e6;
    QFile stat(QStringLiteral("/proc/self/stat")), uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return nowMs();
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startedAfterBoot = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    return nowMs() - (up - startedAfterBoot) * 1e3;
}

QString address(const QString &page)
{
    return page.contains(QLatin1String("://"))
               ? page
               : QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()).toString();
}

int measureStart(const QString &page, double t0)
{
    // As the program does: the browser first, then the window, shown at once.
    QTemporaryDir dir;
    SilentDialogs dialogs;
    EngineSettings settings(QStringLiteral("window_bench"), dir.filePath(QStringLiteral("engine.ini")));
    rv::ChromiumProcess browser;
    browser.start(nullptr);
    TMainForm form(dir.path() + QLatin1Char('/'), &settings, &dialogs,
                   [&browser] { return new WebView(&browser); });
    form.show();
    if (!spinUntil([&form] { return form.windowHandle() && form.windowHandle()->isExposed(); }, 10000)) {
        fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    const double shown = nowMs() - t0;
    auto *view = qobject_cast<WebView *>(form.WB.data());
    if (!view) {
        fprintf(stderr, "no browser control\n");
        return 1;
    }
    // A person types the address and presses the button as soon as the window is there.
    form.AddressBox->setEditText(address(page));
    form.BtnGo->click();
    if (!waitFor(view, &BrowserView::DocumentComplete, 30000)) {
        fprintf(stderr, "the page did not load\n");
        return 1;
    }
    // The first picture drawn once the page has loaded; a page that draws nothing new after its
    // load was shown before it.
    const double loaded = nowMs() - t0;
    const quint64 before = view->framesShown();
    const bool newPicture = spinUntil([&] { return view->framesShown() > before; }, 2000);
    if (!newPicture && before == 0) {
        fprintf(stderr, "no picture of the page was shown\n");
        return 1;
    }
    const double firstPage = newPicture ? nowMs() - t0 : loaded;
    printf("window shown: %.0f ms\nfirst page shown: %.0f ms\n", shown, firstPage);
    return 0;
}

int measureRun(const QString &page, int runs, const QStringList &sizes)
{
    BenchWindow window;
    if (!window.open(QStringLiteral("window_bench"), sizes))
        return 3;
    auto *view = qobject_cast<WebView *>(window.form->WB.data());
    window.form->AddressBox->setEditText(address(page));
    window.form->BtnGo->click();
    if (!view || !waitFor(view, &BrowserView::DocumentComplete, 30000)) {
        fprintf(stderr, "the page did not load\n");
        return 3;
    }
    const QString previews = window.dir.filePath(QStringLiteral("previews"));
    QList<double> times;
    int failed = 0;
    for (int run = 0; run < runs; ++run) {
        for (const QString &size : sizes)
            QFile::remove(QDir(previews).filePath(size + QStringLiteral(".jpg")));
        QElapsedTimer t;
        t.start();
        window.form->BtnPreviewGen->click(); // returns when the run has ended
        times << double(t.nsecsElapsed()) / 1e6;
        for (const QString &size : sizes) {
            const rv::ParsedSize parsed = rv::parseSizeEntry(size);
            rv::JpegImage file;
            const QSize wanted(int(rv::devicePixels(parsed.width, parsed.scale)),
                               int(rv::devicePixels(parsed.height, parsed.scale)));
            if (!file.load(QDir(previews).filePath(size + QStringLiteral(".jpg"))) || file.size() != wanted) {
                fprintf(stderr, "run %d: %s missing or of the wrong size\n", run + 1, qPrintable(size));
                ++failed;
            }
        }
    }
    QStringList shown;
    for (double t : times)
        shown << QString::number(t, 'f', 0);
    printf("window run of %d sizes: %.1f ms (median of %s)\n", int(sizes.size()), median(times),
           qPrintable(shown.join(QLatin1Char(' '))));
    printf("files: %s\n", failed == 0 ? "every run wrote every file at its size" : "FAILED");
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    const double t0 = processStartMs();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    auto take = [&args](const QString &name) {
        const qsizetype i = args.indexOf(name);
        if (i < 0 || i + 1 >= args.size())
            return QString();
        const QString value = args.at(i + 1);
        args.remove(i, 2);
        return value;
    };
    const QString start = take(QStringLiteral("--start"));
    const QString run = take(QStringLiteral("--run"));
    const QString runsText = take(QStringLiteral("--runs"));
    bool ok = true;
    const int runs = runsText.isEmpty() ? 5 : runsText.toInt(&ok);
    if ((start.isEmpty() == run.isEmpty()) || !ok || runs < 1) {
        fprintf(stderr, "usage: window_bench --start PAGE | --run PAGE [--runs N] [sizes...]\n");
        return 2;
    }
    if (!start.isEmpty())
        return measureStart(start, t0);
    return measureRun(run, runs, args.isEmpty() ? rv::layoutSizeEntries() : args);
}
