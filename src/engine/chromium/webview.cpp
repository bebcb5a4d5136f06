#include "engine/chromium/webview.h"

#include "core/jpegfile.h"
#include "core/sizeentry.h"
#include "engine/chromium/chromiumprocess.h"
#include "engine/chromium/keymap.h"
#include "engine/chromium/pagepopup.h"
#include "engine/chromium/pagesession.h"
#include "engine/enginetexts.h"
#include "engine/firstof.h"
#include "engine/pagescripts.h"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <limits>
#include <memory>

namespace {

// Frames of the screencast come as JPEG of this quality.
constexpr int kFrameQuality = 90;
// Screencast frames come scaled down to fit in this square.
constexpr int kMaxFrameSide = 4096;
// A hit test (cursor and hovered link) that has not answered in this time is given up.
constexpr int kHitTestWaitMs = 2000;
// Frames that stop for this long mean the page has come to rest.
constexpr int kFramesRestMs = 300;
// A snapshot run has ended when no picture for a file has been asked for this long (writing a
// file between two sizes can take a few hundred milliseconds on a busy machine).
constexpr int kFramesBackMs = 1000;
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

WebView::WebView(rv::ChromiumProcess *browser, const QString &userAgent, QWidget *parent)
    : rv::CaptureView(parent), m_session(new rv::PageSession(browser, this)), m_popup(new rv::PagePopup(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_session->setUserAgent(userAgent);
    m_session->setViewport(QSize(1024, 768), false, 1.0);
    SetWidth(1024);
    SetHeight(768);

    connect(m_session, &rv::PageSession::loadProgress, this, &BrowserView::ProgressChange);
    connect(m_session, &rv::PageSession::loadFinished, this, [this] {
        if (WholePage())
            m_uncoveredTimer.start();
        emit NavigateComplete2();
        emit DocumentComplete();
    });
    connect(m_session, &rv::PageSession::pageCreated, this, [this] {
        m_screencasting = false;
        m_lastCast = 0;
        m_refreshAfterCast = -1;
        m_pageScroll = QPoint();
        m_frameFloor = 0;
        ++m_layoutSerial;
        m_dragData.reset();
        m_session->send(QStringLiteral("Input.setInterceptDrags"), {{QStringLiteral("enabled"), true}});
        pushViewport();
    });
    connect(m_session, &rv::PageSession::pageLost, this, [this](const QString &reason) {
        m_screencasting = false;
        m_frame = QImage();
        m_hitInFlight = false;
        m_scrollInFlight = false;
        m_popup->close();
        update();
        emit StatusTextChange(reason);
    });
    connect(m_session, &rv::PageSession::dialogOpening, this, &BrowserView::PageDialogOpening);
    connect(m_session, &rv::PageSession::fileChooserOpened, this, [this](int node, bool multiple) {
        m_fileChooserNode = node;
        emit FileChooserOpened(multiple);
    });
    m_session->runOnEveryDocument(QStringLiteral("popupwatch"));
    connect(m_popup, &rv::PagePopup::chosen, this, [this](const QJsonObject &answer) {
        QJsonObject args = answer;
        args.insert(QStringLiteral("answer"), true);
        m_session->runScript(QStringLiteral("popup"), args, [](const QJsonObject &, bool) {});
    });
    m_session->on(QStringLiteral("Page.screencastFrame"),
                  [this](const QJsonObject &params) { onFrame(params); });
    // A drag the page starts has no system drag to join in a headless browser: the browser hands
    // it over, and the view goes on with it as drag events.
    m_session->on(QStringLiteral("Input.dragIntercepted"), [this](const QJsonObject &params) {
        m_dragData = params.value(QStringLiteral("data")).toObject();
        const int modifiers = rv::modifierBits(QApplication::keyboardModifiers());
        m_session->send(QStringLiteral("Input.dispatchDragEvent"),
                        dragEvent(QStringLiteral("dragEnter"), m_lastPagePos, modifiers));
        // Released before the browser said so: dropped where the button went up.
        if (!(m_sentButtons & 1)) {
            m_session->send(QStringLiteral("Input.dispatchDragEvent"),
                            dragEvent(QStringLiteral("drop"), m_lastPagePos, modifiers));
            m_dragData.reset();
        }
    });
    connect(m_session, &rv::PageSession::downloadRequested, this,
            [this](const QString &guid, const QString &suggestedName) {
                // The question is modal: one asked meanwhile is answered first.
                m_downloadGuids.push_back(guid);
                emit DownloadRequested(suggestedName);
            });
    connect(m_session, &rv::PageSession::downloadRefused, this,
            [this](const QString &name) { emit StatusTextChange(rv::texts::downloadRefused(name)); });
    connect(m_session, &rv::PageSession::downloadFinished, this,
            [this](const QString &path, const QString &error) {
                emit StatusTextChange(
                    error.isEmpty() ? rv::texts::downloadSaved(QDir::toNativeSeparators(path))
                                    : rv::texts::downloadNotSaved(QDir::toNativeSeparators(path), error));
            });
    connect(m_session, &rv::PageSession::loadStarted, this, [this] {
        m_uncovered = QImage();
        m_popup->close();
    });
    m_uncoveredTimer.setSingleShot(true);
    m_uncoveredTimer.setInterval(200);
    connect(&m_uncoveredTimer, &QTimer::timeout, this, &WebView::fetchUncovered);
    // Pictures for files come one after another in a snapshot run; frames come back once they stop.
    m_framesBackTimer.setSingleShot(true);
    m_framesBackTimer.setInterval(kFramesBackMs);
    connect(&m_framesBackTimer, &QTimer::timeout, this, [this] {
        m_framesPaused = false;
        updateScreencast();
    });
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kFramesRestMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &WebView::refreshFrame);
}

WebView::~WebView() = default;

bool WebView::Navigate(const QString &address, QString *error)
{
    const QString url = AddressToLoad(address, error);
    return !url.isEmpty() && m_session->navigate(url, error);
}

void WebView::Stop()
{
    m_session->stop();
}

bool WebView::DocumentLoaded() const
{
    return m_session->documentLoaded();
}

quint64 WebView::LoadGeneration() const
{
    return m_session->loadGeneration();
}

QString WebView::LoadError() const
{
    return m_session->loadError();
}

bool WebView::PageAnswers() const
{
    return m_session->answers();
}

QSize WebView::toDevice(QSize css) const
{
    return QSize(int(rv::devicePixels(css.width(), DeviceScale())),
                 int(rv::devicePixels(css.height(), DeviceScale())));
}

void WebView::ScreenChanged()
{
    m_popup->close(); // the field has moved
    pushViewport();
    update();
    rv::CaptureView::ScreenChanged();
}

void WebView::pushViewport()
{
    const bool changed = m_session->viewport() != screenSize() || m_session->deviceScale() != DeviceScale();
    if (!WholePage() || changed)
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
    m_session->setViewport(screenSize(), WholePage(), DeviceScale());
    if (!WholePage())
        m_wantedScroll = -1;
    updateScreencast();
    syncScroll();
}

void WebView::updateScreencast()
{
    const QSize screen = screenSize();
    // Frames nobody sees cost the browser a picture each; during a picture for a file they would
    // take the drawing and encoding the picture waits for.
    const bool want = isVisible() && !window()->isMinimized() && m_session->hasPage() && !screen.isEmpty() &&
                      !m_framesPaused;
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

bool WebView::exactFrames() const
{
    // Frames come in CSS pixels, scaled down to the screencast's largest size: the control's own
    // pixels only at a pixel ratio of 1 and up to that size.
    const QSize device = toDevice(screenSize());
    return DeviceScale() == 1.0 && device.width() <= kMaxFrameSide && device.height() <= kMaxFrameSide;
}

void WebView::startScreencast()
{
    if (m_screencasting)
        m_session->send(QStringLiteral("Page.stopScreencast"));
    QPointer<WebView> self(this);
    const quint64 serial = ++m_castSerial;
    m_session->send(QStringLiteral("Page.startScreencast"),
                    {{QStringLiteral("format"), QStringLiteral("jpeg")},
                     {QStringLiteral("quality"), kFrameQuality},
                     {QStringLiteral("maxWidth"), kMaxFrameSide},
                     {QStringLiteral("maxHeight"), kMaxFrameSide},
                     {QStringLiteral("everyNthFrame"), 1}},
                    [self, serial](const rv::Answer &answer) {
                        // Refused while the page changes its document's process ("not attached to
                        // an active page"): asked again a moment later, or no frame would ever come.
                        if (answer.ok() || !self || serial != self->m_castSerial ||
                            answer.error->kind != rv::ProtocolError::Kind::Protocol)
                            return;
                        self->m_screencasting = false;
                        QTimer::singleShot(kFramesRestMs, self, [self] {
                            if (self)
                                self->updateScreencast();
                        });
                    });
    m_screencasting = true;
}

void WebView::refreshFrame()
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

void WebView::onFrame(const QJsonObject &params)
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
    rv::JpegImage jpeg;
    if (!jpeg.loadFromData(
            QByteArray::fromBase64(params.value(QStringLiteral("data")).toString().toLatin1())))
        return;
    const QImage frame = jpeg.image();
    // The frame's own record of the page's size must be the size now too: a frame of the old
    // layout that left the browser late may have the new size in pixels.
    const QSize drawnFor(qRound(meta.value(QStringLiteral("deviceWidth")).toDouble()),
                         qRound(meta.value(QStringLiteral("deviceHeight")).toDouble()));
    if (frame.size() != toDevice(screenSize()) || drawnFor != screenSize()) {
        ++m_framesDropped;
        return;
    }
    showFrame(frame, QPoint(0, WholePage() ? int(rv::devicePixels(scroll.y(), DeviceScale())) : 0), scroll);
}

void WebView::showFrame(const QImage &frame, QPoint at, QPoint scroll)
{
    m_pageScroll = scroll;
    m_frame = frame;
    m_frameRect = QRect(at, frame.size());
    ++m_framesShown;
    update();
    emit frameShown();
}

void WebView::fetchLive(QPoint scroll)
{
    if (m_capturing > 0 || pictureOfPartInFlight()) {
        m_liveAgain = true;
        return;
    }
    // The part of the page's screen in view, in the control's pixels.
    const double scale = DeviceScale();
    const QRect screen(QPoint(0, WholePage() ? int(rv::devicePixels(scroll.y(), scale)) : 0),
                       toDevice(screenSize()));
    const QRect shown = visibleRegion().boundingRect().intersected(screen);
    if (shown.isEmpty())
        return;
    m_liveInFlight = true;
    m_liveAgain = false;
    const bool whole = qint64(screen.width()) * screen.height() <= qint64(kMaxFrameSide) * kMaxFrameSide;
    const QPoint at = whole ? screen.topLeft() : shown.topLeft();
    const double left = shown.x() / scale + (WholePage() ? 0 : scroll.x());
    const double top = shown.y() / scale + (WholePage() ? 0 : scroll.y());
    QPointer<WebView> self(this);
    const quint64 serial = m_layoutSerial;
    auto answered = rv::firstOf<std::optional<rv::Answer>>(
        this, kEngineWaitMs + CaptureExtraWaitMs(shown.size()), std::nullopt,
        [self, at, scroll, serial](std::optional<rv::Answer> answer) {
            if (!self)
                return;
            self->m_liveInFlight = false;
            self->pictureOfPartDone();
            rv::JpegImage jpeg;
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
                    [answered](const rv::Answer &answer) { answered(answer); });
}

void WebView::pictureOfPartDone()
{
    if (std::exchange(m_pushAfterPicture, false))
        pushViewport();
    for (auto &next : std::exchange(m_afterPicture, {}))
        next();
}

void WebView::awaitLayout()
{
    // Until the page answers, no frame is shown; one that does not answer in time lets the
    // frames through as they come.
    m_frameFloor = std::numeric_limits<double>::infinity();
    m_lastChange.clear();
    const quint64 serial = ++m_layoutSerial;
    QPointer<WebView> self(this);
    auto answer = rv::firstOf<double>(this, kEngineWaitMs, 0.0, [self, serial](double at) {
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
    m_session->runScript(QStringLiteral("laidout"),
                         rv::screenScriptArgs(screenSize(), DeviceScale(), kEngineWaitMs),
                         [answer](const QJsonObject &r, bool ok) {
                             answer(ok && r.value(QStringLiteral("laidOut")).toBool()
                                        ? r.value(QStringLiteral("at")).toDouble()
                                        : 0.0);
                         });
}

void WebView::syncScroll()
{
    // Showing the whole page, the page stays laid out for its screen: the page scrolls so that its
    // screen covers the part of the control in view.
    if (!WholePage() || !m_session->hasPage() || !isVisible())
        return;
    const QRect shown = visibleRegion().boundingRect();
    if (shown.isEmpty())
        return;
    // More in view than the screen covers (a small screen): the rest comes as a picture.
    if (shown.height() > toDevice(QSize(0, ScreenHeight())).height())
        m_uncoveredTimer.start();
    const int want = int(shown.top() / DeviceScale());
    if (want == m_wantedScroll)
        return;
    m_wantedScroll = want;
    if (m_scrollInFlight)
        return;
    m_scrollInFlight = true;
    QPointer<WebView> self(this);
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

void WebView::fetchUncovered()
{
    const QRect shown = visibleRegion().boundingRect();
    if (!WholePage() || !m_session->hasPage() ||
        shown.height() <= toDevice(QSize(0, ScreenHeight())).height())
        return;
    if (m_uncoveredInFlight || m_capturing > 0) {
        m_uncoveredTimer.start();
        return;
    }
    m_uncoveredInFlight = true;
    // Taken beyond the page's viewport, as a whole-page picture is; only when the part in view
    // changed, since the page hears of it as of a resize.
    QPointer<WebView> self(this);
    const quint64 generation = m_session->loadGeneration();
    // A picture the browser never gives (one asked for while a dialog held the page, which then
    // went) does not hold the view's next pictures up for good.
    auto answered = rv::firstOf<std::optional<rv::Answer>>(
        this, kEngineWaitMs + CaptureExtraWaitMs(shown.size()), std::nullopt,
        [self, shown, generation](std::optional<rv::Answer> answer) {
            if (!self)
                return;
            self->m_uncoveredInFlight = false;
            self->pictureOfPartDone();
            rv::JpegImage jpeg;
            if (!answer || !answer->ok() || generation != self->m_session->loadGeneration() ||
                !self->WholePage() ||
                !jpeg.loadFromData(QByteArray::fromBase64(
                    answer->result.value(QStringLiteral("data")).toString().toLatin1())))
                return;
            self->m_uncovered = jpeg.image();
            self->m_uncoveredRect = shown;
            self->update(shown);
        });
    m_session->send(
        QStringLiteral("Page.captureScreenshot"),
        {{QStringLiteral("format"), QStringLiteral("jpeg")},
         {QStringLiteral("quality"), kFrameQuality},
         {QStringLiteral("captureBeyondViewport"), true},
         // In CSS pixels; the picture comes in device pixels.
         {QStringLiteral("clip"), QJsonObject{{QStringLiteral("x"), shown.x() / DeviceScale()},
                                              {QStringLiteral("y"), shown.y() / DeviceScale()},
                                              {QStringLiteral("width"), shown.width() / DeviceScale()},
                                              {QStringLiteral("height"), shown.height() / DeviceScale()},
                                              {QStringLiteral("scale"), 1}}}},
        [answered](const rv::Answer &answer) { answered(answer); });
}

// ---------------------------------------------------------------- capture

void WebView::runScript(const QString &name, const QJsonObject &args, ScriptDone done)
{
    m_session->runScript(name, args, std::move(done));
}

bool WebView::canCapture() const
{
    return m_session->hasPage();
}

void WebView::beginCapture(std::function<void()> start)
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

void WebView::endCapture()
{
    if (--m_capturing == 0)
        m_framesBackTimer.start();
}

void WebView::takePicture(bool whole, const rv::CaptureOptions &options,
                          std::function<void(PagePicture)> done)
{
    QJsonObject params{
        {QStringLiteral("format"), m_encodeInBrowser ? QStringLiteral("jpeg") : QStringLiteral("png")}};
    if (m_encodeInBrowser)
        params.insert(QStringLiteral("quality"), options.quality);
    else
        params.insert(QStringLiteral("optimizeForSpeed"), true);
    if (whole) {
        // The whole page at once, laid out for its screen, as the browser's own full-page picture
        // is taken (CSS pixels; the picture comes in device pixels).
        params.insert(QStringLiteral("clip"), QJsonObject{{QStringLiteral("x"), 0},
                                                          {QStringLiteral("y"), 0},
                                                          {QStringLiteral("width"), Width()},
                                                          {QStringLiteral("height"), Height()},
                                                          {QStringLiteral("scale"), 1}});
        params.insert(QStringLiteral("captureBeyondViewport"), Height() > screenSize().height());
    }
    const bool inBrowser = m_encodeInBrowser;
    m_session->send(QStringLiteral("Page.captureScreenshot"), params,
                    [done = std::move(done), inBrowser](const rv::Answer &shot) {
                        PagePicture picture;
                        if (shot.ok()) {
                            const QByteArray data = QByteArray::fromBase64(
                                shot.result.value(QStringLiteral("data")).toString().toLatin1());
                            if (inBrowser)
                                picture.jpeg = data;
                            else
                                picture.image = QImage::fromData(data, "PNG");
                        }
                        done(std::move(picture));
                    });
}

// ---------------------------------------------------------------- what the page asks

void WebView::SetAnswerByItself(bool answer)
{
    BrowserView::SetAnswerByItself(answer);
    m_session->setAnswerByItself(answer);
}

void WebView::AnswerDialog(bool accept, const QString &text)
{
    m_session->answerDialog(accept, text);
}

void WebView::SaveDownload(const QString &path)
{
    if (!m_downloadGuids.isEmpty())
        m_session->saveDownload(m_downloadGuids.takeLast(), path);
}

void WebView::ChooseFiles(const QStringList &files)
{
    // Cancelled: the field keeps what it had, as in a browser.
    if (!files.isEmpty() && m_fileChooserNode)
        m_session->setFiles(m_fileChooserNode, files);
    m_fileChooserNode = 0;
}

// ---------------------------------------------------------------- drawing

void WebView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    if (!m_uncovered.isNull() && WholePage())
        painter.drawImage(m_uncoveredRect.topLeft(), m_uncovered);
    // Never scaled: a frame of another size than the control's stays as it is until the right
    // one comes.
    if (!m_frame.isNull())
        painter.drawImage(m_frameRect.topLeft(), m_frame);
}

void WebView::showEvent(QShowEvent *event)
{
    BrowserView::showEvent(event);
    if (parentWidget() != m_watchedParent) {
        if (m_watchedParent)
            m_watchedParent->removeEventFilter(this);
        m_watchedParent = parentWidget();
        if (m_watchedParent)
            m_watchedParent->installEventFilter(this);
    }
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    updateScreencast();
    syncScroll();
}

void WebView::hideEvent(QHideEvent *event)
{
    BrowserView::hideEvent(event);
    m_popup->close();
    updateScreencast();
}

void WebView::moveEvent(QMoveEvent *event)
{
    BrowserView::moveEvent(event);
    syncScroll(); // a scroll area moves its content when scrolled
    if (!exactFrames() && m_screencasting)
        fetchLive(m_pageScroll);
}

void WebView::resizeEvent(QResizeEvent *event)
{
    BrowserView::resizeEvent(event);
    pushViewport();
}

bool WebView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] {
            syncScroll();
            if (!exactFrames() && m_screencasting)
                fetchLive(m_pageScroll);
        });
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        QTimer::singleShot(0, this, [this] { updateScreencast(); });
    return BrowserView::eventFilter(watched, event);
}

// ---------------------------------------------------------------- input

QPoint WebView::toPage(QPointF pos) const
{
    const QPoint p = (pos / DeviceScale()).toPoint();
    return WholePage() ? QPoint(p.x(), p.y() - m_pageScroll.y()) : p;
}

void WebView::sendMouse(const QString &type, QMouseEvent *event, int clickCount)
{
    const QPoint p = toPage(event->position());
    m_lastPagePos = p;
    const bool move = type == QLatin1String("mouseMoved");
    QJsonObject params{{QStringLiteral("type"), type},
                       {QStringLiteral("x"), p.x()},
                       {QStringLiteral("y"), p.y()},
                       {QStringLiteral("modifiers"), rv::modifierBits(event->modifiers())},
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

void WebView::dispatchMouse(const QJsonObject &params)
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
        QPointer<WebView> self(this);
        m_session->send(method, sent, [self](const rv::Answer &answer) {
            if (self && answer.ok())
                self->checkPopup();
        });
        return;
    }
    m_moveInFlight = true;
    // A page that holds a move (a dialog, a busy script) does not hold the input after it for good.
    QPointer<WebView> self(this);
    auto answered = rv::firstOf<bool>(this, kMoveWaitMs, false, [self](bool) {
        if (!self)
            return;
        self->m_moveInFlight = false;
        self->flushMouse();
    });
    m_session->send(method, sent, [answered](const rv::Answer &) { answered(true); });
}

void WebView::flushMouse()
{
    while (!m_moveInFlight && !m_mouseQueue.empty()) {
        const QJsonObject next = m_mouseQueue.front();
        m_mouseQueue.erase(m_mouseQueue.begin());
        dispatchMouse(next);
    }
    if (!m_moveInFlight && !m_pendingMove.isEmpty())
        dispatchMouse(std::exchange(m_pendingMove, QJsonObject()));
}

QJsonObject WebView::dragEvent(const QString &type, QPoint pagePos, int modifiers) const
{
    return {{QStringLiteral("type"), type},
            {QStringLiteral("x"), pagePos.x()},
            {QStringLiteral("y"), pagePos.y()},
            {QStringLiteral("data"), m_dragData.value_or(QJsonObject())},
            {QStringLiteral("modifiers"), modifiers}};
}

void WebView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    m_clickCount = 1;
    sendMouse(QStringLiteral("mousePressed"), event, m_clickCount);
}

