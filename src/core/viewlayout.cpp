#include "core/viewlayout.h"

#include <algorithm>
#include <cmath>

namespace rv {

namespace {

// floor(a * b / c) and ceil(a * b / c) for non-negative a, b and positive c, in whole numbers:
// a rounded quotient like 1920 / (1920 / 1080.0) can land just below or above a whole number and
// be cut or raised by one pixel.
qint64 mulDivFloor(qint64 a, qint64 b, qint64 c)
{
    return a * b / c;
}

qint64 mulDivCeil(qint64 a, qint64 b, qint64 c)
{
    return (a * b + c - 1) / c;
}

// ceil(numerator * k / denominator) for one of the screen constants, which are whole numbers.
int scaledCeil(int numerator, double k, int denominator)
{
    return int(mulDivCeil(numerator, qint64(k), denominator));
}

} // namespace

QRect proportionalRect(QSize picture, QSize control)
{
    const qint64 pw = picture.width(), ph = picture.height();
    const qint64 cw = control.width(), ch = control.height();
    if (pw <= 0 || ph <= 0 || cw <= 0 || ch <= 0)
        return QRect();

    qint64 w, h;
    if (pw > ph) {
        w = cw;
        h = mulDivFloor(cw, ph, pw);
        if (h > ch) {
            h = ch;
            w = mulDivFloor(ch, pw, ph);
        }
    } else {
        h = ch;
        w = mulDivFloor(ch, pw, ph);
        if (w > cw) {
            w = cw;
            h = mulDivFloor(cw, ph, pw);
        }
    }
    return QRect(0, 0, int(w), int(h));
}

QSize fitWidthControlSize(QSize snapshot, int scrollWidth)
{
    const int limit = std::max(0, scrollWidth - 25);
    const int height = std::max(0, snapshot.height());
    if (snapshot.width() > limit)
        return QSize(limit, int(mulDivCeil(height, limit, snapshot.width())));
    return QSize(std::max(0, snapshot.width()), height);
}

QSize fitWindowControlSize(QSize scroll)
{
    return QSize(std::max(0, scroll.width() - 20), std::max(0, scroll.height() - 20));
}

MonitorLayout layoutMonitor(QSize client, QSize picture)
{
    MonitorLayout layout;
    if (picture.width() <= 0 || picture.height() <= 0 || client.width() <= 0 || client.height() <= 0)
        return layout;

    // The scale is client / picture along the tighter axis; the screen sides are computed from
    // that exact ratio so that a whole-number product stays whole.
    const bool byWidth =
        qint64(client.width()) * picture.height() <= qint64(client.height()) * picture.width();
    const int num = byWidth ? client.width() : client.height();
    const int den = byWidth ? picture.width() : picture.height();

    layout.scale = double(num) / double(den);
    layout.screen = QRect(scaledCeil(num, kScreenLeft, den), scaledCeil(num, kScreenTop, den),
                          scaledCeil(num, kScreenWidth, den), scaledCeil(num, kScreenHeight, den));
    layout.monitorDrawn = proportionalRect(picture, client).size();
    return layout;
}

int monitorSourceHeight(int snapshotWidth, QSize screen)
{
    if (snapshotWidth <= 0 || screen.width() <= 0 || screen.height() <= 0)
        return 0;
    return int(mulDivCeil(snapshotWidth, screen.height(), screen.width()));
}

} // namespace rv
