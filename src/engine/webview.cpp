#include "engine/webview.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>
#include <signal.h>

namespace {

constexpr int kPollIntervalMs = 4;
constexpr int kFrameFallbackMs = 8;
// How long a capture waits for pictures in view and fonts that are still loading.
constexpr int kPictureWaitMs = 2000;
// A renderer that has not run a trivial script in this time while a new page is asked for is hung.
constexpr int kRendererAnswerMs = 3000;

QVariant item(const QVariantList &list, int i)
{
    return i < list.size() ? list.at(i) : QVariant();
}

QColor markerColour(quint32 serial)
{
    // Colours that pages rarely use; consecutive captures differ so a stale frame never matches.
    return QColor::fromRgb(1 + (serial * 53) % 250, 254 - (serial * 29) % 120, 7 + (serial * 71) % 240);
}

bool near(QRgb a, const QColor &b)
{
    return qAbs(qRed(a) - b.red()) <= 2 && qAbs(qGreen(a) - b.green()) <= 2 && qAbs(qBlue(a) - b.blue()) <= 2;
}

} // namespace

WebView::WebView(const QString &userAgent, QWidget *parent) : BrowserView(parent)
{
    m_profile = new QWebEngineProfile(this); // off the record: nothing of the pages is kept on disk
    if (!userAgent.isEmpty())
        m_profile->setHttpUserAgent(userAgent);
    m_view = new QWebEngineView(this);
    m_view->setPage(new QWebEnginePage(m_profile, m_view));
    m_view->setGeometry(rect());

    QWebEnginePage *page = m_view->page();
    connect(page, &QWebEnginePage::linkHovered, this,
            [this](const QString &url) { emit StatusTextChange(url); });
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        ++m_loadGeneration;
        m_loading = true;
        m_documentLoaded = false;
    });
    connect(page, &QWebEnginePage::loadProgress, this, [this](int progress) {
        // Chromium may report progress after the load has finished; the status line must end empty.
        if (m_loading)
            emit ProgressChange(progress, 100);
    });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok) {
            m_swallowFailedLoad = false;
            m_loadedSerial = m_navigateSerial;
        }
        if (!ok && m_swallowFailedLoad) {
            // The load that the ended renderer broke off; the same address is being loaded again.
            m_swallowFailedLoad = false;
            return;
        }
        if (!m_loading)
            return;
        m_loading = false;
        m_documentLoaded = ok;
        emit NavigateComplete2();
        emit DocumentComplete();
    });
    resize(1024, 768);
}

void WebView::watchFrames()
{
    // The engine's picture reaches the screen through a Qt Quick widget; its rendering signal
    // says when a new frame can be looked at.
    auto *quick = m_view->findChild<QQuickWidget *>();
    if (!quick || quick == m_watched)
        return;
    m_watched = quick;
    connect(quick->quickWindow(), &QQuickWindow::afterRendering, this, &WebView::frameRendered,
            Qt::QueuedConnection);
}

WebView::~WebView()
{
    // The page must go before its profile.
    delete m_view;
    m_view = nullptr;
}

bool WebView::Navigate(const QString &address, QString *error)
{
    const QUrl url = QUrl::fromUserInput(address, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!url.isValid() || url.isEmpty()) {
        if (error)
            *error = QStringLiteral("Неверный адрес: \"%1\"").arg(address);
        return false;
    }
    const quint64 request = ++m_navigateSerial;
    // Before the first page there is no renderer to ask.
    if (m_loadGeneration > 0)
        watchForHungRenderer(request, url);
    m_view->load(url);
    return true;
}