void WebView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_clickCount = 2;
    sendMouse(QStringLiteral("mousePressed"), event, m_clickCount);
}

void WebView::mouseReleaseEvent(QMouseEvent *event)
{
    sendMouse(QStringLiteral("mouseReleased"), event, m_clickCount);
}

void WebView::mouseMoveEvent(QMouseEvent *event)
{
    sendMouse(QStringLiteral("mouseMoved"), event, 0);
    hitTest(m_lastPagePos);
}

void WebView::leaveEvent(QEvent *event)
{
    BrowserView::leaveEvent(event);
    m_pendingHit = QPoint(-1, -1);
    if (!m_hoveredLink.isEmpty()) {
        m_hoveredLink.clear();
        emit StatusTextChange(QString());
    }
}

void WebView::hitTest(QPoint pagePos)
{
    if (m_hitInFlight) {
        m_pendingHit = pagePos;
        return;
    }
    m_hitInFlight = true;
    m_pendingHit = QPoint(-1, -1);
    QPointer<WebView> self(this);
    // A page that does not answer in time keeps the cursor it had; the next move asks again.
    auto answer = rv::firstOf<std::optional<QJsonObject>>(
        this, kHitTestWaitMs, std::nullopt, [self](std::optional<QJsonObject> hit) {
            if (!self)
                return;
            self->m_hitInFlight = false;
            if (hit && self->underMouse()) {
                self->setCursor(cursorShape(hit->value(QStringLiteral("cursor")).toString()));
                const QString link = hit->value(QStringLiteral("link")).toString();
                if (link != self->m_hoveredLink) {
                    self->m_hoveredLink = link;
                    emit self->StatusTextChange(link);
                }
            }
            if (self->m_pendingHit != QPoint(-1, -1) && self->underMouse())
                self->hitTest(self->m_pendingHit);
        });
    m_session->runScript(QStringLiteral("hittest"),
                         {{QStringLiteral("x"), pagePos.x()}, {QStringLiteral("y"), pagePos.y()}},
                         [answer](const QJsonObject &hit, bool ok) {
                             answer(ok ? std::optional<QJsonObject>(hit) : std::nullopt);
                         });
}

