#include "engine/chromium/screencast.h"

#include "core/jpegfile.h"
#include "core/sizeentry.h"
#include "engine/captureview.h"
#include "engine/chromium/pagesession.h"
#include "engine/firstof.h"
#include "engine/pagescripts.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <limits>

namespace rv {

namespace {

// Frames of the screencast come as JPEG of this quality.
constexpr int kFrameQuality = 90;
// Screencast frames come scaled down to fit in this square.
constexpr int kMaxFrameSide = 4096;
// Frames that stop for this long mean the page has come to rest.
constexpr int kFramesRestMs = 300;
// A snapshot run has ended when no picture for a file has been asked for this long (writing a
// file between two sizes can take a few hundred milliseconds on a busy machine).
constexpr int kFramesBackMs = 1000;

} // namespace

Screencast::Screencast(CaptureView *view, PageSession *session)
    : QObject(view), m_view(view), m_session(session)
{
    m_session->on(QStringLiteral("Page.screencastFrame"),
                  [this](const QJsonObject &params) { onFrame(params); });
    m_uncoveredTimer.setSingleShot(true);
    m_uncoveredTimer.setInterval(200);
    connect(&m_uncoveredTimer, &QTimer::timeout, this, &Screencast::fetchUncovered);
    // Pictures for files come one after another in a snapshot run; frames come back once they stop.
    m_framesBackTimer.setSingleShot(true);
    m_framesBackTimer.setInterval(kFramesBackMs);
    connect(&m_framesBackTimer, &QTimer::timeout, this, [this] {
        m_framesPaused = false;
        updateScreencast();
    });
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kFramesRestMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &Screencast::refreshFrame);
}

void Screencast::pageCreated()
{
    m_screencasting = false;
    m_lastCast = 0;
    m_refreshAfterCast = -1;
    m_pageScroll = QPoint();
    m_frameFloor = 0;
    ++m_layoutSerial;
}

void Screencast::pageLost()
{
    m_screencasting = false;
    m_frame = QImage();
    m_scrollInFlight = false;
}

void Screencast::loadStarted()
{
    m_uncovered = QImage();
}

void Screencast::loadFinished()
{
    if (m_view->WholePage())
        m_uncoveredTimer.start();
}

void Screencast::paint(QPainter &painter) const
{
    if (!m_uncovered.isNull() && m_view->WholePage())
        painter.drawImage(m_uncoveredRect.topLeft(), m_uncovered);
    // Never scaled: a frame of another size than the control's stays as it is until the right
    // one comes.
    if (!m_frame.isNull())
        painter.drawImage(m_frameRect.topLeft(), m_frame);
}

void Screencast::viewShown()
{
    if (m_view->parentWidget() != m_watchedParent) {
        if (m_watchedParent)
            m_watchedParent->removeEventFilter(this);
        m_watchedParent = m_view->parentWidget();
        if (m_watchedParent)
            m_watchedParent->installEventFilter(this);
    }
    if (m_view->window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = m_view->window();
        if (m_watchedWindow != m_view)
            m_watchedWindow->installEventFilter(this);
    }
    updateScreencast();
    syncScroll();
}

void Screencast::viewMoved()
{
    syncScroll(); // a scroll area moves its content when scrolled
    if (!exactFrames() && m_screencasting)
        fetchLive(m_pageScroll);
}

bool Screencast::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] {
            syncScroll();
            if (!exactFrames() && m_screencasting)
                fetchLive(m_pageScroll);
        });
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        QTimer::singleShot(0, this, [this] { updateScreencast(); });
    return QObject::eventFilter(watched, event);
}

void Screencast::beginCapture(std::function<void()> start)
{
    // No picture of the part in view is taken meanwhile: the page hears of it as of a resize.
    ++m_capturing;
    m_framesBackTimer.stop();
    m_framesPaused = true;
    updateScreencast();
    // That picture first: two pictures of parts of the page at once would disturb each other.
    if (pictureOfPartInFlight()) {
        m_afterPicture.push_back(std::move(start));
        return;
    }
    start();
}

void Screencast::endCapture()
{
    if (--m_capturing == 0)
        m_framesBackTimer.start();
}

QSize Screencast::toDevice(QSize css) const
{
    return QSize(int(devicePixels(css.width(), m_view->DeviceScale())),
                 int(devicePixels(css.height(), m_view->DeviceScale())));
}