void WebView::watchForHungRenderer(quint64 request, const QUrl &url)
{
    // A page whose script never returns keeps its renderer busy for good, and the engine then
    // never commits another page in its place. A trivial script sent ahead of the new load is
    // answered at once by any renderer that still runs its tasks; one that has not answered, still
    // holds the view and has not let the new page load by then is ended, and the engine loads the
    // address again in a fresh renderer.
    QWebEnginePage *page = m_view->page();
    const qint64 pid = page->renderProcessPid();
    // In single-process mode (a Chromium flag) the renderer is this process.
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return;
    auto answered = std::make_shared<bool>(false);
    runJs(QStringLiteral("0"), [answered](const QVariant &) { *answered = true; });
    QPointer<WebView> self(this);
    QTimer::singleShot(kRendererAnswerMs, this, [self, answered, request, url, pid] {
        if (!self || *answered || request != self->m_navigateSerial || self->m_loadedSerial == request)
            return;
        QWebEnginePage *page = self->m_view->page();
        if (page->renderProcessPid() != pid)
            return;
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(page, &QWebEnginePage::renderProcessTerminated, self, [self, once, request, url] {
            QObject::disconnect(*once);
            if (self && request == self->m_navigateSerial)
                self->m_view->load(url);
            else if (self)
                self->m_swallowFailedLoad = false;
        });
        self->m_swallowFailedLoad = true;
        ::kill(pid_t(pid), SIGKILL);
    });
}

void WebView::Stop()
{
    ++m_navigateSerial; // a stopped load is not loaded again in a fresh renderer
    m_view->stop();
}

void WebView::resizeEvent(QResizeEvent *event)
{
    BrowserView::resizeEvent(event);
    if (m_view)
        m_view->setGeometry(rect());
}

void WebView::runJs(const QString &script, std::function<void(const QVariant &)> done)
{
    QPointer<WebView> self(this);
    m_view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                  [self, done = std::move(done)](const QVariant &v) {
                                      if (self)
                                          done(v);
                                  });
}

void WebView::pollUntil(std::function<void(std::function<void(bool)>)> probe, std::function<void(bool)> done,
                        bool onFrames, int timeoutMs)
{
    struct State
    {
        bool finished = false;
        bool scheduled = false;
        QDeadlineTimer deadline;
        std::function<void(std::function<void(bool)>)> probe;
        std::function<void(bool)> done;
        std::function<void()> step;
        QMetaObject::Connection frames;
        void finish(bool ok)
        {
            if (finished)
                return;
            finished = true;
            QObject::disconnect(frames);
            auto d = std::move(done);
            d(ok);
        }
    };
    auto state = std::make_shared<State>();
    state->probe = std::move(probe);
    state->done = std::move(done);
    state->deadline = QDeadlineTimer(timeoutMs);
    // This timer owns the state: it ends a probe that never answers (a hung renderer), and the
    // state goes with it (or with this view).
    QTimer::singleShot(timeoutMs, this, [state] { state->finish(false); });
    std::weak_ptr<State> weak = state;
    QPointer<WebView> self(this);
    auto schedule = [weak, self](int delayMs) {
        auto state = weak.lock();
        if (!state || state->finished || state->scheduled || !self)
            return;
        state->scheduled = true;
        QTimer::singleShot(delayMs, self, [weak] {
            if (auto s = weak.lock(); s && !s->finished) {
                s->scheduled = false;
                s->step();
            }
        });
    };
    if (onFrames) {
        // Look again as soon as the view has drawn a new frame; the slow timer only covers a
        // frame signal that never comes.
        state->frames = connect(this, &WebView::frameRendered, this, [schedule] { schedule(0); });
    }
    state->step = [weak, self, schedule, onFrames] {
        auto state = weak.lock();
        if (!state || state->finished || !self)
            return;
        state->probe([weak, self, schedule, onFrames](bool ok) {
            auto state = weak.lock();
            if (!state || state->finished || !self)
                return;
            if (ok || state->deadline.hasExpired())
                state->finish(ok);
            else
                schedule(onFrames ? kFrameFallbackMs : kPollIntervalMs);
        });
    };
    state->step();
}

