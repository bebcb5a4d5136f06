#include "engine/chromium/pageinput.h"

#include "engine/captureview.h"
#include "engine/chromium/keymap.h"
#include "engine/chromium/pagepopup.h"
#include "engine/chromium/pagesession.h"
#include "engine/chromium/screencast.h"
#include "engine/firstof.h"

#include <QApplication>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace rv {

namespace {

// A hit test (cursor and hovered link) that has not answered in this time is given up.
constexpr int kHitTestWaitMs = 2000;
// The next mouse move waits this long at most for the page to take the one before.
constexpr int kMoveWaitMs = 500;
// Pixels a page scrolls per notch of the mouse wheel.
constexpr int kWheelNotchPixels = 100;

Qt::CursorShape cursorShape(const QString &css)
{
    static const QHash<QString, Qt::CursorShape> shapes = {
        {QStringLiteral("pointer"), Qt::PointingHandCursor},
        {QStringLiteral("text"), Qt::IBeamCursor},
        {QStringLiteral("vertical-text"), Qt::IBeamCursor},
        {QStringLiteral("wait"), Qt::WaitCursor},
        {QStringLiteral("progress"), Qt::BusyCursor},
        {QStringLiteral("crosshair"), Qt::CrossCursor},
        {QStringLiteral("move"), Qt::SizeAllCursor},
        {QStringLiteral("all-scroll"), Qt::SizeAllCursor},
        {QStringLiteral("not-allowed"), Qt::ForbiddenCursor},
        {QStringLiteral("no-drop"), Qt::ForbiddenCursor},
        {QStringLiteral("help"), Qt::WhatsThisCursor},
        {QStringLiteral("grab"), Qt::OpenHandCursor},
        {QStringLiteral("grabbing"), Qt::ClosedHandCursor},
        {QStringLiteral("none"), Qt::BlankCursor},
        {QStringLiteral("ns-resize"), Qt::SizeVerCursor},
        {QStringLiteral("n-resize"), Qt::SizeVerCursor},
        {QStringLiteral("s-resize"), Qt::SizeVerCursor},
        {QStringLiteral("row-resize"), Qt::SplitVCursor},
        {QStringLiteral("ew-resize"), Qt::SizeHorCursor},
        {QStringLiteral("e-resize"), Qt::SizeHorCursor},
        {QStringLiteral("w-resize"), Qt::SizeHorCursor},
        {QStringLiteral("col-resize"), Qt::SplitHCursor},
        {QStringLiteral("nwse-resize"), Qt::SizeFDiagCursor},
        {QStringLiteral("nw-resize"), Qt::SizeFDiagCursor},
        {QStringLiteral("se-resize"), Qt::SizeFDiagCursor},
        {QStringLiteral("nesw-resize"), Qt::SizeBDiagCursor},
        {QStringLiteral("ne-resize"), Qt::SizeBDiagCursor},
        {QStringLiteral("sw-resize"), Qt::SizeBDiagCursor},
    };
    return shapes.value(css, Qt::ArrowCursor);
}

QString buttonName(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return QStringLiteral("left");
    case Qt::RightButton:
        return QStringLiteral("right");
    case Qt::MiddleButton:
        return QStringLiteral("middle");
    case Qt::BackButton:
        return QStringLiteral("back");
    case Qt::ForwardButton:
        return QStringLiteral("forward");
    default:
        return QStringLiteral("none");
    }
}

// The button a move reports as held when several are: the one the browser checks first.
Qt::MouseButton heldButton(Qt::MouseButtons buttons)
{
    for (const Qt::MouseButton b :
         {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton, Qt::BackButton, Qt::ForwardButton}) {
        if (buttons & b)
            return b;
    }
    return Qt::NoButton;
}

