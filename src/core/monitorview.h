#pragma once
#include <QImage>

namespace rv {

// What the monitor's screen shows: the top strip of the snapshot with the screen's proportions,
// at full snapshot width, scaled smoothly (area-averaging) to the screen size. Rows of the strip
// below the snapshot are white; a null snapshot gives a white screen.
QImage monitorScreenBitmap(const QImage &snapshot, QSize screen);

// The snapshot on the monitor picture at the picture's own size: white background, the screen
// bitmap behind the picture's transparent screen, the picture over it.
QImage composeMonitorMockup(const QImage &snapshot, const QImage &monitor);

} // namespace rv
