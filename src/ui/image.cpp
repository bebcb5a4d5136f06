/*
 * Paints a picture at its own size, stretched to the widget or fitted in proportion. The setters
 * store state and ask for a repaint or resize; DrawnRect() then decides the target, and
 * paintEvent() scales to it, keeping the smooth result for later paints.
 */
#include "ui/image.h"

#include "core/viewlayout.h"

#include <QPaintEvent>
#include <QPainter>

TImage::TImage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void TImage::SetPicture(const QImage &picture)
{
    FPicture = picture;
    // The cache is checked by size alone, so a new picture drawn at the old size would otherwise
    // show the previous one.
    FScaled = QImage();
    if (FAutoSize && !FPicture.isNull())
        resize(FPicture.size());
    update();
}

void TImage::SetAutoSize(bool on)
{
    if (on == FAutoSize)
        return;
    FAutoSize = on;
    if (on)
        resize(FPicture.isNull() ? QSize(0, 0) : FPicture.size());
}

void TImage::SetStretch(bool on)
{
    FStretch = on;
    update();
}

void TImage::SetProportional(bool on)
{
    FProportional = on;
    update();
}

QRect TImage::DrawnRect() const
{
    if (FPicture.isNull())
        return QRect();
    if (!FStretch)
        return QRect(QPoint(0, 0), FPicture.size());
    if (FProportional)
        return rv::proportionalRect(FPicture.size(), size());
    return rect();
}

void TImage::paintEvent(QPaintEvent *event)
{
    const QRect target = DrawnRect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    painter.setClipRegion(event->region());
    if (target.size() == FPicture.size()) {
        painter.drawImage(target.topLeft(), FPicture);
    } else if (FSmooth) {
        // Smooth scaling is costly, so it is redone only when the target size changes.
        if (FScaled.size() != target.size())
            FScaled = FPicture.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(target.topLeft(), FScaled);
    } else {
        painter.drawImage(target, FPicture);
    }
}
