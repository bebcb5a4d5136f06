#pragma once
#include "captureoptions.h"
#include "engines.h"
#include "sitelist.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace rv {

// Exit codes of the capture tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;      // bad options or sizes; nothing was loaded
inline constexpr int kExitLoadFailed = 3; // the page did not load; no file was written
inline constexpr int kExitNoFile = 4;     // at least one size or page gave no file; the others were written
inline constexpr int kExitDiffers = 5;    // a shot differs from the baseline (or is new to it, or missing)

struct CaptureSize
{
    QString entry; // as given: it names the file
    qint32 width = 0;
    qint32 height = 0;
    double scale = 1.0;
    bool scaleGiven = false; // the entry has its own "@" ratio
};

struct CaptureArgs
{
    QString address;  // one page (ADDRESS); empty when the pages come from lists
    QString urlsFile; // --urls: one address a line; "-" is standard input
    QString sitemap;  // --sitemap: a file or an http(s) address
    std::optional<Shard> shard;
    bool merge = false; // --merge: the positional arguments are folders of finished shards
    QStringList mergeDirs;
    QStringList browserUrls;  // --browser-url, in order: browsers that run elsewhere
    QList<CaptureSize> sizes; // empty: the size list file beside the tool, else the layout sizes
    QString outDir = QStringLiteral("previews");
    bool fullHeight = false;
    bool mockup = false;
    CaptureOptions shot; // what every shot asks of the capture: --quality, --animations, --clock, masks
    ReadyOptions ready;  // when a loaded page is ready for its pictures: --wait-until, --wait-for
    int delayMs = 0;
    int timeoutS = 60;
    // --load-each-size: every size loaded afresh at that size, as a visitor with that screen loads
    // it (else every page loads once, at the first size)
    bool loadEachSize = false;
    // --allow-http-errors: a document answered with 4xx or 5xx is photographed instead of failing
    bool allowHttpErrors = false;
    std::optional<QString> userAgent;
    std::optional<int> level;    // checked against the emulation table by the tool
    QString browser;             // empty: RESOLVISTA_BROWSER, else the usual names on PATH
    std::optional<int> jobs;     // pages photographed at once; by default after the machine's cores
    std::optional<double> scale; // --scale: the ratio of sizes that give none
    // --baseline: compare every shot with the same shot in this folder
    QString baseline;
    bool updateBaseline = false; // --update-baseline: the new shots become the baseline
    bool report = false;         // --report: OUT/report.html also without a baseline
    // --engine: the engines every size is taken in, in the order knownEngines() gives
    QStringList engines{primaryEngine().name};
    bool crossCheck = false; // --cross-check: each engine's picture against Chromium's
    double threshold = 0.1;  // --threshold: of the colour distance, 0 to 1
    double failRatio = 0.0;  // --fail-ratio: the share of pixels a changed shot has more of
    bool help = false;
    bool version = false;
    bool outGiven = false;

    // The pages come from a list: every page's files go in a folder of its own.
    bool siteRun() const { return !urlsFile.isEmpty() || !sitemap.isEmpty(); }
};

struct CaptureArgsResult
{
    CaptureArgs args;
    QString error; // empty when the arguments are usable
    int exitCode = kExitOk;
    bool ok() const { return error.isEmpty(); }
};

// The tool's arguments without the program name. With --help or --version nothing else is checked.
CaptureArgsResult parseCaptureArgs(const QStringList &arguments);

// Size entries in the order given. Typed entries (the command line) without a Latin "x" are a format
// error, as a typed custom size in the window, and their numbers must be written as the file of that
// size is named (no "+", space or leading zero: the width's, height's or ratio's error otherwise);
// list file entries are read as the window reads its list.
// Stops at the first entry that does not parse, with a message naming it.
bool parseCaptureSizes(const QStringList &entries, bool typed, QList<CaptureSize> *sizes, QString *error);

// The ratio of --scale given to the sizes without one of their own; their entry (and file name)
// gets it as "@N" (none for 1).
void applyDefaultScale(QList<CaptureSize> *sizes, double scale);

QString captureUsage();

} // namespace rv