void WebView::wheelEvent(QWheelEvent *event)
{
    // Showing the whole page, the page does not scroll in itself: the scroll area around it does.
    if (WholePage()) {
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
                     {QStringLiteral("modifiers"), rv::modifierBits(event->modifiers())},
                     {QStringLiteral("buttons"), buttonBits(event->buttons())}});
    event->accept();
}

void WebView::sendKey(QKeyEvent *event, bool down)
{
    const rv::KeyFields f = rv::keyFields(event);
    QString type = QStringLiteral("keyUp");
    if (down)
        type = f.text.isEmpty() ? QStringLiteral("rawKeyDown") : QStringLiteral("keyDown");
    QJsonObject params{{QStringLiteral("type"), type},
                       {QStringLiteral("modifiers"), rv::modifierBits(event->modifiers())},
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
    QPointer<WebView> self(this);
    m_session->send(QStringLiteral("Input.dispatchKeyEvent"), params, [self](const rv::Answer &answer) {
        if (self && answer.ok())
            self->checkPopup();
    });
}

void WebView::checkPopup()
{
    QPointer<WebView> self(this);
    m_session->runScript(
        QStringLiteral("popup"), {{QStringLiteral("answer"), false}}, [self](const QJsonObject &r, bool ok) {
            if (!self)
                return;
            const QJsonObject request = r.value(QStringLiteral("request")).toObject();
            if (!ok || request.isEmpty())
                return;
            const QJsonObject rect = request.value(QStringLiteral("rect")).toObject();
            const double scale = self->DeviceScale();
            const double top = self->WholePage() ? self->m_pageScroll.y() : 0;
            const QRect field(qRound(rect.value(QStringLiteral("x")).toDouble() * scale),
                              qRound((rect.value(QStringLiteral("y")).toDouble() + top) * scale),
                              qRound(rect.value(QStringLiteral("width")).toDouble() * scale),
                              qRound(rect.value(QStringLiteral("height")).toDouble() * scale));
            self->m_popup->open(request, field, scale);
        });
}

void WebView::keyPressEvent(QKeyEvent *event)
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
            dragEvent(QStringLiteral("dragCancel"), m_lastPagePos, rv::modifierBits(event->modifiers())));
        m_dragData.reset();
        event->accept();
        return;
    }
    // Ctrl+N (without Shift) never reaches the page.
    const Qt::KeyboardModifiers mods = event->modifiers();
    if ((mods & Qt::ControlModifier) && !(mods & Qt::ShiftModifier) &&
        rv::keyFields(event).code == QLatin1String("KeyN")) {
        m_swallowedKey = event->key();
        event->accept();
        return;
    }
    sendKey(event, true);
    event->accept();
}

