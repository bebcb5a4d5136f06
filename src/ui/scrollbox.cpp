/*
 * Sizes the canvas to hold the viewport and the visible children, and the scroll area derives its
 * scroll bars from that. Viewport resizes, removed children and outer resizes lead to Realign;
 * other changes to children need a call to it.
 */
#include "ui/scrollbox.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

TScrollBox::TScrollBox(QWidget *parent) : QScrollArea(parent), FCanvas(new QWidget)
{
    // A 2-pixel sunken border on each side: the display arithmetic depends on outer and inner sizes.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setWidgetResizable(false);
    setWidget(FCanvas);
    FCanvas->installEventFilter(this);
    viewport()->installEventFilter(this);
}

QSize TScrollBox::ClientSize() const
{
    return viewport()->size();
}

void TScrollBox::Realign()
{
    // Resizing the canvas can toggle a scroll bar, which resizes the viewport and re-enters
    // through eventFilter.
    if (FAligning)
        return;
    FAligning = true;
    // Two passes: showing a scroll bar shrinks the client area, which the fill child follows.
    for (int pass = 0; pass < 2; ++pass) {
        QRect bounds(0, 0, 0, 0);
        for (QObject *o : FCanvas->children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (!w || w == FClientFill || w->isHidden())
                continue;
            bounds = bounds.united(w->geometry());
        }
        const QSize client = viewport()->size();
        // QRect::right() is x + width - 1: a child at 10, 50 wide, gives 59 and needs 60 pixels.
        // Without children it is -1, and the client size wins.
        FCanvas->resize(qMax(client.width(), bounds.right() + 1), qMax(client.height(), bounds.bottom() + 1));
        if (FClientFill && !FClientFill->isHidden())
            FClientFill->setGeometry(0, 0, client.width(), client.height());
    }
    FAligning = false;
}

void TScrollBox::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    Realign();
    if (event->oldSize() != event->size())
        emit Resized();
}

bool TScrollBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::Resize)
        Realign();
    if (watched == FCanvas && event->type() == QEvent::ChildRemoved)
        Realign();
    return QScrollArea::eventFilter(watched, event);
}