void WebView::MeasurePage(std::function<void(std::optional<rv::PageMetrics>)> done)
{
    // Measure only once the page has taken the current size; the read forces its layout. The height
    // counts too: the root's scroll height is never less than the viewport's, so a stale taller
    // viewport would be measured as the page.
    const int w = width(), h = height();
    auto result = std::make_shared<QVariant>();
    pollUntil(
        [this, w, h, result](std::function<void(bool)> answer) {
            runJs(QStringLiteral(
                      "(function(){var d=document;"
                      // The root's scroll height never falls below the viewport: a page shorter than
                      // the view would measure as the view, and each refit would add the allowance
                      // again. Then the page's own extent counts: the root's margin box and every
                      // element not fixed to the view.
                      "function x(r){var b=r.getBoundingClientRect().bottom+"
                      "(parseFloat(getComputedStyle(r).marginBottom)||0),w=d.createTreeWalker(r,1,"
                      "{acceptNode:function(e){return getComputedStyle(e).position=='fixed'?2:1;}});"
                      "for(var e=w.nextNode();e;e=w.nextNode()){var c=e.getBoundingClientRect();"
                      "if(c.width||c.height)b=Math.max(b,c.bottom);}return Math.round(b+window.scrollY);}"
                      "function m(e){if(!e)return null;var h=e.scrollHeight;"
                      "if(e==d.scrollingElement&&e==d.documentElement&&h<=e.clientHeight)h=Math.min(h,x(e));"
                      "return [h,e.style.marginTop,e.style.marginBottom];}"
                      "return [window.innerWidth, m(d.body), m(d.documentElement), window.innerHeight];})()"),
                  [w, h, result, answer](const QVariant &v) {
                      const QVariantList l = v.toList();
                      const bool ok = l.size() == 4 && l[0].toInt() == w && l[3].toInt() == h;
                      if (ok)
                          *result = v;
                      answer(ok);
                  });
        },
        [result, done = std::move(done)](bool ok) {
            if (!ok) {
                done(std::nullopt);
                return;
            }
            const QVariantList l = result->toList();
            const QVariantList body = l[1].toList(), root = l[2].toList();
            rv::PageMetrics m;
            m.bodyScrollHeight = item(body, 0);
            m.bodyMarginTop = item(body, 1);
            m.bodyMarginBottom = item(body, 2);
            m.rootScrollHeight = item(root, 0);
            m.rootMarginTop = item(root, 1);
            m.rootMarginBottom = item(root, 2);
            done(m);
        });
}

QImage WebView::currentFrame()
{
    // The Qt Quick widget keeps the frame it last drew; asking it is cheap while nothing changed.
    if (m_watched)
        return m_watched->grabFramebuffer();
    return m_view->grab().toImage();
}

