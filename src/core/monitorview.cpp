/*
 * Builds the picture of a page snapshot shown on a monitor, with composeMonitorMockup asking
 * layoutMonitor where the screen lies and painting the screen bitmap there before the monitor
 * picture goes over it.
 */
#include "core/monitorview.h"

#include "core/viewlayout.h"

#include <QPainter>

namespace rv {

QImage monitorScreenBitmap(const QImage &snapshot, QSize screen)
{
    if (screen.isEmpty())
        return QImage();
    QImage bitmap(screen, QImage::Format_RGB32);
    if (bitmap.isNull())
        return bitmap;
    bitmap.fill(Qt::white);
    if (snapshot.isNull())
        return bitmap;
    const int jw = snapshot.width(), jh = snapshot.height();
    const int s = monitorSourceHeight(jw, screen);
    if (s <= 0)
        return bitmap;
    // May only borrow the snapshot's pixels, so it must not outlive the snapshot; it is read for
    // the last time before this function returns.
    QImage strip;
    if (s <= jh) {
        // The top rows, without copying them.
        strip = QImage(snapshot.constBits(), jw, s, snapshot.bytesPerLine(), snapshot.format());
    } else {
        // The missing rows are added before scaling, so a short page is not stretched: with s 500
        // and 300 snapshot rows, rows 300 to 499 stay white.
        strip = QImage(jw, s, QImage::Format_RGB32);
        if (strip.isNull())
            return bitmap;
        strip.fill(Qt::white);
        QPainter p(&strip);
        p.drawImage(0, 0, snapshot);
    }
    QPainter p(&bitmap);
    p.drawImage(0, 0, strip.scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return bitmap;
}

QImage composeMonitorMockup(const QImage &snapshot, const QImage &monitor)
{
    QImage out(monitor.size(), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.fill(Qt::white);
    const MonitorLayout layout = layoutMonitor(monitor.size(), monitor.size());
    QPainter p(&out);
    p.drawImage(layout.screen.topLeft(), monitorScreenBitmap(snapshot, layout.screen.size()));
    p.drawImage(0, 0, monitor);
    return out;
}

} // namespace rv
