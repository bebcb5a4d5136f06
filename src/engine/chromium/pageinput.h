#pragma once
#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace rv {

class CaptureView;
class PagePopup;
class PageSession;
class Screencast;

// What the widget of a Chromium page takes from the user, sent on to the page over the Input
// domain: the mouse (one move at a time, presses and releases in their order), drags the page
// starts, the wheel, keys, input methods and the focus; the cursor and the hovered link from a
// hit test; the pop-ups the page's form fields ask for after a click or a key, and their answers.
class PageInput : public QObject
{
    Q_OBJECT
public:
    PageInput(CaptureView *view, PageSession *session, PagePopup *popup, const Screencast *screencast);

    void mousePress(QMouseEvent *event);
    void mouseDoubleClick(QMouseEvent *event);
    void mouseRelease(QMouseEvent *event);
    void mouseMove(QMouseEvent *event);
    void mouseLeft();
    void wheel(QWheelEvent *event);
    void keyPress(QKeyEvent *event);
    void keyRelease(QKeyEvent *event);
    void inputMethod(QInputMethodEvent *event);
    // Where typed text goes, in the control's pixels (for input methods).
    QRect cursorRectangle() const;
    void focusIn();
    void focusOut(Qt::FocusReason reason);
    // A new page: no drag of the old one goes on, and the browser hands over the drags it starts.
    void pageCreated();
    void pageLost();

signals:
    // The link under the mouse has changed (empty: none).
    void linkHovered(const QString &link);

private:
    QPoint toPage(QPointF pos) const;
    void sendMouse(const QString &type, QMouseEvent *event, int clickCount);
    void dispatchMouse(const QJsonObject &params);
    void flushMouse();
    QJsonObject dragEvent(const QString &type, QPoint pagePos, int modifiers) const;
    void hitTest(QPoint pagePos);
    void sendKey(QKeyEvent *event, bool down);
    // Shows the pop-up a form field of the page asked for, if one did.
    void checkPopup();

    CaptureView *m_view;
    PageSession *m_session;
    PagePopup *m_popup;
    const Screencast *m_screencast; // where the page was scrolled to in the picture shown

    int m_clickCount = 1;
    bool m_hitInFlight = false;
    QPoint m_pendingHit{-1, -1};
    QString m_hoveredLink;
    QPoint m_lastPagePos;
    bool m_moveInFlight = false;
    int m_sentButtons = 0;                 // held in the last mouse event sent
    QJsonObject m_pendingMove;             // the latest move while one is in flight
    std::vector<QJsonObject> m_mouseQueue; // presses and releases (and moves after them) waiting for it
    std::optional<QJsonObject> m_dragData; // a drag of the page in progress
    int m_swallowedKey = 0;                // Ctrl+N: its release is not sent either
};

} // namespace rv
