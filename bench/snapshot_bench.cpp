// Loads a page once and photographs it at every size the way the window's snapshot run does
// (size the view, wait for the engine's frame at that size, write the JPEG), several times.
#include "core/jpegfile.h"
#include "core/sizeentry.h"
#include "engine/engineapp.h"
#include "engine/webview.h"
#include "procmem.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    rv::prepareEngine();
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({QStringLiteral("page"), QStringLiteral("Page to load."), QStringLiteral("path")});
    cli.addOption({QStringLiteral("runs"), QStringLiteral("Runs over all sizes (default 5)."),
                   QStringLiteral("n"), QStringLiteral("5")});
    cli.addOption({QStringLiteral("out"), QStringLiteral("Folder for the JPEG files."), QStringLiteral("dir"),
                   QDir::tempPath() + QStringLiteral("/resolvista-bench")});
    cli.addOption({QStringLiteral("full-height"), QStringLiteral("Stretch the view to the page height.")});
    cli.addPositionalArgument(QStringLiteral("sizes"),
                              QStringLiteral("Size entries (default: the eight layout sizes)."));
    cli.process(app);

    QStringList sizes = cli.positionalArguments();
    if (sizes.isEmpty())
        sizes = {"1024x768", "1280x720", "1600x900", "1920x1080",
                 "480x320",  "768x1024", "720x1280", "1080x1920"};
    const QString page = cli.value(QStringLiteral("page"));
    const int runs = qMax(1, cli.value(QStringLiteral("runs")).toInt());
    const bool fullHeight = cli.isSet(QStringLiteral("full-height"));
    QDir().mkpath(cli.value(QStringLiteral("out")));
    QTextStream out(stdout);

    PeakSampler sampler;
    QScrollArea area;
    area.resize(1053, 465);
    auto *view = new WebView;
    area.setWidget(view);
    area.show();

    QElapsedTimer load;
    load.start();
    QSignalSpy complete(view, &BrowserView::DocumentComplete);
    QString error;
    if (!view->Navigate(page, &error) || !complete.wait(60000)) {
        fprintf(stderr, "cannot load %s\n", qPrintable(page));
        return 3;
    }
    out << "start-up and load: " << load.elapsed() << " ms\n";

    QMap<QString, QList<double>> perSize;
    QList<double> totals;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer whole;
        whole.start();
        for (const QString &entry : sizes) {
            QElapsedTimer t;
            t.start();
            const rv::ParsedSize size = rv::parseSizeEntry(entry);
            view->SetWidth(size.width);
            view->SetHeight(size.height);
            // Shared: an answer that comes after the time-out must find its place still there.
            if (fullHeight) {
                auto metrics = std::make_shared<std::optional<rv::PageMetrics>>();
                rv::waitForAnswer(
                    [view, metrics](std::function<void()> done) {
                        view->MeasurePage([metrics, done](std::optional<rv::PageMetrics> m) {
                            *metrics = m;
                            done();
                        });
                    },
                    20000);
                if (*metrics)
                    if (auto h = rv::fittedHeight(**metrics))
                        view->SetHeight(*h);
            }
            auto picture = std::make_shared<QImage>();
            rv::waitForAnswer(
                [view, picture](std::function<void()> done) {
                    view->Capture([picture, done](QImage image) {
                        *picture = std::move(image);
                        done();
                    });
                },
                20000);
            QString writeError;
            const bool ok =
                !picture->isNull() &&
                rv::writeJpegFile(*picture, cli.value(QStringLiteral("out")) + "/" + entry + ".jpg", 90,
                                  &writeError);
            if (!ok)
                fprintf(stderr, "%s: no file (%s)\n", qPrintable(entry), qPrintable(writeError));
            perSize[entry] << t.nsecsElapsed() / 1e6;
        }
        totals << whole.nsecsElapsed() / 1e6;
    }
    out << "size         median ms  (of " << runs << " runs)\n";
    for (const QString &entry : sizes)
        out << qSetFieldWidth(12) << Qt::left << entry << qSetFieldWidth(10) << Qt::right
            << QString::number(median(perSize[entry]), 'f', 1) << qSetFieldWidth(0) << "\n";
    out << "all sizes median: " << QString::number(median(totals), 'f', 1) << " ms\n";
    out << "peak memory (all processes): " << QString::number(sampler.peak() / 1048576.0, 'f', 0) << " MB\n";
    return 0;
}