int buttonBits(Qt::MouseButtons buttons)
{
    int bits = 0;
    if (buttons & Qt::LeftButton)
        bits |= 1;
    if (buttons & Qt::RightButton)
        bits |= 2;
    if (buttons & Qt::MiddleButton)
        bits |= 4;
    if (buttons & Qt::BackButton)
        bits |= 8;
    if (buttons & Qt::ForwardButton)
        bits |= 16;
    return bits;
}

} // namespace

PageInput::PageInput(CaptureView *view, PageSession *session, PagePopup *popup, const Screencast *screencast)
    : QObject(view), m_view(view), m_session(session), m_popup(popup), m_screencast(screencast)
{
    m_session->runOnEveryDocument(QStringLiteral("popupwatch"));
    connect(m_popup, &PagePopup::chosen, this, [this](const QJsonObject &answer) {
        QJsonObject args = answer;
        args.insert(QStringLiteral("answer"), true);
        m_session->runScript(QStringLiteral("popup"), args, [](const QJsonObject &, bool) {});
    });
    // A drag the page starts has no system drag to join in a headless browser: the browser hands
    // it over, and the view goes on with it as drag events.
    m_session->on(QStringLiteral("Input.dragIntercepted"), [this](const QJsonObject &params) {
        m_dragData = params.value(QStringLiteral("data")).toObject();
        const int modifiers = modifierBits(QApplication::keyboardModifiers());
        m_session->send(QStringLiteral("Input.dispatchDragEvent"),
                        dragEvent(QStringLiteral("dragEnter"), m_lastPagePos, modifiers));
        // Released before the browser said so: dropped where the button went up.
        if (!(m_sentButtons & 1)) {
            m_session->send(QStringLiteral("Input.dispatchDragEvent"),
                            dragEvent(QStringLiteral("drop"), m_lastPagePos, modifiers));
            m_dragData.reset();
        }
    });
}

void PageInput::pageCreated()
{
    m_dragData.reset();
    m_session->send(QStringLiteral("Input.setInterceptDrags"), {{QStringLiteral("enabled"), true}});
}

void PageInput::pageLost()
{
    m_hitInFlight = false;
}

QPoint PageInput::toPage(QPointF pos) const
{
    const QPoint p = (pos / m_view->DeviceScale()).toPoint();
    return m_view->WholePage() ? QPoint(p.x(), p.y() - m_screencast->pageScroll().y()) : p;
}

void PageInput::sendMouse(const QString &type, QMouseEvent *event, int clickCount)
{
    const QPoint p = toPage(event->position());
    m_lastPagePos = p;
    const bool move = type == QLatin1String("mouseMoved");
    QJsonObject params{{QStringLiteral("type"), type},
                       {QStringLiteral("x"), p.x()},
                       {QStringLiteral("y"), p.y()},
                       {QStringLiteral("modifiers"), modifierBits(event->modifiers())},
                       {QStringLiteral("buttons"), buttonBits(event->buttons())},
                       // A move names the button held: the browser takes a move with none as
                       // a move with every button up, which ends a drag.
                       {QStringLiteral("button"),
                        move ? buttonName(heldButton(event->buttons())) : buttonName(event->button())},
                       {QStringLiteral("clickCount"), clickCount}};
    // One move at a time, as a browser takes them: moves that come while the page is still busy
    // with one give way to the latest. Presses and releases keep their place after the moves
    // before them.
    if (m_moveInFlight || !m_mouseQueue.empty()) {
        if (move && m_mouseQueue.empty()) {
            m_pendingMove = params;
        } else {
            if (!m_pendingMove.isEmpty())
                m_mouseQueue.push_back(std::exchange(m_pendingMove, QJsonObject()));
            m_mouseQueue.push_back(params);
        }
        return;
    }
    dispatchMouse(params);
}

