#pragma once
#include <QObject>
#include <QRect>
#include <vector>

class QWidget;

// Children of an anchored parent keep their distance to the right edge, as designed for a parent
// of designWidth; a child anchored left and right stretches.
class AnchorKeeper : public QObject
{
public:
    AnchorKeeper(QWidget *parent, int designWidth);
    void add(QWidget *widget, QRect design, bool left, bool right);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Anchor
    {
        QWidget *widget;
        QRect design;
        bool left;
        bool right;
    };
    void apply();

    QWidget *m_parent;
    int m_designWidth;
    std::vector<Anchor> m_anchors;
};