void Screencast::pushViewport()
{
    const bool changed =
        m_session->viewport() != m_view->screenSize() || m_session->deviceScale() != m_view->DeviceScale();
    if (!m_view->WholePage() || changed)
        m_uncovered = QImage();
    // Frames nobody sees need no proof of layout; the screencast's start asks for one.
    if (changed && m_session->hasPage() && m_screencasting)
        awaitLayout();
    // A picture of a part of the page puts the page's old size back when it is done: a new one
    // has to wait for it.
    if (pictureOfPartInFlight()) {
        m_pushAfterPicture = true;
        return;
    }
    m_session->setViewport(m_view->screenSize(), m_view->WholePage(), m_view->DeviceScale());
    if (!m_view->WholePage())
        m_wantedScroll = -1;
    updateScreencast();
    syncScroll();
}

void Screencast::updateScreencast()
{
    const QSize screen = m_view->screenSize();
    // Frames nobody sees cost the browser a picture each; during a picture for a file they would
    // take the drawing and encoding the picture waits for.
    const bool want = m_view->isVisible() && !m_view->window()->isMinimized() && m_session->hasPage() &&
                      !screen.isEmpty() && !m_framesPaused;
    if (!want) {
        if (m_screencasting && m_session->hasPage())
            m_session->send(QStringLiteral("Page.stopScreencast"));
        m_screencasting = false;
        m_refreshTimer.stop();
        return;
    }
    // Frames follow the page's size by themselves: a change of size needs no new screencast.
    if (!m_screencasting) {
        awaitLayout();
        startScreencast();
    }
}

bool Screencast::exactFrames() const
{
    // Frames come in CSS pixels, scaled down to the screencast's largest size: the control's own
    // pixels only at a pixel ratio of 1 and up to that size.
    const QSize device = toDevice(m_view->screenSize());
    return m_view->DeviceScale() == 1.0 && device.width() <= kMaxFrameSide &&
           device.height() <= kMaxFrameSide;
}

void Screencast::startScreencast()
{
    if (m_screencasting)
        m_session->send(QStringLiteral("Page.stopScreencast"));
    QPointer<Screencast> self(this);
    const quint64 serial = ++m_castSerial;
    m_session->send(QStringLiteral("Page.startScreencast"),
                    {{QStringLiteral("format"), QStringLiteral("jpeg")},
                     {QStringLiteral("quality"), kFrameQuality},
                     {QStringLiteral("maxWidth"), kMaxFrameSide},
                     {QStringLiteral("maxHeight"), kMaxFrameSide},
                     {QStringLiteral("everyNthFrame"), 1}},
                    [self, serial](const Answer &answer) {
                        // Refused while the page changes its document's process ("not attached to
                        // an active page"): asked again a moment later, or no frame would ever come.
                        if (answer.ok() || !self || serial != self->m_castSerial ||
                            answer.error->kind != ProtocolError::Kind::Protocol)
                            return;
                        self->m_screencasting = false;
                        QTimer::singleShot(kFramesRestMs, self, [self] {
                            if (self)
                                self->updateScreencast();
                        });
                    });
    m_screencasting = true;
}

void Screencast::refreshFrame()
{
    if (!m_screencasting || !m_session->hasPage())
        return;
    // A picture of the whole page resizes the page's view for a moment: not meanwhile.
    if (m_capturing > 0 || pictureOfPartInFlight()) {
        m_refreshTimer.start();
        return;
    }
    // The screencast started again sends the page as it is now.
    m_refreshAfterCast = m_lastCast;
    startScreencast();
}

void Screencast::onFrame(const QJsonObject &params)
{
    // Acknowledged at once: the browser sends the next frame only then.
    const int cast = params.value(QStringLiteral("sessionId")).toInt();
    m_session->send(QStringLiteral("Page.screencastFrameAck"), {{QStringLiteral("sessionId"), cast}});
    // While frames wait for their acknowledgement the browser drops new ones, and a page that has
    // come to rest sends none after them: when the frames stop, the page's last state is asked
    // for once more (unless this frame is that answer).
    m_lastCast = cast;
    if (m_refreshAfterCast >= 0 && cast > m_refreshAfterCast)
        m_refreshAfterCast = -1;
    else
        m_refreshTimer.start();
    const QJsonObject meta = params.value(QStringLiteral("metadata")).toObject();
    // Frames drawn before the page took its new size show the old layout, often scaled to the
    // new one: none is shown before the page reports the size it has now.
    if (meta.value(QStringLiteral("timestamp")).toDouble() * 1000 < m_frameFloor) {
        ++m_framesDropped;
        return;
    }
    const QPoint scroll(qRound(meta.value(QStringLiteral("scrollOffsetX")).toDouble()),
                        qRound(meta.value(QStringLiteral("scrollOffsetY")).toDouble()));
    // Frames come in CSS pixels, or scaled down for a huge view: the part in view is then
    // photographed at the control's own pixels instead.
    if (!exactFrames()) {
        ++m_framesDropped;
        // Taking a picture makes the page draw frames of its own; only a frame that differs from
        // the one photographed last is a change (one missed meanwhile comes with the frame asked
        // for when the frames stop).
        const QString data = params.value(QStringLiteral("data")).toString();
        if (m_liveInFlight || data == m_lastChange)
            return;
        m_lastChange = data;
        fetchLive(scroll);
        return;
    }
    JpegImage jpeg;
    if (!jpeg.loadFromData(
            QByteArray::fromBase64(params.value(QStringLiteral("data")).toString().toLatin1())))
        return;
    const QImage frame = jpeg.image();
    // The frame's own record of the page's size must be the size now too: a frame of the old
    // layout that left the browser late may have the new size in pixels.
    const QSize drawnFor(qRound(meta.value(QStringLiteral("deviceWidth")).toDouble()),
                         qRound(meta.value(QStringLiteral("deviceHeight")).toDouble()));
    if (frame.size() != toDevice(m_view->screenSize()) || drawnFor != m_view->screenSize()) {
        ++m_framesDropped;
        return;
    }
    showFrame(frame,
              QPoint(0, m_view->WholePage() ? int(devicePixels(scroll.y(), m_view->DeviceScale())) : 0),
              scroll);
}

