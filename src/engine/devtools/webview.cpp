#include "engine/devtools/webview.h"

#include "core/jpegfile.h"
#include "core/sizeentry.h"
#include "engine/devtools/browserprocess.h"
#include "engine/devtools/keymap.h"
#include "engine/devtools/pagesession.h"

#include <QDir>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace rv::detail {

// A shared finish line for one asynchronous operation: the first of answer and time-out wins.
template <typename T> struct Once
{
    std::function<void(T)> done;
    bool finished = false;
    void finish(T value)
    {
        if (finished)
            return;
        finished = true;
        auto d = std::move(done);
        d(std::move(value));
    }
};

} // namespace rv::detail

using rv::detail::Once;

namespace {

// Frames of the screencast come as JPEG of this quality.
constexpr int kFrameQuality = 90;
// Screencast frames larger than this many pixels come scaled down (a huge view is scrolled anyway).
constexpr qint64 kMaxFramePixels = qint64(4096) * 4096;
// A capture waits this long at most for pictures and web fonts that the new size brought into view.
constexpr int kPictureWaitMs = 2000;
// A hit test (cursor and hovered link) that has not answered in this time is given up.
constexpr int kHitTestWaitMs = 2000;
// Frames that stop for this long mean the page has come to rest.
constexpr int kFramesRestMs = 300;
// Pixels a page scrolls per notch of the mouse wheel.
constexpr int kWheelNotchPixels = 100;

QVariant toVariant(const QJsonValue &v)
{
    return v.isUndefined() ? QVariant() : v.toVariant();
}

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

// The cursor the page asks for at a point, and the address of the link there. The page's own
// cursor, or for "auto" what a browser shows: a hand over links, an I-beam over text and fields.
const char *const kHitTest = R"JS((function(x,y){
var e=document.elementFromPoint(x,y);if(!e)return ['default',''];
var a=e.closest?e.closest('a[href],area[href]'):null,href=a?a.href:'';
var k=(getComputedStyle(e).cursor||'auto').split(',').pop().trim();
if(k=='auto'){k=a?'pointer':'default';
if(!a){var t=e.tagName;
if(e.isContentEditable||t=='TEXTAREA'||(t=='INPUT'&&!/^(button|submit|reset|checkbox|radio|image|range|color|file|hidden)$/i.test(e.type)))k='text';
else if(document.caretPositionFromPoint){var p=document.caretPositionFromPoint(x,y);
if(p&&p.offsetNode&&p.offsetNode.nodeType==3){var r=document.createRange();r.selectNodeContents(p.offsetNode);
var l=r.getClientRects();for(var i=0;i<l.length;i++){var q=l[i];if(x>=q.left&&x<=q.right&&y>=q.top&&y<=q.bottom){k='text';break;}}}}}}
return [k,href];})(%1,%2))JS";

// Resolves once the page reports this size and device pixel ratio in an animation frame (resize
// handlers and media queries have acted by then, and that frame draws what they changed; a picture
// asked for after it is of a later frame), then gives [true, value of the expression]; [false, null]
// after the wait.
const char *const kLaidOut = R"JS(new Promise(function(done){var w=%1,h=%2,r=%3,t=performance.now();
function f(){if(innerWidth==w&&innerHeight==h&&Math.abs(devicePixelRatio-r)<1e-3)return done(true);
if(performance.now()-t>%4)return done(false);requestAnimationFrame(f);}requestAnimationFrame(f);})
.then(function(ok){return ok?Promise.resolve(%5).then(function(v){return [true,v];}):[false,null];}))JS";

// The figures that height fitting reads: scroll heights and inline margins of body and root.
const char *const kMetrics = "(function(){var d=document;function m(e){if(!e)return null;"
                             "return [e.scrollHeight,e.style.marginTop,e.style.marginBottom];}"
                             "return [m(d.body),m(d.documentElement)];})()";

// Waits (up to a while) for pictures in the part to be photographed, and for web fonts, that
// are still loading. Showing the whole page, lazily loaded pictures in it are loaded first, as
// scrolling down would; top < 0 means the part in view.
const char *const kResources =
    R"JS(new Promise(function(done){var top=%1,H=%2,t=performance.now(),l=document.images;
