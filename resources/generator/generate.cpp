// Draws every picture the program ships (monitor mock-up, speed buttons, application icon) and
// writes them as PNG files. Pure QImage/QPainter raster work: no display, no fonts, no application
// object needed.
//
// Usage: generate-pictures [output-dir]   (default: the resources/ folder of the source tree)

#include <QColor>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>

namespace {

QString g_outDir;

bool save(const QImage &picture, const QString &name)
{
    // Straight (non-premultiplied) ARGB32 makes the PNG writer emit 8-bit RGBA, never a palette.
    const QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    QImageWriter writer(QDir(g_outDir).filePath(name), "png");
    if (!writer.write(out)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(name), qPrintable(writer.errorString()));
        return false;
    }
    std::printf("wrote %s (%dx%d)\n", qPrintable(name), out.width(), out.height());
    return true;
}

QImage transparentCanvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// ---------------------------------------------------------------- monitor

// The transparent screen, inclusive pixel bounds. The results viewer positions the snapshot
// behind exactly this hole, so it must not move.
constexpr int ScreenLeft = 9;
constexpr int ScreenTop = 47;
constexpr int ScreenRight = 1338;
constexpr int ScreenBottom = 794;

constexpr int MonitorWidth = 1373;
constexpr int MonitorHeight = 1021;

const QRectF BezelRect(1, 1, 1346, 858);
constexpr qreal BezelRadius = 10;

void drawStand(QPainter &p)
{
    // Column: slightly flared towards the base, shaded like a rounded metal profile.
    const qreal top = BezelRect.bottom() - 12;
    const qreal bottom = 988;
    QPolygonF column;
    column << QPointF(1030, top) << QPointF(1170, top) << QPointF(1192, bottom) << QPointF(1008, bottom);
    QLinearGradient colShade(1008, 0, 1192, 0);
    colShade.setColorAt(0.0, QColor(0x17, 0x18, 0x1b));
    colShade.setColorAt(0.35, QColor(0x3a, 0x3d, 0x43));
    colShade.setColorAt(0.55, QColor(0x2c, 0x2e, 0x33));
    colShade.setColorAt(1.0, QColor(0x12, 0x13, 0x15));
    p.setPen(Qt::NoPen);
    p.setBrush(colShade);
    p.drawPolygon(column);

    // Shadow cast by the bezel onto the top of the column.
    QLinearGradient shadow(0, BezelRect.bottom(), 0, BezelRect.bottom() + 26);
    shadow.setColorAt(0.0, QColor(0, 0, 0, 150));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setBrush(shadow);
    p.drawPolygon(column);

    // Base: a flat slab under nearly the whole width; lit top face, darker front face.
    const QRectF base(22, 982, 1304, 28);
    QPainterPath basePath;
    basePath.addRoundedRect(base, 7, 7);
    QLinearGradient baseShade(0, base.top(), 0, base.bottom());
    baseShade.setColorAt(0.0, QColor(0x5a, 0x5e, 0x64));
    baseShade.setColorAt(0.18, QColor(0x3c, 0x3f, 0x45));
    baseShade.setColorAt(0.25, QColor(0x2a, 0x2c, 0x31));
    baseShade.setColorAt(1.0, QColor(0x14, 0x15, 0x17));
    p.setBrush(baseShade);
    p.drawPath(basePath);

    // Soft contact shadow where the column meets the base.
    QRadialGradient contact(QPointF(1100, base.top() + 3), 140);
    contact.setColorAt(0.0, QColor(0, 0, 0, 90));
    contact.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.save();
    p.setClipPath(basePath);
    p.setBrush(contact);
    p.drawRect(QRectF(950, base.top(), 300, 12));
    p.restore();
}

