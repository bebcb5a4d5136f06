/*
 * Refits each added child from its design rectangle, never from its current geometry, on every
 * parent resize and every add(), so rounding or clamping cannot build up.
 */
#include "ui/anchorkeeper.h"

#include <QEvent>
#include <QWidget>

AnchorKeeper::AnchorKeeper(QWidget *parent, int designWidth)
    : QObject(parent), m_parent(parent), m_designWidth(designWidth)
{
    parent->installEventFilter(this);
}

void AnchorKeeper::add(QWidget *widget, QRect design, bool left, bool right)
{
    m_anchors.push_back({widget, design, left, right});
    apply();
}

bool AnchorKeeper::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        apply();
    return false;
}

void AnchorKeeper::apply()
{
    const int w = m_parent->width();
    for (const Anchor &a : m_anchors) {
        QRect r = a.design;
        // QRect::right() is left + width - 1, hence the extra 1: design width 400 and a child at
        // 300, 90 wide, give 400 - 389 - 1 = 10.
        const int gap = m_designWidth - a.design.right() - 1;
        if (a.right && a.left)
            r.setWidth(qMax(0, w - r.left() - gap));
        else if (a.right)
            r.moveLeft(w - gap - r.width());
        a.widget->setGeometry(r);
    }
}
