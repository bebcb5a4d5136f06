#pragma once
#include "core/captureargs.h"
#include "core/manifest.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class BrowserView;

namespace rv {

class BaselineRun;
class BrowserHost;
class CrossCheckRun;
struct SnapshotRequest;
struct SnapshotResult;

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

// One run of the capture tool, by the same snapshot routine as the window's, in every engine asked
// for at once (each engine's browser works beside the others). One address: in each engine the page
// is loaded in a few pages of its browsers and its sizes shared out between them (each renderer
// draws on one core). A list: each browser has a few pages in flight, each loads one address and
// takes every size; a page that fails costs only its own files, and a remote browser that is lost
// hands its unfinished pages to the others of its engine. Writes manifest.json at the end. Needs the
// application object; runs its own event loops.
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
    struct Slot;
    int runOnePage(const SitePage &page, const QList<CaptureSize> &sizes);
    int runSite(const QList<SitePage> &pages, const QList<CaptureSize> &sizes);
    // Loads the address in every slot of the list; done with the tabs that loaded (the first one
    // decides) or the reason none did.
    void load(const std::vector<Slot *> &tabs, const SitePage &page,
              std::function<void(std::vector<Slot *> loaded, const QString &error)> done);
    // Why every size of this slot fails from now whatever the page does (the run is interrupted,
    // its browser has ended); empty when nothing such has happened.
    QString endOfRun(const Slot *slot) const;
    // The snapshot routine on a slot's page, of the document it loaded: one that has gone on to
    // another (a script, a refresh) is said to be the reason when no picture comes.
    void snapshotOfLoaded(Slot *slot, const SnapshotRequest &request,
                          std::function<void(SnapshotResult)> done);
    SnapshotRequest requestFor(const CaptureSize &size, const QString &engine, const QString &folder) const;
    // The monitor mock-up beside a written JPEG; its path, or empty with the reason.
    QString writeMockup(const QString &jpegPath, const QString &entry, QString *error);
    bool writeManifestFile();
    // After the pages: the comparisons' outcomes, the manifest, the report, the baseline's update.
    int finishRun(int code);
    // A shot written to OUT/file, for the comparisons.
    void written(const QString &address, const QString &name, const QString &size, const QString &engine,
                 const QString &file);
    // More than Chromium alone: lines and manifest entries say which engine.
    bool manyEngines() const
    {
        return m_args.engines.size() > 1 || m_args.engines.value(0) != QStringLiteral("chromium");
    }

    rv::CaptureArgs m_args;
    QString m_userAgent;
    std::vector<BrowserHost *> m_browsers;
    std::vector<std::unique_ptr<Slot>> m_slots;
    QImage m_monitor;
    Manifest m_manifest;
    BaselineRun *m_baseline = nullptr;
    CrossCheckRun *m_cross = nullptr;
    int m_interrupted = 0; // the signal that ends the run
};

} // namespace rv