void drawBezel(QPainter &p)
{
    QPainterPath bezel;
    bezel.addRoundedRect(BezelRect, BezelRadius, BezelRadius);

    QLinearGradient body(0, BezelRect.top(), 0, BezelRect.bottom());
    body.setColorAt(0.0, QColor(0x36, 0x39, 0x3e));
    body.setColorAt(0.5, QColor(0x25, 0x27, 0x2b));
    body.setColorAt(1.0, QColor(0x19, 0x1a, 0x1d));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawPath(bezel);

    p.save();
    p.setClipPath(bezel);

    // A faint diagonal sheen across the frame.
    QLinearGradient sheen(0, 0, BezelRect.width(), BezelRect.height());
    sheen.setColorAt(0.0, QColor(255, 255, 255, 0));
    sheen.setColorAt(0.45, QColor(255, 255, 255, 14));
    sheen.setColorAt(0.55, QColor(255, 255, 255, 0));
    p.setBrush(sheen);
    p.drawRect(BezelRect);

    // Lighter grey band along the top edge.
    const QRectF band(BezelRect.left(), BezelRect.top(), BezelRect.width(), 15);
    QLinearGradient bandShade(0, band.top(), 0, band.bottom());
    bandShade.setColorAt(0.0, QColor(0xb4, 0xb8, 0xbe));
    bandShade.setColorAt(0.5, QColor(0x9a, 0x9e, 0xa5));
    bandShade.setColorAt(1.0, QColor(0x80, 0x84, 0x8b));
    p.setBrush(bandShade);
    p.drawRect(band);
    p.setBrush(QColor(0x55, 0x58, 0x5e));
    p.drawRect(QRectF(band.left(), band.bottom(), band.width(), 1));
    p.restore();

    // Rim: light where the top catches the light, nearly black at the bottom.
    QLinearGradient rim(0, BezelRect.top(), 0, BezelRect.bottom());
    rim.setColorAt(0.0, QColor(0xd0, 0xd3, 0xd8));
    rim.setColorAt(0.03, QColor(0x6a, 0x6e, 0x75));
    rim.setColorAt(1.0, QColor(0x0c, 0x0d, 0x0e));
    p.setPen(QPen(QBrush(rim), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(BezelRect.adjusted(0.5, 0.5, -0.5, -0.5), BezelRadius - 0.5, BezelRadius - 0.5);

    // Recess around the glass: dark, with a thin lit lip under it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0a, 0x0a, 0x0b));
    p.drawRect(
        QRectF(ScreenLeft - 4, ScreenTop - 4, ScreenRight - ScreenLeft + 9, ScreenBottom - ScreenTop + 9));
    p.setBrush(QColor(0x4a, 0x4d, 0x53));
    p.drawRect(QRectF(ScreenLeft - 4, ScreenBottom + 5, ScreenRight - ScreenLeft + 9, 1));

    // Small round button in the middle of the bottom edge.
    const QPointF c(BezelRect.center().x(), (ScreenBottom + 5 + BezelRect.bottom()) / 2);
    QRadialGradient ring(c, 9);
    ring.setColorAt(0.0, QColor(0x0b, 0x0b, 0x0c));
    ring.setColorAt(1.0, QColor(0x3b, 0x3e, 0x43));
    p.setBrush(ring);
    p.drawEllipse(c, 9, 9);
    QRadialGradient cap(c + QPointF(-2, -2.5), 8);
    cap.setColorAt(0.0, QColor(0x7a, 0x7e, 0x85));
    cap.setColorAt(1.0, QColor(0x26, 0x28, 0x2c));
    p.setBrush(cap);
    p.drawEllipse(c, 6.5, 6.5);
}

bool writeMonitor()
{
    QImage img(MonitorWidth, MonitorHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawStand(p);
        drawBezel(p);
    }
    img = img.convertToFormat(QImage::Format_ARGB32);

    // Punch the screen hole. A two-pixel dark, partly transparent fringe lets the snapshot
    // blend into the recess instead of ending at a hard line.
    constexpr int FringeAlpha[] = {0, 110, 215}; // by distance from the hole
    for (int y = ScreenTop - 2; y <= ScreenBottom + 2; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = ScreenLeft - 2; x <= ScreenRight + 2; ++x) {
            const int dx = qMax(qMax(ScreenLeft - x, x - ScreenRight), 0);
            const int dy = qMax(qMax(ScreenTop - y, y - ScreenBottom), 0);
            const int d = qMax(dx, dy);
            line[x] = d == 0 ? qRgba(0, 0, 0, 0) : qRgba(0x0a, 0x0a, 0x0b, FringeAlpha[d]);
        }
    }
    return save(img, QStringLiteral("monitor.png"));
}

// ---------------------------------------------------------------- speed buttons

// Both are designed on a 24-unit grid and scaled for the high-density copies.

QImage drawGoButton(int size)
{
    QImage img = transparentCanvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);

    const QRectF body(1.5, 1.5, 21, 21);
    QLinearGradient fill(0, body.top(), 0, body.bottom());
    fill.setColorAt(0.0, QColor(0x6c, 0xd9, 0x5e));
    fill.setColorAt(1.0, QColor(0x1c, 0x8a, 0x22));
    p.setPen(QPen(QColor(0x14, 0x66, 0x18), 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(body, 4.5, 4.5);

    // Soft highlight over the upper half.
    QLinearGradient gloss(0, 2, 0, 12);
    gloss.setColorAt(0.0, QColor(255, 255, 255, 150));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRoundedRect(QRectF(3, 2.5, 18, 9.5), 3.5, 3.5);

    QPolygonF triangle;
    triangle << QPointF(9, 6.5) << QPointF(18, 12) << QPointF(9, 17.5);
    p.setBrush(QColor(0, 0, 0, 60)); // drop shadow keeps the white readable on the highlight
    p.drawPolygon(triangle.translated(0.6, 0.8));
    p.setBrush(Qt::white);
    p.drawPolygon(triangle);
    return img;
}

QImage drawStopButton(int size)
{
    QImage img = transparentCanvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);

    const QPointF c(12, 12);
    QRadialGradient fill(QPointF(10, 8.5), 13);
    fill.setColorAt(0.0, QColor(0xff, 0xbd, 0x5a));
    fill.setColorAt(1.0, QColor(0xe4, 0x5c, 0x08));
    p.setPen(QPen(QColor(0xa8, 0x42, 0x00), 1.0));
    p.setBrush(fill);
    p.drawEllipse(c, 10.5, 10.5);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawEllipse(c, 8, 8);

    QPen cross(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(cross);
    p.drawLine(QPointF(8.8, 8.8), QPointF(15.2, 15.2));
    p.drawLine(QPointF(15.2, 8.8), QPointF(8.8, 15.2));
    return img;
}

// ---------------------------------------------------------------- application icon

// Laid out on a 16-unit grid so that window edges fall on whole pixels at every size (all sizes
// are multiples of 16); line widths are chosen per size so the 16-pixel icon stays crisp.

struct IconStyle
{
    int unit;      // pixels per grid unit
    int frame;     // window frame width in pixels
    bool detailed; // globe land and outline, window buttons; the 16-pixel icon has none
};

void drawGlobe(QPainter &p, const QPointF &c, qreal r, const IconStyle &s)
{
    // Small globes get a darker sea so they do not fade into the white window.
    QRadialGradient sea(c + QPointF(-r * 0.35, -r * 0.4), r * 1.3);
    sea.setColorAt(0.0, s.detailed ? QColor(0x8f, 0xd0, 0xff) : QColor(0x4a, 0xa0, 0xf0));
    sea.setColorAt(1.0, QColor(0x17, 0x62, 0xb8));
    p.setPen(Qt::NoPen);
    p.setBrush(sea);
    p.drawEllipse(c, r, r);

    p.save();
    QPainterPath disc;
    disc.addEllipse(c, r, r);
    p.setClipPath(disc);
    if (s.detailed) {
        // Two rough continents.
        p.setBrush(QColor(0x4c, 0xae, 0x3c));
        QPainterPath land;
        land.moveTo(c + QPointF(-0.9 * r, -0.3 * r));
        land.cubicTo(c + QPointF(-0.5 * r, -0.9 * r), c + QPointF(0.1 * r, -0.8 * r),
                     c + QPointF(0.0, -0.3 * r));
        land.cubicTo(c + QPointF(-0.1 * r, 0.1 * r), c + QPointF(-0.4 * r, 0.5 * r),
                     c + QPointF(-0.6 * r, 0.3 * r));
        land.closeSubpath();
        land.moveTo(c + QPointF(0.3 * r, 0.1 * r));
        land.cubicTo(c + QPointF(0.8 * r, 0.0), c + QPointF(0.9 * r, 0.5 * r), c + QPointF(0.5 * r, 0.8 * r));
        land.cubicTo(c + QPointF(0.3 * r, 0.6 * r), c + QPointF(0.2 * r, 0.4 * r),
                     c + QPointF(0.3 * r, 0.1 * r));
        p.drawPath(land);
    }
    // Meridians and parallels; on a globe a few pixels across they would only wash it out.
    const qreal w = qMax(1.0, r / 12.0);
    if (r >= 5) {
        p.setPen(QPen(QColor(255, 255, 255, 150), w));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r * 0.45, r);
        p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
        p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        if (s.detailed) {
            const qreal h = r * 0.5;
            const qreal half = r * qSqrt(0.75);
            p.drawLine(QPointF(c.x() - half, c.y() - h), QPointF(c.x() + half, c.y() - h));
            p.drawLine(QPointF(c.x() - half, c.y() + h), QPointF(c.x() + half, c.y() + h));
        }
    }
    p.restore();
    if (s.detailed) {
        p.setPen(QPen(QColor(0x0e, 0x45, 0x85), w));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r, r);
    }
}