QImage WebView::toSnapshot(const QImage &frame) const
{
    QImage image = frame;
    if (image.isNull())
        return image;
    if (image.size() != size()) // high-density screens: one pixel per CSS pixel
        image = image.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

void WebView::Capture(std::function<void(QImage)> done)
{
    // After a resize the view keeps showing its old frame for a while, and a fixed delay is wrong
    // under load. So: show a marker of a fresh colour in the top-left corner that only a layout at
    // the new size draws, wait until the view's frame shows it, remove it, and take the first frame
    // in which it is gone.
    const QSize target = size();
    if (target.isEmpty()) {
        done(QImage());
        return;
    }
    watchFrames();
    const int wait = kEngineWaitMs + CaptureExtraWaitMs(target);
    const QColor colour = markerColour(++m_markerSerial);
    const QString id = QStringLiteral("__resolvista_marker_%1").arg(m_markerSerial);
    QPointer<WebView> self(this);
    // The frame in which the marker was seen gone is the snapshot: no further grab.
    auto lastFrame = std::make_shared<QImage>();
    auto cornerIs = [self, colour, lastFrame](bool shown) {
        return [self, colour, shown, lastFrame](std::function<void(bool)> answer) {
            const QImage frame = self->currentFrame();
            const bool ok = !frame.isNull() && near(frame.pixel(0, 0), colour) == shown;
            if (ok)
                *lastFrame = frame;
            answer(ok);
        };
    };

    auto grabWhole = [self, target, lastFrame, done](bool ok) {
        if (!ok || !self || self->size() != target) {
            done(QImage());
            return;
        }
        const QImage snapshot = self->toSnapshot(*lastFrame);
        done(snapshot.size() == target ? snapshot : QImage());
    };
    auto removeMarker = [self, id, cornerIs, grabWhole, wait](bool) {
        if (!self)
            return;
        self->runJs(
            QStringLiteral("(function(){var e=document.getElementById('%1');if(e)e.remove();})()").arg(id),
            [](const QVariant &) {});
        self->pollUntil(cornerIs(false), grabWhole, true, wait);
    };
    // The new size may have brought lazily loaded pictures into view (a whole-page height does)
    // or text in a web font not used before; they are given a short while to arrive, and taken
    // as they are after it.
    auto markerShown = [self, removeMarker, done](bool ok) {
        if (!ok) {
            done(QImage());
            return;
        }
        self->pollUntil(
            [self](std::function<void(bool)> answer) {
                self->runJs(
                    QStringLiteral(
                        "(function(){if(document.fonts&&document.fonts.status=='loading')return false;"
                        "var w=innerWidth,h=innerHeight,l=document.images;"
                        "for(var i=0;i<l.length;i++){if(l[i].complete)continue;"
                        "var r=l[i].getBoundingClientRect();"
                        "if(r.width&&r.height&&r.bottom>0&&r.right>0&&r.top<h&&r.left<w)return false;}"
                        "return true;})()"),
                    [answer](const QVariant &v) { answer(v.toBool()); });
            },
            removeMarker, false, kPictureWaitMs);
    };
    // The marker is 2 x 2 only while the viewport is exactly the target size (its sides come from
    // the viewport units), so it can go in at once: the first frame laid out at the new size,
    // resize handlers included, is the first to show it. Set through the style object, which a
    // page's content security policy does not block.
    const QString js =
        QStringLiteral(
            "(function(){var r=document.documentElement;if(!r)return false;"
            "var e=document.createElement('div');e.id='%1';var s=e.style;"
            "function p(k,v){s.setProperty(k,v,'important');}"
            "p('position','fixed');p('left','0');p('top','0');p('margin','0');p('padding','0');p('border','0'"
            ");"
            "p('display','block');p('z-index','2147483647');p('pointer-events','none');p('opacity','1');"
            "p('transform','none');p('filter','none');p('background','rgb(%2,%3,%4)');"
            "p('width','max(0px, calc(2px - max(100vw - %5px, %5px - 100vw) * 1000))');"
            "p('height','max(0px, calc(2px - max(100vh - %6px, %6px - 100vh) * 1000))');"
            "r.appendChild(e);return true;})()")
            .arg(id)
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .arg(target.width())
            .arg(target.height());
    runJs(js, [self, cornerIs, markerShown, done, wait](const QVariant &added) {
        if (!added.toBool()) {
            done(QImage());
            return;
        }
        self->pollUntil(cornerIs(true), markerShown, true, wait);
    });
}

void WebView::ReadUserAgent(std::function<void(std::optional<QString>)> done)
{
    auto answered = std::make_shared<bool>(false);
    auto finish = [answered, done](std::optional<QString> ua) {
        if (*answered)
            return;
        *answered = true;
        done(ua);
    };
    QTimer::singleShot(kEngineWaitMs, this, [finish] { finish(std::nullopt); });
    runJs(QStringLiteral("navigator.userAgent"), [finish](const QVariant &v) {
        if (v.typeId() == QMetaType::QString)
            finish(v.toString());
        else
            finish(std::nullopt);
    });
}