void WebView::keyReleaseEvent(QKeyEvent *event)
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

bool WebView::event(QEvent *event)
{
    // Keys with a meaning for the window (Tab, shortcuts) go to the page while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return BrowserView::event(event);
}

bool WebView::focusNextPrevChild(bool)
{
    return false; // Tab moves within the page
}

void WebView::inputMethodEvent(QInputMethodEvent *event)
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

QVariant WebView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const int top = WholePage() ? m_lastPagePos.y() + m_pageScroll.y() : m_lastPagePos.y();
        const double scale = DeviceScale();
        return QRect(qRound(m_lastPagePos.x() * scale), qRound(top * scale), 1, qRound(16 * scale));
    }
    default:
        return BrowserView::inputMethodQuery(query);
    }
}

void WebView::focusInEvent(QFocusEvent *event)
{
    BrowserView::focusInEvent(event);
    m_session->send(QStringLiteral("Emulation.setFocusEmulationEnabled"),
                    {{QStringLiteral("enabled"), true}});
}

void WebView::focusOutEvent(QFocusEvent *event)
{
    BrowserView::focusOutEvent(event);
    // A pop-up of the page takes the focus while it is open; anything else closes the suggestions.
    if (event->reason() != Qt::PopupFocusReason && m_popup->showsSuggestions())
        m_popup->close();
    m_session->send(QStringLiteral("Emulation.setFocusEmulationEnabled"),
                    {{QStringLiteral("enabled"), false}});
}