if(top<0)top=scrollY;
function inPart(r){return r.width&&r.height&&r.bottom+scrollY>top&&r.top+scrollY<top+H&&r.right>0&&r.left<innerWidth;}
if(%3)for(var i=0;i<l.length;i++){if(l[i].loading=='lazy'&&inPart(l[i].getBoundingClientRect()))l[i].loading='eager';}
function busy(){if(document.fonts&&document.fonts.status=='loading')return true;
for(var i=0;i<l.length;i++){if(!l[i].complete&&inPart(l[i].getBoundingClientRect()))return true;}return false;}
(function f(){if(!busy()||performance.now()-t>%4)done(true);else setTimeout(f,20);})();}))JS";

} // namespace

// The answer of one capture: the first of picture and time-out wins.
struct WebView::CaptureAnswer : Once<PagePicture>
{
};

WebView::WebView(rv::BrowserProcess *browser, const QString &userAgent, QWidget *parent)
    : BrowserView(parent), m_session(new rv::PageSession(browser, this))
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
        m_pageScrollY = 0;
        pushViewport();
    });
    connect(m_session, &rv::PageSession::pageLost, this, [this](const QString &reason) {
        m_screencasting = false;
        m_frame = QImage();
        m_hitInFlight = false;
        m_scrollInFlight = false;
        update();
        emit StatusTextChange(reason);
    });
    connect(m_session, &rv::PageSession::dialogOpening, this, &BrowserView::PageDialogOpening);
    connect(m_session, &rv::PageSession::fileChooserOpened, this, [this](int node, bool multiple) {
        m_fileChooserNode = node;
        emit FileChooserOpened(multiple);
    });
    connect(m_session, &rv::PageSession::pageEvent, this, &WebView::onPageEvent);
    connect(m_session, &rv::PageSession::loadStarted, this, [this] { m_uncovered = QImage(); });
    m_uncoveredTimer.setSingleShot(true);
    m_uncoveredTimer.setInterval(200);
    connect(&m_uncoveredTimer, &QTimer::timeout, this, &WebView::fetchUncovered);
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kFramesRestMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &WebView::refreshFrame);
}

WebView::~WebView() = default;

