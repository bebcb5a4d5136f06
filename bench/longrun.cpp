// Drives the window on the real engine for a long time: navigations between local pages with the go
// button, a snapshot run after every few of them, and the memory of the program (this process and
// the browser's processes, PSS) sampled after every step. Memory must stay bounded: the mean of the
// last tenth of the samples within 20% of the mean of the second tenth (the first tenth is warm-up).
//
//   longrun [--runs 500] [--navigations 2000] [--csv file] [--sizes 320x240,480x320,640x480] [pages...]
//
// Exit code 0 when the rule holds, 1 when it does not, 3 when the run could not be done.
#include "core/sizeentry.h"
#include "procmem.h"
#include "ui/mainform.h"
#include "windowbench.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

double mean(const QList<qint64> &v, qsizetype from, qsizetype to)
{
    double sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += double(v[i]);
    return to > from ? sum / double(to - from) : 0;
}

QString mib(double bytes)
{
    return QString::number(bytes / 1048576.0, 'f', 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({QStringLiteral("runs"), QStringLiteral("Snapshot runs (default 500)."),
                   QStringLiteral("n"), QStringLiteral("500")});
    cli.addOption({QStringLiteral("navigations"), QStringLiteral("Navigations (default 2000)."),
                   QStringLiteral("n"), QStringLiteral("2000")});
    cli.addOption({QStringLiteral("sizes"), QStringLiteral("Size entries of each run, comma-separated."),
                   QStringLiteral("list"), QStringLiteral("320x240,480x320,640x480")});
    cli.addOption({QStringLiteral("csv"), QStringLiteral("Where the samples go (default longrun.csv)."),
                   QStringLiteral("file"), QStringLiteral("longrun.csv")});
    cli.addPositionalArgument(QStringLiteral("pages"), QStringLiteral("Local pages to go between."));
    cli.process(app);

    const int runs = qMax(0, cli.value(QStringLiteral("runs")).toInt());
    const int navigations = qMax(1, cli.value(QStringLiteral("navigations")).toInt());
    const QStringList sizes = cli.value(QStringLiteral("sizes")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList pages;
    for (const QString &page : cli.positionalArguments())
        pages << QFileInfo(page).absoluteFilePath();
    if (pages.isEmpty() || sizes.isEmpty()) {
        fprintf(stderr, "give at least one page and one size\n");
        return 3;
    }
    for (const QString &page : pages) {
        if (!QFileInfo(page).isFile()) {
            fprintf(stderr, "no page at %s\n", qPrintable(page));
            return 3;
        }
    }
    for (const QString &size : sizes) {
        if (!rv::parseSizeEntry(size).ok()) {
            fprintf(stderr, "not a size entry: %s\n", qPrintable(size));
            return 3;
        }
    }
    QFile csv(cli.value(QStringLiteral("csv")));
    if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fprintf(stderr, "cannot write %s\n", qPrintable(csv.fileName()));
        return 3;
    }
    QTextStream samplesOut(&csv);
    samplesOut << "step,kind,navigations,runs,elapsed_ms,pss_bytes\n";

    // The program's folder: the size list, and the previews the runs write.
    BenchWindow window;
    if (!window.open(QStringLiteral("longrun"), sizes))
        return 3;
    TMainForm &form = *window.form;
    QTemporaryDir &dir = window.dir;

    QTextStream out(stdout);
    QList<qint64> samples;
    QElapsedTimer clock;
    clock.start();
    int navigated = 0, ran = 0, loadFailures = 0, runFailures = 0;
    auto sample = [&](const char *kind) {
        const qint64 pss = treePss();
        samplesOut << samples.size() << ',' << kind << ',' << navigated << ',' << ran << ','
                   << clock.elapsed() << ',' << pss << '\n';
        samples << pss;
    };
    auto preview = [&](const QString &size) {
        return dir.filePath(QStringLiteral("previews/") + size + QStringLiteral(".jpg"));
    };
    auto snapshotRun = [&] {
        for (const QString &size : sizes)
            QFile::remove(preview(size)); // each run must write every file anew
        form.BtnPreviewGenClick();
        ++ran;
        if (!std::all_of(sizes.cbegin(), sizes.cend(),
                         [&](const QString &size) { return QFile::exists(preview(size)); }))
            ++runFailures;
        sample("run");
    };

    // Runs spread evenly over the navigations: with the defaults, one after every fourth.
    const int total = navigations + runs;
    for (int i = 0; i < navigations; ++i) {
        form.AddressBox->setEditText(pages.at(i % pages.size()));
        form.BtnGoClick();
        ++navigated;
        if (!waitFor(form.WB.data(), &BrowserView::DocumentComplete, 30000) || !form.WB->DocumentLoaded())
            ++loadFailures;
        sample("navigation");
        while (ran < runs && qint64(ran) * navigations < qint64(i + 1) * runs)
            snapshotRun();
        if (navigated % 100 == 0)
            out << "  " << navigated << " navigations, " << ran << " runs, " << mib(samples.last())
                << " MiB, " << clock.elapsed() / 1000 << " s" << Qt::endl;
    }
    while (ran < runs)
        snapshotRun();
    csv.close();

    const qsizetype n = samples.size();
    if (n < 20) {
        fprintf(stderr, "too few samples (%lld) to judge\n", qint64(n));
        return 3;
    }
    out << "\n"
        << navigated << " navigations (" << loadFailures << " did not complete), " << ran
        << " snapshot runs of " << sizes.size() << " sizes (" << runFailures << " without all files), "
        << window.dialogs.shown << " boxes, " << clock.elapsed() / 1000 << " s, " << total << " steps\n";
    out << "memory of all processes (PSS), mean of each tenth of the " << n << " samples (MiB):\n";
    for (int t = 0; t < 10; ++t)
        out << "  " << t + 1 << ": " << mib(mean(samples, n * t / 10, n * (t + 1) / 10)) << "\n";
    const double second = mean(samples, n / 10, n * 2 / 10);
    const double last = mean(samples, n * 9 / 10, n);
    const double change = (last - second) / second;
    const qint64 peak = *std::max_element(samples.cbegin(), samples.cend());
    out << "second tenth " << mib(second) << " MiB, last tenth " << mib(last) << " MiB, change "
        << QString::number(change * 100, 'f', 1) << "%, peak " << mib(double(peak)) << " MiB\n";
    const bool pass = std::abs(change) <= 0.20 && loadFailures == 0 && runFailures == 0;
    out << (pass ? "PASS" : "FAIL") << ": the last tenth is " << (std::abs(change) <= 0.20 ? "" : "not ")
        << "within 20% of the second";
    if (loadFailures || runFailures)
        out << "; some loads or runs failed";
    out << Qt::endl;
    return pass ? 0 : 1;
}