// A window outline with title bar and a globe; rect in grid units.
void drawWindow(QPainter &p, const QRect &units, qreal titleUnits, qreal globeUnits, const IconStyle &s)
{
    const qreal u = s.unit;
    const QRectF outer(units.x() * u, units.y() * u, units.width() * u, units.height() * u);
    const qreal f = s.frame;
    const qreal title = qRound(titleUnits * u);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x26, 0x33, 0x45));
    p.drawRect(outer);

    const QRectF titleBar(outer.left() + f, outer.top() + f, outer.width() - 2 * f, title);
    QLinearGradient bar(0, titleBar.top(), 0, titleBar.bottom());
    bar.setColorAt(0.0, QColor(0x5b, 0x9b, 0xf0));
    bar.setColorAt(1.0, QColor(0x23, 0x5c, 0xc0));
    p.setBrush(bar);
    p.drawRect(titleBar);

    const QRectF client(titleBar.left(), titleBar.bottom() + (s.detailed ? f : 0), titleBar.width(),
                        outer.bottom() - f - titleBar.bottom() - (s.detailed ? f : 0));
    QLinearGradient paper(0, client.top(), 0, client.bottom());
    paper.setColorAt(0.0, QColor(0xff, 0xff, 0xff));
    paper.setColorAt(1.0, QColor(0xdd, 0xe8, 0xf5));
    p.setBrush(paper);
    p.drawRect(client);

    if (s.detailed) {
        // Window buttons at the right end of the title bar.
        const qreal b = title * 0.45;
        p.setBrush(QColor(255, 255, 255, 200));
        for (int i = 0; i < 2; ++i)
            p.drawRect(
                QRectF(titleBar.right() - (i + 1) * (b + title * 0.25), titleBar.center().y() - b / 2, b, b));
    }

    drawGlobe(p, client.center(), qMin(globeUnits * u, client.height() / 2 - 0.5), s);
}

