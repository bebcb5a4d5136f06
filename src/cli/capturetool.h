#pragma once
#include "core/captureargs.h"

#include <QImage>
#include <QString>
#include <memory>
#include <vector>

class WebView;

namespace rv {

class BrowserProcess;

// One run of the capture tool: the page is loaded, then photographed at every size by the same
// routine as the window's snapshot run. Sizes are shared out between a few pages of the browser
// (each renderer draws on one core), so that they are taken side by side. Needs the application
// object; runs its own event loops.
class CaptureTool
{
public:
    // userAgent: empty keeps the browser's own identity.
    CaptureTool(const CaptureArgs &args, const QString &userAgent, BrowserProcess *browser);
    ~CaptureTool();

    // Returns the exit code. Written paths go to stdout, progress and errors to stderr.
    int run(const QList<rv::CaptureSize> &sizes);

private:
    bool load(QString *error);
    bool writeMockup(const QString &jpegPath, const QString &path, QString *error);

    rv::CaptureArgs m_args;
    rv::BrowserProcess *m_browser;
    std::vector<std::unique_ptr<WebView>> m_views;
    QImage m_monitor;
};

} // namespace rv
