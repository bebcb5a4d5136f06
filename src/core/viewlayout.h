#pragma once
#include <QRect>
#include <QSize>

namespace rv {

// Sizes of the results viewer. "scroll" sizes are the outer sizes of the scroll box (2-pixel
// border on each side included); "client" sizes are the inside.

// Where a proportional stretch draws a picture inside a control: from the top-left corner,
// the largest size that keeps the proportions, each side cut down to a whole pixel.
QRect proportionalRect(QSize picture, QSize control);

// "По ширине окна": limit = scroll width - 25. A snapshot wider than limit gets a control of
// limit x ceil(height * limit / width); any other keeps its own size. Empty snapshot: 0 x 0.
QSize fitWidthControlSize(QSize snapshot, int scrollWidth);

// "Вписать в окно": the control is the scroll box less 20 on each axis.
QSize fitWindowControlSize(QSize scroll);

struct MonitorLayout
{
    double scale = 0;   // screen pixels per picture pixel
    QRect screen;       // where the snapshot goes, in client coordinates of the scroll box
    QSize monitorDrawn; // the drawn monitor picture
};

// The screen rectangle of the monitor picture, in picture pixels.
inline constexpr double kScreenLeft = 8.0, kScreenTop = 47.0, kScreenWidth = 1330.0, kScreenHeight = 747.0;

// scale = min(client width / picture width, client height / picture height); the screen is
// ceil(scale * 1330) x ceil(scale * 747) at (ceil(scale * 8), ceil(scale * 47)).
MonitorLayout layoutMonitor(QSize client, QSize picture);

// Height of the top strip of a snapshot that has the screen's proportions:
// ceil(snapshotWidth * screen height / screen width).
int monitorSourceHeight(int snapshotWidth, QSize screen);

} // namespace rv