void drawArrowHead(QPainter &p, const QPointF &tip, qreal angleDeg, qreal length, qreal width)
{
    const qreal a = qDegreesToRadians(angleDeg);
    const QPointF dir(qCos(a), -qSin(a)); // QPainterPath angles are counter-clockwise, y down
    const QPointF normal(-dir.y(), dir.x());
    QPolygonF head;
    head << tip << tip - dir * length + normal * width / 2 << tip - dir * length - normal * width / 2;
    p.drawPolygon(head);
}

// The same link placed pixel by pixel for the 16-pixel icon, where a drawn curve only smudges.
void drawLinkPixels(QImage &img)
{
    // Columns 8..15, rows 0..5 of the icon: a head at the small window, a head at the large one.
    // clang-format off
    static const char *const Mask[] = {
        "...#....",
        "..##....",
        ".#####..",
        "..##..#.",
        "...#####",
        ".....##.",
    };
    // clang-format on
    const QColor orange(0xf2, 0x7a, 0x12);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            if (Mask[y][x] == '#')
                img.setPixelColor(8 + x, y, orange);
}

// Curved double arrow from the small window's right side over to the top of the large window.
void drawLink(QPainter &p, qreal u)
{
    QPainterPath curve;
    curve.moveTo(8.3 * u, 2.6 * u);
    curve.cubicTo(11.6 * u, 2.2 * u, 13.4 * u, 3.0 * u, 13.4 * u, 6.2 * u);

    const qreal lineWidth = 0.9 * u;
    const qreal headLen = 2.2 * u;
    const qreal headWidth = 2.8 * u;

    // The shaft stops short of the tips so the heads end in a point.
    const qreal len = curve.length();
    const qreal t0 = curve.percentAtLength(headLen * 0.7);
    const qreal t1 = curve.percentAtLength(len - headLen * 0.7);
    QPainterPath shaft;
    constexpr int Steps = 48;
    for (int i = 0; i <= Steps; ++i) {
        const QPointF pt = curve.pointAtPercent(t0 + (t1 - t0) * i / Steps);
        i == 0 ? shaft.moveTo(pt) : shaft.lineTo(pt);
    }

    const QColor orange(0xf2, 0x7a, 0x12);
    const QPointF start = curve.pointAtPercent(0);
    const QPointF end = curve.pointAtPercent(1);
    const qreal startAngle = curve.angleAtPercent(0) + 180;
    const qreal endAngle = curve.angleAtPercent(1);

    // Dark outline under the arrow so it reads against anything.
    const QColor outline(0x7a, 0x35, 0x00);
    const qreal o = qMax(1.0, u * 0.35);
    p.setPen(QPen(outline, lineWidth + 2 * o, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shaft);
    p.setPen(QPen(outline, 2 * o, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(outline);
    drawArrowHead(p, start, startAngle, headLen, headWidth);
    drawArrowHead(p, end, endAngle, headLen, headWidth);
    p.setPen(QPen(orange, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shaft);
    p.setPen(Qt::NoPen);
    p.setBrush(orange);
    drawArrowHead(p, start, startAngle, headLen, headWidth);
    drawArrowHead(p, end, endAngle, headLen, headWidth);
}

QImage drawIcon(int size)
{
    const IconStyle s{size / 16, qMax(1, qRound(size / 40.0)), size >= 32};
    QImage img = transparentCanvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Small window top left, large window bottom right, the link in the free corner between them.
    drawWindow(p, QRect(0, 0, 8, 7), 1.25, 1.75, s);
    drawWindow(p, QRect(4, 6, 12, 10), 2.0, 3.1, s);
    if (s.detailed) {
        drawLink(p, s.unit);
    } else {
        p.end();
        drawLinkPixels(img);
    }
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    g_outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(RESOURCES_DIR);
    if (!QDir().mkpath(g_outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(g_outDir));
        return 1;
    }

    bool ok = writeMonitor();
    ok = save(drawGoButton(24), QStringLiteral("btngo.png")) && ok;
    ok = save(drawGoButton(48), QStringLiteral("btngo@2x.png")) && ok;
    ok = save(drawStopButton(24), QStringLiteral("btnstop.png")) && ok;
    ok = save(drawStopButton(48), QStringLiteral("btnstop@2x.png")) && ok;
    for (const int size : {16, 32, 48, 64, 128, 256})
        ok = save(drawIcon(size), QStringLiteral("icon-%1.png").arg(size)) && ok;
    return ok ? 0 : 1;
}