void PageInput::dispatchMouse(const QJsonObject &params)
{
    const QString type = params.value(QStringLiteral("type")).toString();
    const bool move = type == QLatin1String("mouseMoved");
    m_sentButtons = params.value(QStringLiteral("buttons")).toInt();
    QString method = QStringLiteral("Input.dispatchMouseEvent");
    QJsonObject sent = params;
    if (m_dragData) {
        // A drag the page started: moves and the release go to it as drag events.
        const QPoint p(params.value(QStringLiteral("x")).toInt(), params.value(QStringLiteral("y")).toInt());
        const int modifiers = params.value(QStringLiteral("modifiers")).toInt();
        if (move) {
            method = QStringLiteral("Input.dispatchDragEvent");
            sent = dragEvent(QStringLiteral("dragOver"), p, modifiers);
        } else if (type == QLatin1String("mouseReleased")) {
            const bool left = params.value(QStringLiteral("button")).toString() == QLatin1String("left");
            m_session->send(
                QStringLiteral("Input.dispatchDragEvent"),
                dragEvent(left ? QStringLiteral("drop") : QStringLiteral("dragCancel"), p, modifiers));
            m_dragData.reset();
        }
    }
    if (!move) {
        // A press or click of the left button may have asked for a pop-up.
        if (params.value(QStringLiteral("button")).toString() != QLatin1String("left")) {
            m_session->send(method, sent);
            return;
        }
        QPointer<PageInput> self(this);
        m_session->send(method, sent, [self](const Answer &answer) {
            if (self && answer.ok())
                self->checkPopup();
        });
        return;
    }
    m_moveInFlight = true;
    // A page that holds a move (a dialog, a busy script) does not hold the input after it for good.
    QPointer<PageInput> self(this);
    auto answered = firstOf<bool>(this, kMoveWaitMs, false, [self](bool) {
        if (!self)
            return;
        self->m_moveInFlight = false;
        self->flushMouse();
    });
    m_session->send(method, sent, [answered](const Answer &) { answered(true); });
}

void PageInput::flushMouse()
{
    while (!m_moveInFlight && !m_mouseQueue.empty()) {
        const QJsonObject next = m_mouseQueue.front();
        m_mouseQueue.erase(m_mouseQueue.begin());
        dispatchMouse(next);
    }
    if (!m_moveInFlight && !m_pendingMove.isEmpty())
        dispatchMouse(std::exchange(m_pendingMove, QJsonObject()));
}

QJsonObject PageInput::dragEvent(const QString &type, QPoint pagePos, int modifiers) const
{
    return {{QStringLiteral("type"), type},
            {QStringLiteral("x"), pagePos.x()},
            {QStringLiteral("y"), pagePos.y()},
            {QStringLiteral("data"), m_dragData.value_or(QJsonObject())},
            {QStringLiteral("modifiers"), modifiers}};
}

void PageInput::mousePress(QMouseEvent *event)
{
    m_clickCount = 1;
    sendMouse(QStringLiteral("mousePressed"), event, m_clickCount);
}

void PageInput::mouseDoubleClick(QMouseEvent *event)
{
    m_clickCount = 2;
    sendMouse(QStringLiteral("mousePressed"), event, m_clickCount);
}

void PageInput::mouseRelease(QMouseEvent *event)
{
    sendMouse(QStringLiteral("mouseReleased"), event, m_clickCount);
}

void PageInput::mouseMove(QMouseEvent *event)
{
    sendMouse(QStringLiteral("mouseMoved"), event, 0);
    hitTest(m_lastPagePos);
}

void PageInput::mouseLeft()
{
    m_pendingHit = QPoint(-1, -1);
    if (!m_hoveredLink.isEmpty()) {
        m_hoveredLink.clear();
        emit linkHovered(QString());
    }
}

