#pragma once
#include "core/captureargs.h"
#include "core/manifest.h"

#include <QImage>
#include <QString>
#include <memory>
#include <vector>

class WebView;

namespace rv {

class BaselineRun;
class BrowserProcess;
struct SnapshotRequest;

// A page of a site run: its address, the folder its files go in (empty: the output folder
// itself) and its place in the whole list.
struct SitePage
{
    QString address;
    QString name;
    int position = 0;
};

// One run of the capture tool, by the same snapshot routine as the window's. One address: the page
// is loaded in a few pages of the browsers and its sizes shared out between them (each renderer
// draws on one core). A list: each browser has a few pages in flight, each loads one address and
// takes every size; a page that fails costs only its own files, and a remote browser that is
// lost hands its unfinished pages to the others. Writes manifest.json at the end. Needs the
// application object; runs its own event loops.
class CaptureTool
{
public:
    // userAgent: empty keeps the browser's own identity. The browsers are started (connected)
    // already; the first one names the browser in the manifest. baseline: opened already, or null.
    CaptureTool(const CaptureArgs &args, const QString &userAgent,
                const std::vector<BrowserProcess *> &browsers, BaselineRun *baseline = nullptr);
    ~CaptureTool();

    // Returns the exit code. Written paths go to stdout, progress and errors to stderr. total: the
    // length of the whole list the pages were taken from (shards take a part of it).
    int run(const QList<SitePage> &pages, const QList<CaptureSize> &sizes, int total);

private:
    struct Slot;
    int runOnePage(const SitePage &page, const QList<CaptureSize> &sizes);
    int runSite(const QList<SitePage> &pages, const QList<CaptureSize> &sizes);
    bool load(const QString &address, QString *error);
    SnapshotRequest requestFor(const CaptureSize &size, const QString &folder) const;
    // The monitor mock-up beside a written JPEG; its path, or empty with the reason.
    QString writeMockup(const QString &jpegPath, const QString &entry, QString *error);
    bool writeManifestFile();
    // After the pages: the comparison's outcomes, the manifest, the report, the baseline's update.
    int finishRun(int code);
    // A shot written to OUT/file, for the comparison.
    void written(const QString &address, const QString &size, const QString &file);

    rv::CaptureArgs m_args;
    QString m_userAgent;
    std::vector<BrowserProcess *> m_browsers;
    std::vector<std::unique_ptr<Slot>> m_slots;
    QImage m_monitor;
    Manifest m_manifest;
    BaselineRun *m_baseline = nullptr;
};

} // namespace rv
