#pragma once
#include "core/captureargs.h"
#include "core/manifest.h"
#include "engine/snapshot.h"

#include <QImage>
#include <QString>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

class BrowserView;

namespace rv {

class BaselineRun;
class BrowserHost;
class CrossCheckRun;
class SiteRun;

// A page of a site run: its address, the folder its files go in (empty: the output folder
// itself) and its place in the whole list.
struct SitePage
{
    QString address; // as the manifest and the lines give it: without a user name and password
    QString name;
    int position = 0;
    QString target; // what is loaded, with them; empty: the address
    const QString &load() const { return target.isEmpty() ? address : target; }
};

// A page of one of the run's browsers: it loads the run's pages and takes their pictures.
struct BrowserSlot
{
    std::unique_ptr<BrowserView> view;
    BrowserHost *browser = nullptr;
    QString engine;
    bool retired = false; // its browser is lost: it takes no more pages
    bool busy = false;    // a page is loading or being taken in it
    quint64 loaded = 0;   // the view's load that its sizes are taken of
};

// One size's outcome: what the manifest says of it, and the files to list.
struct SizeOutcome
{
    bool done = false;
    SnapshotResult result;
    QStringList written;
    QString error;
    qint64 ms = 0;
};

// One run of the capture tool, by the same snapshot routine as the window's, in every engine asked
// for at once (each engine's browser works beside the others). One address: in each engine the page
// is loaded in a few pages of its browsers and its sizes shared out between them (each renderer
// draws on one core). A list (SiteRun): each browser has a few pages in flight, each loads one
// address and takes every size; a page that fails costs only its own files, and a remote browser
// that is lost hands its unfinished pages to the others of its engine. Both load and shoot by the
// one run path (snapshotrun.h). Writes manifest.json at the end. Needs the application object; runs
// its own event loops.
class CaptureTool
{
public:
    // userAgent: empty keeps the browsers' own identity. The browsers are started (connected)
    // already; the first of each engine names it in the manifest. baseline, cross: opened already,
    // or null.
    CaptureTool(const CaptureArgs &args, const QString &userAgent, const std::vector<BrowserHost *> &browsers,
                BaselineRun *baseline = nullptr, CrossCheckRun *cross = nullptr);
    ~CaptureTool();

    // Returns the exit code. Written paths go to stdout, progress and errors to stderr. total: the
    // length of the whole list the pages were taken from (shards take a part of it).
    int run(const QList<SitePage> &pages, const QList<CaptureSize> &sizes, int total);
    // The run is being ended by this signal: sizes that fail from now say so.
    void interrupt(int signal) { m_interrupted = signal; }

private:
    friend class SiteRun;
    int runOnePage(const SitePage &page, const QList<CaptureSize> &sizes);
    // Why every size of this slot fails from now whatever the page does (the run is interrupted,
    // its browser has ended); empty when nothing such has happened.
    QString endOfRun(const BrowserSlot *slot) const;
    // Where a page's files go: the output folder, or its folder there.
    QString folderOf(const SitePage &page) const;
    SnapshotRequest requestFor(const CaptureSize &size, const QString &engine, const QString &folder) const;
    // A page is loaded at a size of the run (a size the view can take): its own scripts see that
    // screen while it loads.
    static void sizeForLoad(BrowserView *view, const CaptureSize &size);
    // Why a page the view has loaded counts as not loaded after all (its document answered with an
    // HTTP error, unless those are allowed); empty when it does not.
    QString httpProblem(const BrowserView *view, const SitePage &page) const;
    // A size's picture has come (error: why not): the outcome says so, and a file written is handed
    // to the comparisons and gets its mock-up.
    void keepShot(SizeOutcome &outcome, const SitePage &page, const QString &engine,
                  const SnapshotRequest &request, const SnapshotResult &result, const QString &error,
                  qint64 ms);
    // The manifest's entry of a size of a page in an engine.
    static ManifestShot shotOf(const SitePage &page, const CaptureSize &size, const QString &engine,
                               const SizeOutcome &outcome);
    // The line that says what came of a size.
    static QString sizeLine(const SizeOutcome &outcome);
    // Said on the standard output (the paths written) or error (progress, errors).
    static void printLine(FILE *stream, const QString &text);
    static QString shownPath(const QString &path);
    // The monitor mock-up beside a written JPEG; its path, or empty with the reason.
    QString writeMockup(const QString &jpegPath, const QString &entry, QString *error);
    bool writeManifestFile();
    // After the pages: the comparisons' outcomes, the manifest, the report, the baseline's update.
    int finishRun(int code);
    // A shot written to OUT/file, for the comparisons.
    void written(const QString &address, const QString &name, const QString &size, const QString &engine,
                 const QString &file, const QList<QRect> &masks = {});
    // More than Chromium alone: lines and manifest entries say which engine.
    bool manyEngines() const
    {
        return m_args.engines.size() > 1 || m_args.engines.value(0) != QStringLiteral("chromium");
    }

    rv::CaptureArgs m_args;
    QString m_userAgent;
    std::vector<BrowserHost *> m_browsers;
    std::vector<std::unique_ptr<BrowserSlot>> m_slots;
    QImage m_monitor;
    Manifest m_manifest;
    BaselineRun *m_baseline = nullptr;
    CrossCheckRun *m_cross = nullptr;
    int m_interrupted = 0; // the signal that ends the run
};

} // namespace rv