void PageInput::hitTest(QPoint pagePos)
{
    if (m_hitInFlight) {
        m_pendingHit = pagePos;
        return;
    }
    m_hitInFlight = true;
    m_pendingHit = QPoint(-1, -1);
    QPointer<PageInput> self(this);
    // A page that does not answer in time keeps the cursor it had; the next move asks again.
    auto answer = firstOf<std::optional<QJsonObject>>(
        this, kHitTestWaitMs, std::nullopt, [self](std::optional<QJsonObject> hit) {
            if (!self)
                return;
            self->m_hitInFlight = false;
            if (hit && self->m_view->underMouse()) {
                self->m_view->setCursor(cursorShape(hit->value(QStringLiteral("cursor")).toString()));
                const QString link = hit->value(QStringLiteral("link")).toString();
                if (link != self->m_hoveredLink) {
                    self->m_hoveredLink = link;
                    emit self->linkHovered(link);
                }
            }
            if (self->m_pendingHit != QPoint(-1, -1) && self->m_view->underMouse())
                self->hitTest(self->m_pendingHit);
        });
    m_session->runScript(QStringLiteral("hittest"),
                         {{QStringLiteral("x"), pagePos.x()}, {QStringLiteral("y"), pagePos.y()}},
                         [answer](const QJsonObject &hit, bool ok) {
                             answer(ok ? std::optional<QJsonObject>(hit) : std::nullopt);
                         });
}

void PageInput::wheel(QWheelEvent *event)
{
    // Showing the whole page, the page does not scroll in itself: the scroll area around it does.
    if (m_view->WholePage()) {
        event->ignore();
        return;
    }
    QPointF delta = event->pixelDelta();
    if (delta.isNull())
        delta = QPointF(event->angleDelta()) * kWheelNotchPixels / 120.0;
    const QPoint p = toPage(event->position());
    m_session->send(QStringLiteral("Input.dispatchMouseEvent"),
                    {{QStringLiteral("type"), QStringLiteral("mouseWheel")},
                     {QStringLiteral("x"), p.x()},
                     {QStringLiteral("y"), p.y()},
                     {QStringLiteral("deltaX"), -delta.x()},
                     {QStringLiteral("deltaY"), -delta.y()},
                     {QStringLiteral("modifiers"), modifierBits(event->modifiers())},
                     {QStringLiteral("buttons"), buttonBits(event->buttons())}});
    event->accept();
}

void PageInput::sendKey(QKeyEvent *event, bool down)
{
    const KeyFields f = keyFields(event);
    QString type = QStringLiteral("keyUp");
    if (down)
        type = f.text.isEmpty() ? QStringLiteral("rawKeyDown") : QStringLiteral("keyDown");
    QJsonObject params{{QStringLiteral("type"), type},
                       {QStringLiteral("modifiers"), modifierBits(event->modifiers())},
                       {QStringLiteral("key"), f.key},
                       {QStringLiteral("code"), f.code},
                       // No native key code: on Linux the browser reads it as a key of its own.
                       {QStringLiteral("windowsVirtualKeyCode"), f.windowsVirtualKeyCode},
                       {QStringLiteral("autoRepeat"), event->isAutoRepeat()},
                       {QStringLiteral("isKeypad"), f.location == 3},
                       {QStringLiteral("location"), f.location}};
    if (down && !f.text.isEmpty()) {
        params.insert(QStringLiteral("text"), f.text);
        params.insert(QStringLiteral("unmodifiedText"), f.text);
    }
    // A key may have asked for a pop-up. Typed text reaches the field after the key's own
    // answer: the suggestions it brings are asked for after its release.
    if (!down && f.text.isEmpty()) {
        m_session->send(QStringLiteral("Input.dispatchKeyEvent"), params);
        return;
    }
    QPointer<PageInput> self(this);
    m_session->send(QStringLiteral("Input.dispatchKeyEvent"), params, [self](const Answer &answer) {
        if (self && answer.ok())
            self->checkPopup();
    });
}

