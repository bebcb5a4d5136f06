#pragma once
#include <QScrollArea>

// A scroll box whose children lie at fixed places on a canvas; the scroll range covers the visible
// children, and one child may be set to fill the client area (as an alClient control does).
class TScrollBox : public QScrollArea
{
    Q_OBJECT
public:
    explicit TScrollBox(QWidget *parent = nullptr);

    QWidget *Canvas() const { return FCanvas; }
    void SetClientFill(QWidget *child) { FClientFill = child; }
    // Recomputes the scroll range after children moved, resized, showed or hid.
    void Realign();
    QSize ClientSize() const;

signals:
    // The outer size changed (window resize or splitter drag).
    void Resized();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *FCanvas;
    QWidget *FClientFill = nullptr;
    bool FAligning = false;
};