bool WebView::Navigate(const QString &address, QString *error)
{
    const QUrl url = QUrl::fromUserInput(address, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!url.isValid() || url.isEmpty()) {
        if (error)
            *error = QStringLiteral("Неверный адрес: \"%1\"").arg(address);
        return false;
    }
    // A script address is not a page: it would run in whatever page is shown, and no load follows.
    if (url.scheme().compare(QLatin1String("javascript"), Qt::CaseInsensitive) == 0) {
        if (error)
            *error = QStringLiteral("Адрес \"%1\" не открывает страницу.").arg(address);
        return false;
    }
    return m_session->navigate(QString::fromUtf8(url.toEncoded()), error);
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

QSize WebView::screenSize() const
{
    return QSize(Width(), WholePage() ? ScreenHeight() : Height());
}

QSize WebView::toDevice(QSize css) const
{
    return QSize(int(rv::devicePixels(css.width(), DeviceScale())),
                 int(rv::devicePixels(css.height(), DeviceScale())));
}

void WebView::ScreenChanged()
{
    pushViewport();
    update();
}

void WebView::pushViewport()
{
    if (!WholePage() || m_session->viewport() != screenSize() || m_session->deviceScale() != DeviceScale())
        m_uncovered = QImage();
    // A picture beyond the viewport puts the page's old size back when it is done: a new one has
    // to wait for it.
    if (m_uncoveredInFlight) {
        m_pushAfterUncovered = true;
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
    // Frames nobody sees cost the browser a picture each.
    const bool want = isVisible() && !window()->isMinimized() && m_session->hasPage() && !screen.isEmpty();
    if (!want) {
        if (m_screencasting && m_session->hasPage())
            m_session->send(QStringLiteral("Page.stopScreencast"));
        m_screencasting = false;
        m_refreshTimer.stop();
        return;
    }
    if (m_screencasting && m_castSize == screen && m_castScale == DeviceScale())
        return;
    m_castSize = screen;
    m_castScale = DeviceScale();
    startScreencast();
}

void WebView::startScreencast()
{
    QSize cast = toDevice(m_castSize);
    if (qint64(cast.width()) * cast.height() > kMaxFramePixels)
        cast = cast.scaled(4096, 4096, Qt::KeepAspectRatio);
    // A running screencast keeps the frame size it started with: it starts again for a new one.
    if (m_screencasting)
        m_session->send(QStringLiteral("Page.stopScreencast"));
    m_session->send(QStringLiteral("Page.startScreencast"),
                    {{QStringLiteral("format"), QStringLiteral("jpeg")},
                     {QStringLiteral("quality"), kFrameQuality},
                     {QStringLiteral("maxWidth"), cast.width()},
                     {QStringLiteral("maxHeight"), cast.height()},
                     {QStringLiteral("everyNthFrame"), 1}});
    m_screencasting = true;
}

void WebView::refreshFrame()
{
    if (!m_screencasting || !m_session->hasPage())
        return;
    // A picture of the whole page resizes the page's view for a moment: not meanwhile.
    if (m_capturing > 0 || m_uncoveredInFlight) {
        m_refreshTimer.start();
        return;
    }
    // The screencast started again sends the page as it is now.
    m_refreshAfterCast = m_lastCast;
    startScreencast();
}

void WebView::onPageEvent(const QString &method, const QJsonObject &params)
{
    if (method == QLatin1String("Page.screencastFrame"))
        onFrame(params);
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
    rv::JpegImage jpeg;
    if (!jpeg.loadFromData(
            QByteArray::fromBase64(params.value(QStringLiteral("data")).toString().toLatin1())))
        return;
    const QImage frame = jpeg.image();
    if (frame.isNull())
        return;
    const QJsonObject meta = params.value(QStringLiteral("metadata")).toObject();
    // A huge view comes scaled down and is drawn stretched to its size (only the part in view is
    // ever drawn); a frame from before a resize is drawn at its old size until the next one comes.
    const QSize device(qRound(meta.value(QStringLiteral("deviceWidth")).toDouble()),
                       qRound(meta.value(QStringLiteral("deviceHeight")).toDouble()));
    m_pageScrollY = qRound(meta.value(QStringLiteral("scrollOffsetY")).toDouble());
    // The page's sizes and offsets are CSS pixels; the control has device pixels.
    const double scale = DeviceScale();
    m_frameRect = QRect(QPoint(0, WholePage() ? int(rv::devicePixels(m_pageScrollY, scale)) : 0),
                        device.isEmpty() ? frame.size() : toDevice(device));
    m_frame = frame;
    update();
    emit frameShown();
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
    m_session->evaluate(QStringLiteral("window.scrollTo({left:0,top:%1,behavior:'instant'})").arg(want),
                        [self, want](const QJsonValue &, bool) {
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
        [self, shown, generation](const QJsonObject &result, const QString &error) {
            if (!self)
                return;
            self->m_uncoveredInFlight = false;
            if (std::exchange(self->m_pushAfterUncovered, false))
                self->pushViewport();
            for (auto &next : std::exchange(self->m_afterUncovered, {}))
                next();
            rv::JpegImage jpeg;
            if (!error.isEmpty() || generation != self->m_session->loadGeneration() || !self->WholePage() ||
                !jpeg.loadFromData(
                    QByteArray::fromBase64(result.value(QStringLiteral("data")).toString().toLatin1())))
                return;
            self->m_uncovered = jpeg.image();
            self->m_uncoveredRect = shown;
            self->update(shown);
        });
}

void WebView::whenLaidOut(QSize screen, const QString &then, int waitMs,
                          std::function<void(bool, const QJsonValue &)> done)
{
    auto once = std::make_shared<Once<std::pair<bool, QJsonValue>>>();
    once->done = [done](std::pair<bool, QJsonValue> r) { done(r.first, r.second); };
    // This timer owns nothing the answer needs: a late answer finds `once` finished.
    QTimer::singleShot(waitMs, this, [once] { once->finish({false, QJsonValue()}); });
    const QString expression = QString::fromLatin1(kLaidOut)
                                   .arg(screen.width())
                                   .arg(screen.height())
                                   .arg(DeviceScale())
                                   .arg(waitMs)
                                   .arg(then.isEmpty() ? QStringLiteral("null") : then);
    m_session->evaluate(expression, [once](const QJsonValue &value, bool ok) {
        const QJsonArray result = value.toArray();
        if (!ok || result.size() != 2 || !result.at(0).toBool())
            once->finish({false, QJsonValue()});
        else
            once->finish({true, result.at(1)});
    });
}

void WebView::MeasurePage(std::function<void(std::optional<rv::PageMetrics>)> done)
{
    ShowWholePage();
    whenLaidOut(screenSize(), QString::fromLatin1(kMetrics), kEngineWaitMs,
                [done](bool ok, const QJsonValue &v) {
                    const QJsonArray both = v.toArray();
                    if (!ok || both.size() != 2) {
                        done(std::nullopt);
                        return;
                    }
                    const QJsonArray body = both.at(0).toArray(), root = both.at(1).toArray();
                    rv::PageMetrics m;
                    // A missing element (no body) stays missing: the measurement then fails.
                    if (!both.at(0).isNull()) {
                        m.bodyScrollHeight = toVariant(body.at(0));
                        m.bodyMarginTop = toVariant(body.at(1));
                        m.bodyMarginBottom = toVariant(body.at(2));
                    }
                    if (!both.at(1).isNull()) {
                        m.rootScrollHeight = toVariant(root.at(0));
                        m.rootMarginTop = toVariant(root.at(1));
                        m.rootMarginBottom = toVariant(root.at(2));
                    }
                    done(m);
                });
}

void WebView::Capture(int quality, std::function<void(PagePicture)> done)
{
    const QSize target = size();
    const QSize screen = screenSize();
    if (target.isEmpty() || screen.isEmpty() || !m_session->hasPage()) {
        done({});
        return;
    }
    const int waitMs = kEngineWaitMs + CaptureExtraWaitMs(target);
    auto once = std::make_shared<CaptureAnswer>();
    // No picture of the part in view is taken meanwhile: the page hears of it as of a resize.
    ++m_capturing;
    QPointer<WebView> guard(this);
    once->done = [guard, done = std::move(done)](PagePicture picture) {
        if (guard)
            --guard->m_capturing;
        done(std::move(picture));
    };
    QTimer::singleShot(2 * waitMs + kPictureWaitMs, this, [once] { once->finish({}); });
    if (m_uncoveredInFlight) {
        // That picture first: two pictures beyond the viewport at once would disturb each other.
        m_afterUncovered.push_back([guard, quality, once] {
            if (guard && !once->finished)
                guard->captureNow(quality, once);
        });
        return;
    }
    captureNow(quality, once);
}

void WebView::captureNow(int quality, const std::shared_ptr<CaptureAnswer> &once)
{
    const QSize target = size();
    const QSize screen = screenSize();
    const int waitMs = kEngineWaitMs + CaptureExtraWaitMs(target);

    const QSize css(Width(), Height());
    const bool whole = WholePage();
    const QString resources = QString::fromLatin1(kResources)
                                  .arg(whole ? 0 : -1)
                                  .arg(css.height())
                                  .arg(whole ? QStringLiteral("true") : QStringLiteral("false"))
                                  .arg(kPictureWaitMs);
    QPointer<WebView> self(this);
    const bool inBrowser = m_encodeInBrowser;
    whenLaidOut(
        screen, resources, waitMs + kPictureWaitMs,
        [self, once, target, css, screen, whole, quality, inBrowser](bool ok, const QJsonValue &) {
            if (!ok || !self || self->size() != target || self->screenSize() != screen) {
                once->finish({});
                return;
            }
            QJsonObject params{
                {QStringLiteral("format"), inBrowser ? QStringLiteral("jpeg") : QStringLiteral("png")}};
            if (inBrowser)
                params.insert(QStringLiteral("quality"), quality);
            else
                params.insert(QStringLiteral("optimizeForSpeed"), true);
            if (whole) {
                // The whole page at once, laid out for its screen, as the browser's own full-page
                // picture is taken (CSS pixels; the picture comes in device pixels).
                params.insert(QStringLiteral("clip"), QJsonObject{{QStringLiteral("x"), 0},
                                                                  {QStringLiteral("y"), 0},
                                                                  {QStringLiteral("width"), css.width()},
                                                                  {QStringLiteral("height"), css.height()},
                                                                  {QStringLiteral("scale"), 1}});
                params.insert(QStringLiteral("captureBeyondViewport"), css.height() > screen.height());
            }
            self->m_session->send(QStringLiteral("Page.captureScreenshot"), params,
                                  [once, inBrowser](const QJsonObject &result, const QString &error) {
                                      if (!error.isEmpty()) {
                                          once->finish({});
                                          return;
                                      }
                                      const QByteArray data = QByteArray::fromBase64(
                                          result.value(QStringLiteral("data")).toString().toLatin1());
                                      PagePicture picture;
                                      if (inBrowser)
                                          picture.jpeg = data;
                                      else
                                          picture.image = QImage::fromData(data, "PNG");
                                      once->finish(std::move(picture));
                                  });
        });
}

void WebView::ReadUserAgent(std::function<void(std::optional<QString>)> done)
{
    auto once = std::make_shared<Once<std::optional<QString>>>();
    once->done = std::move(done);
    QTimer::singleShot(kEngineWaitMs, this, [once] { once->finish(std::nullopt); });
    m_session->evaluate(QStringLiteral("navigator.userAgent"), [once](const QJsonValue &v, bool ok) {
        if (ok && v.isString())
            once->finish(v.toString());
        else
            once->finish(std::nullopt);
    });
}

void WebView::SetAnswerByItself(bool answer)
{
    BrowserView::SetAnswerByItself(answer);
    m_session->setAnswerByItself(answer);
}

void WebView::AnswerDialog(bool accept, const QString &text)
{
    m_session->answerDialog(accept, text);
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
    if (m_frame.isNull())
        return;
    if (m_frame.size() == m_frameRect.size()) {
        painter.drawImage(m_frameRect.topLeft(), m_frame);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(m_frameRect, m_frame);
    }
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
    updateScreencast();
}

void WebView::moveEvent(QMoveEvent *event)
{
    BrowserView::moveEvent(event);
    syncScroll(); // a scroll area moves its content when scrolled
}

void WebView::resizeEvent(QResizeEvent *event)
{
    BrowserView::resizeEvent(event);
    pushViewport();
}

bool WebView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { syncScroll(); });
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        QTimer::singleShot(0, this, [this] { updateScreencast(); });
    return BrowserView::eventFilter(watched, event);
}

// ---------------------------------------------------------------- input

QPoint WebView::toPage(QPointF pos) const
{
    const QPoint p = (pos / DeviceScale()).toPoint();
    return WholePage() ? QPoint(p.x(), p.y() - m_pageScrollY) : p;
}

void WebView::sendMouse(const QString &type, QMouseEvent *event, int clickCount)
{
    const QPoint p = toPage(event->position());
    m_lastPagePos = p;
    QJsonObject params{{QStringLiteral("type"), type},
                       {QStringLiteral("x"), p.x()},
                       {QStringLiteral("y"), p.y()},
                       {QStringLiteral("modifiers"), rv::modifierBits(event->modifiers())},
                       {QStringLiteral("buttons"), buttonBits(event->buttons())},
                       {QStringLiteral("button"), type == QLatin1String("mouseMoved")
                                                      ? QStringLiteral("none")
                                                      : buttonName(event->button())},
                       {QStringLiteral("clickCount"), clickCount}};
    m_session->send(QStringLiteral("Input.dispatchMouseEvent"), params);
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
    auto answered = std::make_shared<bool>(false);
    QPointer<WebView> self(this);
    auto next = [self, answered] {
        if (!self || *answered)
            return;
        *answered = true;
        self->m_hitInFlight = false;
        if (self->m_pendingHit != QPoint(-1, -1) && self->underMouse())
            self->hitTest(self->m_pendingHit);
    };
    QTimer::singleShot(kHitTestWaitMs, this, next);
    m_session->evaluate(QString::fromLatin1(kHitTest).arg(pagePos.x()).arg(pagePos.y()),
                        [self, next, answered](const QJsonValue &v, bool ok) {
                            if (!self || *answered)
                                return;
                            const QJsonArray r = v.toArray();
                            if (ok && r.size() == 2 && self->underMouse()) {
                                self->setCursor(cursorShape(r.at(0).toString()));
                                const QString link = r.at(1).toString();
                                if (link != self->m_hoveredLink) {
                                    self->m_hoveredLink = link;
                                    emit self->StatusTextChange(link);
                                }
                            }
                            next();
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
    m_session->send(QStringLiteral("Input.dispatchKeyEvent"), params);
}

void WebView::keyPressEvent(QKeyEvent *event)
{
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
        const int top = WholePage() ? m_lastPagePos.y() + m_pageScrollY : m_lastPagePos.y();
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
    m_session->send(QStringLiteral("Emulation.setFocusEmulationEnabled"),
                    {{QStringLiteral("enabled"), false}});
}