void PageInput::checkPopup()
{
    QPointer<PageInput> self(this);
    m_session->runScript(
        QStringLiteral("popup"), {{QStringLiteral("answer"), false}}, [self](const QJsonObject &r, bool ok) {
            if (!self)
                return;
            const QJsonObject request = r.value(QStringLiteral("request")).toObject();
            if (!ok || request.isEmpty())
                return;
            const QJsonObject rect = request.value(QStringLiteral("rect")).toObject();
            const double scale = self->m_view->DeviceScale();
            const double top = self->m_view->WholePage() ? self->m_screencast->pageScroll().y() : 0;
            const QRect field(qRound(rect.value(QStringLiteral("x")).toDouble() * scale),
                              qRound((rect.value(QStringLiteral("y")).toDouble() + top) * scale),
                              qRound(rect.value(QStringLiteral("width")).toDouble() * scale),
                              qRound(rect.value(QStringLiteral("height")).toDouble() * scale));
            self->m_popup->open(request, field, scale);
        });
}

void PageInput::keyPress(QKeyEvent *event)
{
    // Shown suggestions take the keys that move in them.
    if (m_popup->takeKey(event)) {
        m_swallowedKey = event->key();
        event->accept();
        return;
    }
    // Escape ends a drag of the page, as in a browser.
    if (m_dragData && event->key() == Qt::Key_Escape) {
        m_session->send(
            QStringLiteral("Input.dispatchDragEvent"),
            dragEvent(QStringLiteral("dragCancel"), m_lastPagePos, modifierBits(event->modifiers())));
        m_dragData.reset();
        event->accept();
        return;
    }
    // Ctrl+N (without Shift) never reaches the page.
    const Qt::KeyboardModifiers mods = event->modifiers();
    if ((mods & Qt::ControlModifier) && !(mods & Qt::ShiftModifier) &&
        keyFields(event).code == QLatin1String("KeyN")) {
        m_swallowedKey = event->key();
        event->accept();
        return;
    }
    sendKey(event, true);
    event->accept();
}

void PageInput::keyRelease(QKeyEvent *event)
{
    // The release of a swallowed key goes the same way as its press.
    if (m_swallowedKey && event->key() == m_swallowedKey) {
        if (!event->isAutoRepeat())
            m_swallowedKey = 0;
        event->accept();
        return;
    }
    sendKey(event, false);
    event->accept();
}

void PageInput::inputMethod(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty())
        m_session->send(QStringLiteral("Input.insertText"),
                        {{QStringLiteral("text"), event->commitString()}});
    const QString preedit = event->preeditString();
    if (!preedit.isEmpty() || event->commitString().isEmpty()) {
        int cursor = int(preedit.size());
        for (const QInputMethodEvent::Attribute &a : event->attributes()) {
            if (a.type == QInputMethodEvent::Cursor)
                cursor = a.start;
        }
        m_session->send(QStringLiteral("Input.imeSetComposition"),
                        {{QStringLiteral("text"), preedit},
                         {QStringLiteral("selectionStart"), cursor},
                         {QStringLiteral("selectionEnd"), cursor}});
    }
    event->accept();
}

QRect PageInput::cursorRectangle() const
{
    const int top =
        m_view->WholePage() ? m_lastPagePos.y() + m_screencast->pageScroll().y() : m_lastPagePos.y();
    const double scale = m_view->DeviceScale();
    return QRect(qRound(m_lastPagePos.x() * scale), qRound(top * scale), 1, qRound(16 * scale));
}

void PageInput::focusIn()
{
    m_session->send(QStringLiteral("Emulation.setFocusEmulationEnabled"),
                    {{QStringLiteral("enabled"), true}});
}

void PageInput::focusOut(Qt::FocusReason reason)
{
    // A pop-up of the page takes the focus while it is open; anything else closes the suggestions.
    if (reason != Qt::PopupFocusReason && m_popup->showsSuggestions())
        m_popup->close();
    m_session->send(QStringLiteral("Emulation.setFocusEmulationEnabled"),
                    {{QStringLiteral("enabled"), false}});
}

} // namespace rv
