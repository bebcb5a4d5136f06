/*
 * Measures, scripts and pictures web pages through helper processes, with one page per whole
 * device scale kept in a map. Scripts and loads go through withPage(), which takes the page of the
 * current scale or has makePage() start one, lays it out, and loads the view's address there if it
 * does not yet show the current load. Pictures come from the current page as it stands, and
 * canTakePicture() tells whether that page shows the right document. When a helper or the display
 * ends by itself, a counter of lost pages goes up, and a measurement or capture that failed
 * meanwhile is tried once more.
 */
#include "engine/webkit/webkitview.h"

#include "engine/enginetexts.h"
#include "engine/pagescripts.h"
#include "engine/webkit/webkitpage.h"
#include "engine/webkit/webkitprocess.h"

#include <QTimer>
#include <cmath>

namespace rv {

namespace {

// WebKitGTK hands its pictures over as Cairo image surfaces, which end at this many pixels a side.
constexpr int kMostSide = 32767;

} // namespace

WebKitView::WebKitView(WebKitProcess *browser, const QString &userAgent, QWidget *parent)
    : ScriptedView(parent), m_browser(browser), m_userAgent(userAgent)
{
    SetWidth(1024);
    SetHeight(768);
    // A stop leaves m_pagesLost alone, so what fails through it is not tried again; a browser that
    // died counts as a loss and allows the second try.
    connect(browser, &WebKitProcess::stopping, this, [this] { losePages(false); });
    connect(browser, &BrowserHost::died, this, [this] { losePages(true); });
}

// Defined here because the header merely declares WebKitPage, and the map's unique_ptrs need the
// complete type to delete their pages.
WebKitView::~WebKitView() = default;

void WebKitView::losePages(bool displayLost)
{
    const QString why = displayLost ? texts::xvfbEnded(QString()) : texts::browserEnded();
    if (displayLost) {
        // Raised before close() fails the waiting requests, so their callbacks in MeasurePage()
        // and Capture() already find a changed number.
        ++m_pagesLost;
        // Their helpers end now; what waits on them is told why at once instead of running out of
        // time, and the next request makes a fresh page on a fresh display.
        for (auto &[scale, page] : std::exchange(m_pages, {})) {
            // Disconnected first, or an ended signal during close() would count the same loss
            // again and call dropPage(). The view becomes the parent because release() leaves the
            // page without an owner.
            page->disconnect(this);
            page->setParent(this);
            page.release()->close(why);
        }
    } else {
        m_pages.clear();
    }
    // No page has scale 0, as scale() gives at least 1, so the next withPage() takes its page for
    // a new one.
    m_shownScale = 0;
    forgetPage();
    // A load under way ends with the browser.
    if (giveUpLoad(why))
        emit DocumentComplete();
}

void WebKitView::MeasurePage(std::function<void(std::optional<PageMetrics>)> done)
{
    // Compared with the counter when the answer comes: a difference means a page went during the
    // measurement, while an equal number means the failure has another cause and is passed on.
    const quint64 lost = m_pagesLost;
    QPointer<WebKitView> self(this);
    ScriptedView::MeasurePage([self, lost, done](std::optional<PageMetrics> metrics) {
        if (metrics || !self || self->m_pagesLost == lost) {
            done(metrics);
            return;
        }
        // From the event loop: the display may still be telling its waiters that it went, or be
        // about to.
        QTimer::singleShot(0, self, [self, done] {
            // Calls the base class directly, so a second failure reaches the caller instead of
            // starting a third try.
            if (self)
                self->ScriptedView::MeasurePage(done);
            else
                done(std::nullopt);
        });
    });
}

void WebKitView::Capture(const CaptureOptions &options, std::function<void(PagePicture)> done)
{
    const quint64 lost = m_pagesLost;
    QPointer<WebKitView> self(this);
    ScriptedView::Capture(options, [self, options, lost, done](PagePicture picture) {
        if (!picture.isNull() || !self || self->m_pagesLost == lost) {
            done(std::move(picture));
            return;
        }
        // The options are captured by value, since this second try runs after the caller's
        // reference may have gone.
        QTimer::singleShot(0, self, [self, options, done] {
            if (self)
                self->ScriptedView::Capture(options, done);
            else
                done({});
        });
    });
}

int WebKitView::scale() const
{
    // Rounds to the nearest whole scale and keeps it within 1 to 4: 0.4 rounds to 0 and gives 1,
    // 2.0 gives 2, and 5 gives 4.
    return std::clamp(int(std::lround(DeviceScale())), 1, 4);
}

BrowserView::Refusal WebKitView::PictureProblem(double scale, QSize device) const
{
    const QString engine = QStringLiteral("WebKit");
    // The tolerance lets through rounding noise in a computed scale: 2.0000000001 passes as 2,
    // while 1.5 is refused.
    if (std::abs(scale - std::round(scale)) > 1e-9)
        return {texts::wholeScaleOnly(engine, scale), texts::wholeScaleOnlyReason(engine)};
    // Either side alone is enough to refuse: 32767 pixels still pass, 32768 do not.
    if (device.width() > kMostSide || device.height() > kMostSide)
        return {texts::pictureTooLargeFor(engine, device, kMostSide),
                texts::pictureTooLargeForReason(engine, kMostSide)};
    return {};
}

std::optional<PageRequests> WebKitView::Requests() const
{
    // Those of the helper that shows the document at the current scale (none yet: quiet).
    const WebKitPage *page = currentPage();
    return page ? page->requests() : std::nullopt;
}

WebKitPage *WebKitView::currentPage() const
{
    // An entry may be empty while makePage() is starting its helper, or hold a helper that has
    // ended; both count as no page.
    const auto it = m_pages.find(scale());
    return it != m_pages.end() && it->second && it->second->isRunning() ? it->second.get() : nullptr;
}

qint64 WebKitView::helperProcessId() const
{
    const WebKitPage *page = currentPage();
    return page ? page->processId() : 0;
}

void WebKitView::layOut(WebKitPage *page)
{
    page->layOut(QSize(Width(), ScreenHeight()));
}

void WebKitView::dropPage(WebKitPage *page)
{
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        if (it->second.get() == page) {
            // It is still telling us it has ended.
            it->second.release()->deleteLater();
            m_pages.erase(it);
            break;
        }
    }
    // The page can still be read here, because deleteLater() puts its deletion off to the event
    // loop.
    if (m_shownScale == page->scale()) {
        m_shownScale = 0;
        forgetPage();
    }
}

