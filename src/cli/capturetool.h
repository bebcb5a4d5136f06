#pragma once
#include "core/captureargs.h"

#include <QImage>
#include <QString>
#include <memory>

class QScrollArea;
class WebView;

// One run of the capture tool: the page is loaded once, then photographed at every size the way
// the window's snapshot run does it. Needs the application object; runs its own event loops.
class CaptureTool
{
public:
    // userAgent: empty keeps the engine's own identity.
    CaptureTool(const rv::CaptureArgs &args, const QString &userAgent);
    ~CaptureTool();

    // Returns the exit code. Written paths go to stdout, progress and errors to stderr.
    int run(const QList<rv::CaptureSize> &sizes);

    // Why the view cannot be photographed at exactly this size under this name; empty when it can.
    static QString sizeProblem(const QString &entry, qint64 width, qint64 height);

private:
    bool load(QString *error);
    // Captures one size; on failure returns false with the reason.
    bool captureOne(const rv::CaptureSize &size, QStringList *written, QString *note, QString *error);
    bool writeMockup(const QString &jpegPath, const QString &path, QString *error);

    rv::CaptureArgs m_args;
    std::unique_ptr<QScrollArea> m_area;
    WebView *m_view = nullptr; // owned by m_area
    QImage m_monitor;
};