void Screencast::showFrame(const QImage &frame, QPoint at, QPoint scroll)
{
    m_pageScroll = scroll;
    m_frame = frame;
    m_frameRect = QRect(at, frame.size());
    ++m_framesShown;
    m_view->update();
    emit frameShown();
}

void Screencast::fetchLive(QPoint scroll)
{
    if (m_capturing > 0 || pictureOfPartInFlight()) {
        m_liveAgain = true;
        return;
    }
    // The part of the page's screen in view, in the control's pixels.
    const double scale = m_view->DeviceScale();
    const QRect screen(QPoint(0, m_view->WholePage() ? int(devicePixels(scroll.y(), scale)) : 0),
                       toDevice(m_view->screenSize()));
    const QRect shown = m_view->visibleRegion().boundingRect().intersected(screen);
    if (shown.isEmpty())
        return;
    m_liveInFlight = true;
    m_liveAgain = false;
    const bool whole = qint64(screen.width()) * screen.height() <= qint64(kMaxFrameSide) * kMaxFrameSide;
    const QPoint at = whole ? screen.topLeft() : shown.topLeft();
    const double left = shown.x() / scale + (m_view->WholePage() ? 0 : scroll.x());
    const double top = shown.y() / scale + (m_view->WholePage() ? 0 : scroll.y());
    QPointer<Screencast> self(this);
    const quint64 serial = m_layoutSerial;
    auto answered = firstOf<std::optional<Answer>>(
        this, BrowserView::kEngineWaitMs + BrowserView::CaptureExtraWaitMs(shown.size()), std::nullopt,
        [self, at, scroll, serial](std::optional<Answer> answer) {
            if (!self)
                return;
            self->m_liveInFlight = false;
            self->pictureOfPartDone();
            JpegImage jpeg;
            if (answer && answer->ok() && serial == self->m_layoutSerial &&
                jpeg.loadFromData(QByteArray::fromBase64(
                    answer->result.value(QStringLiteral("data")).toString().toLatin1())))
                self->showFrame(jpeg.image(), at, scroll);
            if (self->m_liveAgain && !self->exactFrames())
                self->fetchLive(self->m_pageScroll);
        });
    QJsonObject params{{QStringLiteral("format"), QStringLiteral("jpeg")},
                       {QStringLiteral("quality"), kFrameQuality}};
    // The page's view as it is, unless it is too large to take at once: a part is taken by
    // resizing the view for a moment, which the page draws (and the screencast sends) as a change.
    if (!whole)
        params.insert(QStringLiteral("clip"), QJsonObject{{QStringLiteral("x"), left},
                                                          {QStringLiteral("y"), top},
                                                          {QStringLiteral("width"), shown.width() / scale},
                                                          {QStringLiteral("height"), shown.height() / scale},
                                                          {QStringLiteral("scale"), 1}});
    m_session->send(QStringLiteral("Page.captureScreenshot"), params,
                    [answered](const Answer &answer) { answered(answer); });
}

void Screencast::pictureOfPartDone()
{
    if (std::exchange(m_pushAfterPicture, false))
        pushViewport();
    for (auto &next : std::exchange(m_afterPicture, {}))
        next();
}