void WebKitView::makePage(int scale, std::function<void(WebKitPage *, const QString &)> then)
{
    if (!m_browser) {
        then(nullptr, texts::browserNotRunning());
        return;
    }
    QPointer<WebKitView> self(this);
    m_browser->whenReady(this, [self, scale, then](const QString &error) {
        if (!self)
            return;
        if (!error.isEmpty() || !self->m_browser) {
            then(nullptr, error.isEmpty() ? texts::browserNotRunning() : error);
            return;
        }
        // Looked up after the wait, since another request may have filled the slot by then; a
        // running page there is used again. Otherwise this inserts an empty entry, which a failed
        // start has to erase.
        std::unique_ptr<WebKitPage> &slot = self->m_pages[scale];
        if (!slot || !slot->isRunning()) {
            auto page = std::make_unique<WebKitPage>(self->m_browser->helperProgram(),
                                                     self->m_browser->helperEnvironment(), scale);
            QString why;
            if (!page->start(&why)) {
                self->m_pages.erase(scale);
                then(nullptr, why);
                return;
            }
            WebKitPage *made = page.get();
            connect(made, &WebKitPage::crashed, self, [self, made] {
                // The next script or picture loads the view's page again in a fresh process.
                made->forgetLoad();
                if (self->m_shownScale == made->scale())
                    self->forgetPage();
            });
            connect(made, &WebKitPage::ended, self, [self, made] {
                ++self->m_pagesLost;
                self->dropPage(made);
            });
            // Sent before withPage() can show an address, so the first document already gets the
            // user agent and the clock script.
            if (!self->m_userAgent.isEmpty())
                made->request("agent", {self->m_userAgent});
            if (!self->m_documentScript.isEmpty())
                made->request("document", {self->m_documentScript});
            slot = std::move(page);
        }
        // Goes through withPage() again because the scale may have changed during the wait: if a
        // page was made for 1 and the view is now at 2, this starts one for 2.
        self->withPage(then);
    });
}