void Screencast::awaitLayout()
{
    // Until the page answers, no frame is shown; one that does not answer in time lets the
    // frames through as they come.
    m_frameFloor = std::numeric_limits<double>::infinity();
    m_lastChange.clear();
    const quint64 serial = ++m_layoutSerial;
    QPointer<Screencast> self(this);
    auto answer = firstOf<double>(this, BrowserView::kEngineWaitMs, 0.0, [self, serial](double at) {
        if (!self || serial != self->m_layoutSerial)
            return;
        self->m_frameFloor = at;
        // The page at rest sends no more frames: it is asked for its picture once. (Not by
        // start(0): that would leave the timer's interval at 0, and every frame after it would
        // start the screencast again.)
        self->m_refreshTimer.stop();
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->refreshFrame();
        });
    });
    m_session->runScript(
        QStringLiteral("laidout"),
        screenScriptArgs(m_view->screenSize(), m_view->DeviceScale(), BrowserView::kEngineWaitMs),
        [answer](const QJsonObject &r, bool ok) {
            answer(ok && r.value(QStringLiteral("laidOut")).toBool()
                       ? r.value(QStringLiteral("at")).toDouble()
                       : 0.0);
        });
}

void Screencast::syncScroll()
{
    // Showing the whole page, the page stays laid out for its screen: the page scrolls so that its
    // screen covers the part of the control in view.
    if (!m_view->WholePage() || !m_session->hasPage() || !m_view->isVisible())
        return;
    const QRect shown = m_view->visibleRegion().boundingRect();
    if (shown.isEmpty())
        return;
    // More in view than the screen covers (a small screen): the rest comes as a picture.
    if (shown.height() > toDevice(QSize(0, m_view->ScreenHeight())).height())
        m_uncoveredTimer.start();
    const int want = int(shown.top() / m_view->DeviceScale());
    if (want == m_wantedScroll)
        return;
    m_wantedScroll = want;
    if (m_scrollInFlight)
        return;
    m_scrollInFlight = true;
    QPointer<Screencast> self(this);
    m_session->runScript(QStringLiteral("scrollto"), {{QStringLiteral("top"), want}},
                         [self, want](const QJsonObject &, bool) {
                             if (!self)
                                 return;
                             self->m_scrollInFlight = false;
                             if (self->m_wantedScroll != want) {
                                 const int again = self->m_wantedScroll;
                                 self->m_wantedScroll = -1;
                                 if (again >= 0)
                                     self->syncScroll();
                             }
                         });
}

void Screencast::fetchUncovered()
{
    const QRect shown = m_view->visibleRegion().boundingRect();
    if (!m_view->WholePage() || !m_session->hasPage() ||
        shown.height() <= toDevice(QSize(0, m_view->ScreenHeight())).height())
        return;
    if (m_uncoveredInFlight || m_capturing > 0) {
        m_uncoveredTimer.start();
        return;
    }
    m_uncoveredInFlight = true;
    // Taken beyond the page's viewport, as a whole-page picture is; only when the part in view
    // changed, since the page hears of it as of a resize.
    QPointer<Screencast> self(this);
    const quint64 generation = m_session->loadGeneration();
    // A picture the browser never gives (one asked for while a dialog held the page, which then
    // went) does not hold the view's next pictures up for good.
    auto answered = firstOf<std::optional<Answer>>(
        this, BrowserView::kEngineWaitMs + BrowserView::CaptureExtraWaitMs(shown.size()), std::nullopt,
        [self, shown, generation](std::optional<Answer> answer) {
            if (!self)
                return;
            self->m_uncoveredInFlight = false;
            self->pictureOfPartDone();
            JpegImage jpeg;
            if (!answer || !answer->ok() || generation != self->m_session->loadGeneration() ||
                !self->m_view->WholePage() ||
                !jpeg.loadFromData(QByteArray::fromBase64(
                    answer->result.value(QStringLiteral("data")).toString().toLatin1())))
                return;
            self->m_uncovered = jpeg.image();
            self->m_uncoveredRect = shown;
            self->m_view->update(shown);
        });
    m_session->send(QStringLiteral("Page.captureScreenshot"),
                    {{QStringLiteral("format"), QStringLiteral("jpeg")},
                     {QStringLiteral("quality"), kFrameQuality},
                     {QStringLiteral("captureBeyondViewport"), true},
                     // In CSS pixels; the picture comes in device pixels.
                     {QStringLiteral("clip"),
                      QJsonObject{{QStringLiteral("x"), shown.x() / m_view->DeviceScale()},
                                  {QStringLiteral("y"), shown.y() / m_view->DeviceScale()},
                                  {QStringLiteral("width"), shown.width() / m_view->DeviceScale()},
                                  {QStringLiteral("height"), shown.height() / m_view->DeviceScale()},
                                  {QStringLiteral("scale"), 1}}}},
                    [answered](const Answer &answer) { answered(answer); });
}

} // namespace rv