void WebKitView::withPage(std::function<void(WebKitPage *, const QString &)> then)
{
    WebKitPage *page = currentPage();
    if (!page) {
        makePage(scale(), std::move(then));
        return;
    }
    // Done on every use, since ScreenChanged() reaches just the current page and this one may have
    // missed a change of size while another scale was in use.
    layOut(page);
    if (m_shownScale != page->scale()) {
        // Scripts run in another page from now: the last one gets its scroll bars back.
        if (scrollbarsHidden()) {
            const auto it = m_pages.find(m_shownScale);
            if (it != m_pages.end())
                it->second->request("script",
                                    {QStringLiteral("return %1;")
                                         .arg(pageScriptCall(QStringLiteral("scrollbars"),
                                                             {{QStringLiteral("hidden"), false}}))});
        }
        newDocument();
        m_shownScale = page->scale();
    }
    if (m_address.isEmpty() || page->shows(LoadGeneration())) {
        then(page, QString());
        return;
    }
    // The page may be deleted before its answer comes. The callback then gets null with an empty
    // error, so callers must test the pointer and not the text.
    QPointer<WebKitPage> guard(page);
    page->show(LoadGeneration(), m_address, LoadsApart(), [guard, then](const QString &error) {
        then(error.isEmpty() && guard ? guard.data() : nullptr, error);
    });
}

bool WebKitView::Navigate(const QString &address, QString *error)
{
    const QString target = AddressToLoad(address, error);
    if (target.isEmpty())
        return false;
    // A page that no longer answers (a script that never returns) gets a fresh process.
    if (!PageAnswers()) {
        if (WebKitPage *page = currentPage())
            page->request("restart");
        forgetPage();
    }
    // Must be set before withPage(), which reads it to decide what to load. The result true means
    // that the load was begun; its outcome arrives through finishLoad() under this serial.
    m_address = target;
    const quint64 serial = startLoad();
    QPointer<WebKitView> self(this);
    withPage([self, serial](WebKitPage *page, const QString &why) {
        if (self)
            self->finishLoad(serial, page != nullptr, why, page ? page->shownStatus() : 0);
    });
    return true;
}

void WebKitView::SetClock(qint64 ms)
{
    // Kept for helpers started later, which get it in makePage(); those already there are told
    // now, whatever their scale.
    m_documentScript = clockScript(ms);
    for (const auto &[scale, page] : m_pages)
        page->request("document", {m_documentScript});
}

void WebKitView::Stop()
{
    // A load that has not ended is given up; the pages are left empty.
    giveUpLoad(texts::loadInterrupted());
    // With no address, withPage() hands out a page without loading anything, and canTakePicture()
    // refuses.
    m_address.clear();
    for (auto &[scale, page] : m_pages) {
        if (page->isRunning())
            page->request("stop");
        page->forgetLoad();
    }
}

void WebKitView::ScreenChanged()
{
    ScriptedView::ScreenChanged();
    if (WebKitPage *page = currentPage())
        layOut(page);
}

void WebKitView::evaluate(const QString &expression, std::function<void(std::optional<QString>)> done)
{
    // The helper runs a function body, so 1+1 is sent as "return 1+1;"; the argument must be an
    // expression, not statements.
    const QString body = QStringLiteral("return %1;").arg(expression);
    withPage([body, done](WebKitPage *page, const QString &) {
        if (!page) {
            done(std::nullopt);
            return;
        }
        page->request("script", {body}, [done](const Answer &answer) {
            done(answer.ok() ? std::optional<QString>(WebKitPage::text(answer)) : std::nullopt);
        });
    });
}

bool WebKitView::canTakePicture() const
{
    const WebKitPage *page = currentPage();
    // After a change of scale this stays false until withPage() has loaded the document in the new
    // scale's page, even if the old one still shows it.
    return page && !m_address.isEmpty() && page->shows(LoadGeneration());
}

void WebKitView::takePicture(bool whole, const CaptureOptions &, std::function<void(PagePicture)> done)
{
    // Uses currentPage() and not withPage(), so taking a picture never starts a helper or a load;
    // without a page the result is an empty picture.
    WebKitPage *page = currentPage();
    if (!page) {
        done({});
        return;
    }
    page->snapshot(whole, [done](const Answer &answer, const QImage &picture) {
        done(answer.ok() ? PagePicture{QByteArray(), picture, {}, {}} : PagePicture());
    });
}

} // namespace rv
