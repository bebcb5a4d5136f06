/*
 * Shows and photographs web pages in a Firefox window that is steered by WebDriver BiDi commands.
 * Commands are sent without waiting, and their answers arrive in callbacks, which hold a QPointer
 * to the view because it may be gone by then. The window is created at the first need, and callers
 * that arrive meanwhile are queued until it has its user agent and viewport. A load is tied to a
 * serial number, so that the answer to an abandoned one is dropped. Measuring and capturing are
 * chains of scripts run in the page: hide the scroll bars, wait for the layout, then read the
 * sizes or take the screenshot.
 */
#include "engine/bidi/firefoxview.h"

#include "core/jpegfile.h"
#include "core/sizeentry.h"
#include "engine/bidi/firefoxprocess.h"
#include "engine/enginetexts.h"
#include "engine/firstof.h"
#include "engine/pagescripts.h"

#include <QColor>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTimer>
#include <QUrl>

namespace {

// Scripts run in a sandbox of this name: they see the page's document, but not the globals the
// page's own scripts have set or replaced.
const QString kSandbox = QStringLiteral("resolvista");
// A script that has not answered for this long means the page does not answer.
constexpr int kSilentMs = 3000;
// How long pictures and fonts a size brings into view may take, as in Chromium's view.
constexpr int kPictureWaitMs = 2000;

// A missing key or a value that is not a string gives an empty string, which callers treat as no
// match.
QString str(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

// A JSON null would otherwise become a QVariant that holds a null pointer and counts as valid;
// here null and a missing value both give an invalid one.
QVariant toVariant(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull() ? QVariant() : v.toVariant();
}

// Firefox's reasons read "Error: NS_ERROR_FILE_NOT_FOUND": the code is what says it.
QString loadReason(const QString &message)
{
    QString reason = message;
    if (reason.startsWith(QLatin1String("Error: ")))
        reason = reason.mid(7);
    return reason.isEmpty() ? rv::texts::pageNotLoaded() : reason;
}

} // namespace

// No window is opened here; that waits for the first withContext. The size set below is what its
// viewport gets unless it is changed before then.
FirefoxView::FirefoxView(rv::FirefoxProcess *browser, const QString &userAgent, QWidget *parent)
    : BrowserView(parent), m_browser(browser), m_userAgent(userAgent)
{
    SetWidth(1024);
    SetHeight(768);
    connect(browser, &rv::FirefoxProcess::bidiEvent, this, &FirefoxView::onEvent);
    // forgetContext comes first: a Navigate still queued for a window is ended by its own
    // callback, which sets m_loadError, so the test below does not announce the same load twice.
    // For a load already sent, raising m_loadSerial makes a late answer miss.
    connect(browser, &rv::BrowserHost::died, this, [this] {
        forgetContext();
        // A load under way ends with the browser.
        if (m_loadSerial && !m_loaded && m_loadError.isEmpty()) {
            m_loadError = rv::texts::browserEnded();
            ++m_loadSerial;
            emit DocumentComplete();
        }
    });
}

// Closes the window in the browser, which is a process of its own and would keep it open.
// Callbacks still on their way find their QPointer empty.
FirefoxView::~FirefoxView()
{
    if (m_browser && !m_context.isEmpty())
        m_browser->send(QStringLiteral("browsingContext.close"), {{QStringLiteral("context"), m_context}});
}

void FirefoxView::forgetContext()
{
    m_context.clear();
    m_creating = false;
    m_scrollbarsHidden = false;
    // The list is emptied before the callbacks run, so one that calls withContext again joins a
    // new list rather than the one being walked.
    auto waiting = std::exchange(m_waitingForContext, {});
    for (const auto &then : waiting)
        then(QString(), rv::texts::browserEnded());
}

// Calls then with the context id and an empty error, or with an empty id and the reason. With a
// window at hand this happens before the function returns; otherwise the call is queued, and only
// the first caller starts the creation.
void FirefoxView::withContext(std::function<void(const QString &, const QString &)> then)
{
    if (!m_context.isEmpty()) {
        then(m_context, QString());
        return;
    }
    m_waitingForContext.push_back(std::move(then));
    if (m_creating)
        return;
    m_creating = true;
    QPointer<FirefoxView> self(this);
    // Clears m_creating before the queue is told, so a later call, even one made from a callback,
    // may try to create a window again.
    auto fail = [self](const QString &error) {
        if (!self)
            return;
        self->m_creating = false;
        auto waiting = std::exchange(self->m_waitingForContext, {});
        for (const auto &then : waiting)
            then(QString(), error);
    };
    if (!m_browser) {
        fail(rv::texts::browserNotRunning());
        return;
    }
    m_browser->whenReady(this, [self, fail](const QString &error) {
        if (!self)
            return;
        if (!error.isEmpty()) {
            fail(error);
            return;
        }
        self->m_browser->send(
            QStringLiteral("browsingContext.create"),
            // A window each: a tab behind another one gets its animation frames throttled, and the
            // layout proof waits on them.
            {{QStringLiteral("type"), QStringLiteral("window")}}, [self, fail](const rv::Answer &answer) {
                if (!self)
                    return;
                if (!answer.ok()) {
                    fail(rv::texts::pageSetUpFailed(QStringLiteral("browsingContext.create"),
                                                    answer.error->message));
                    return;
                }
                self->m_context = str(answer.result, "context");
                self->m_creating = false;
                // Sent ahead of the queued callbacks, as is the viewport below, so that the first
                // navigation is requested with the right user agent and laid out at the right
                // size.
                if (!self->m_userAgent.isEmpty()) {
                    self->m_browser->send(QStringLiteral("emulation.setUserAgentOverride"),
                                          {{QStringLiteral("userAgent"), self->m_userAgent},
                                           {QStringLiteral("contexts"), QJsonArray{self->m_context}}});
                }
                self->pushViewport();
                auto waiting = std::exchange(self->m_waitingForContext, {});
                for (const auto &then : waiting)
                    then(self->m_context, QString());
            });
    });
}

void FirefoxView::ScreenChanged()
{
    pushViewport();
    // Back to the screen from the whole page: the page's own scroll bars again.
    if (!WholePage() && m_scrollbarsHidden)
        setScrollbarsHidden(false, {});
}

void FirefoxView::pushViewport()
{
    // Without a window there is nothing to set; withContext pushes the current size itself once
    // the window exists.
    if (m_context.isEmpty() || !m_browser || Width() <= 0 || ScreenHeight() <= 0)
        return;
    m_browser->send(QStringLiteral("browsingContext.setViewport"),
                    {{QStringLiteral("context"), m_context},
                     {QStringLiteral("viewport"), QJsonObject{{QStringLiteral("width"), Width()},
                                                              {QStringLiteral("height"), ScreenHeight()}}},
                     {QStringLiteral("devicePixelRatio"), DeviceScale()}});
}

// A false result means that the address was refused and nothing has started. True means only that
// a load is under way: its outcome, good or bad, is announced later by DocumentComplete.
bool FirefoxView::Navigate(const QString &address, QString *error)
{
    const QUrl url = QUrl::fromUserInput(address, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!url.isValid() || url.isEmpty()) {
        if (error)
            *error = rv::texts::badAddress(address);
        return false;
    }
    // Such an address runs code in the current page instead of loading one, so it is turned away
    // whatever the case of its scheme.
    if (url.scheme().compare(QLatin1String("javascript"), Qt::CaseInsensitive) == 0) {
        if (error)
            *error = rv::texts::addressIsNoPage(address);
        return false;
    }
    // A tab whose page no longer answers (a script that never returns) is left for a fresh one.
    if (!PageAnswers() && m_browser && !m_context.isEmpty()) {
        m_browser->send(QStringLiteral("browsingContext.close"), {{QStringLiteral("context"), m_context}});
        // With the id empty, withContext below opens a new window, and late events of the old one
        // no longer match in onEvent.
        m_context.clear();
        m_scriptsWaiting = 0;
    }
    ++m_generation;
    // The callbacks keep this number and compare it with m_loadSerial. A newer Navigate, a Stop or
    // the end of the browser raises the member, and the older load then ends without touching the
    // state or emitting a signal.
    const quint64 serial = ++m_loadSerial;
    m_loaded = false;
    m_loadError.clear();
    m_scrollbarsHidden = false;
    const QString target = QString::fromUtf8(url.toEncoded());
    QPointer<FirefoxView> self(this);
    withContext([self, serial, target](const QString &context, const QString &why) {
        if (!self || serial != self->m_loadSerial)
            return;
        // Both signals are emitted for a failed load too, so a listener that waits for
        // DocumentComplete is released; m_loaded and m_loadError are set before that and tell
        // which it was.
        auto finish = [self, serial](bool ok, const QString &reason) {
            if (!self || serial != self->m_loadSerial)
                return;
            self->m_loaded = ok;
            self->m_loadError = ok ? QString() : reason;
            emit self->NavigateComplete2();
            emit self->DocumentComplete();
        };
        if (context.isEmpty()) {
            finish(false, why);
            return;
        }
        // With wait set to "complete" the browser answers only after the page has finished
        // loading, so this answer itself marks the end of the load.
        self->m_browser->send(QStringLiteral("browsingContext.navigate"),
                              {{QStringLiteral("context"), context},
                               {QStringLiteral("url"), target},
                               {QStringLiteral("wait"), QStringLiteral("complete")}},
                              [finish](const rv::Answer &answer) {
                                  finish(answer.ok(),
                                         answer.ok() ? QString() : loadReason(answer.error->message));
                              });
    });
    return true;
}

void FirefoxView::Stop()
{
    // A load that has not ended is given up; the tab is left on an empty page.
    if (!m_loaded && m_loadError.isEmpty() && m_loadSerial) {
        // Raising the serial makes the answer of the abandoned load miss its check, so it cannot
        // overwrite the reason set here. No signal is emitted for the stopped load.
        ++m_loadSerial;
        m_loadError = rv::texts::loadInterrupted();
    }
    if (m_browser && !m_context.isEmpty())
        m_browser->send(QStringLiteral("browsingContext.navigate"),
                        {{QStringLiteral("context"), m_context},
                         {QStringLiteral("url"), QStringLiteral("about:blank")},
                         {QStringLiteral("wait"), QStringLiteral("none")}});
}

// The clock runs from the first waiting script and restarts with each answer. With scripts sent at
// 0 s and 1 s and the first answered at 2 s, the page counts as silent from 5 s on if the second
// is still waiting.
bool FirefoxView::PageAnswers() const
{
    return m_scriptsWaiting == 0 || m_sinceAnswer.elapsed() < kSilentMs;
}

// Calls a page script by name and hands its result to done as an object; the flag is false on any
// failure. Without a window done runs before this function returns. It also runs when the view has
// been destroyed in the meantime, so a callback that uses the view must check for that itself.
void FirefoxView::runScript(const QString &name, const QJsonObject &args,
                            std::function<void(const QJsonObject &, bool)> done)
{
    if (m_context.isEmpty() || !m_browser) {
        done({}, false);
        return;
    }
    // Only the first waiting script starts the clock. Restarting it for each one sent would let a
    // silent page look alive as long as new scripts kept coming.
    if (m_scriptsWaiting++ == 0)
        m_sinceAnswer.start();
    QPointer<FirefoxView> self(this);
    // The object comes back as JSON text: BiDi's own serialisation of objects is a list of pairs.
    const QString expression = QStringLiteral("(async function () { return JSON.stringify(await %1); })()")
                                   .arg(rv::pageScriptCall(name, args));
    m_browser->send(QStringLiteral("script.evaluate"),
                    {{QStringLiteral("expression"), expression},
                     {QStringLiteral("target"), QJsonObject{{QStringLiteral("context"), m_context},
                                                            {QStringLiteral("sandbox"), kSandbox}}},
                     {QStringLiteral("awaitPromise"), true},
                     {QStringLiteral("resultOwnership"), QStringLiteral("none")}},
                    [self, done](const rv::Answer &answer) {
                        if (self) {
                            --self->m_scriptsWaiting;
                            // A script that threw also arrives as an ok answer, with a type other
                            // than "success": the page did respond, so the clock restarts although
                            // done gets false below.
                            if (answer.ok())
                                self->m_sinceAnswer.start();
                        }
                        const QJsonObject result = answer.result.value(QStringLiteral("result")).toObject();
                        if (!answer.ok() || str(answer.result, "type") != u"success" ||
                            str(result, "type") != u"string") {
                            done({}, false);
                            return;
                        }
                        // The string is parsed back into JSON; text that holds anything but an
                        // object is reported as a failure.
                        const QJsonDocument value = QJsonDocument::fromJson(str(result, "value").toUtf8());
                        done(value.object(), value.isObject());
                    });
}

// The flag is set before the script has run, and then is called whether or not the script
// succeeded, so a chain built on it goes on either way.
void FirefoxView::setScrollbarsHidden(bool hidden, std::function<void()> then)
{
    m_scrollbarsHidden = hidden;
    runScript(QStringLiteral("scrollbars"), {{QStringLiteral("hidden"), hidden}},
              [then](const QJsonObject &, bool) {
                  if (then)
                      then();
              });
}

QJsonObject FirefoxView::screenArgs(int waitMs) const
{
    return {{QStringLiteral("width"), Width()},
            {QStringLiteral("height"), ScreenHeight()},
            {QStringLiteral("ratio"), DeviceScale()},
            {QStringLiteral("waitMs"), waitMs}};
}

// Switches the view to the whole page and leaves it so. Gives nullopt when the layout could not be
// confirmed, rather than sizes that may still change.
void FirefoxView::MeasurePage(std::function<void(std::optional<rv::PageMetrics>)> done)
{
    ShowWholePage();
    // The limit is twice kEngineWaitMs because two scripts run in turn: the scroll bars, then the
    // metrics, which may spend a full kEngineWaitMs waiting for the layout.
    auto answer =
        rv::firstOf<std::optional<rv::PageMetrics>>(this, 2 * kEngineWaitMs, std::nullopt, std::move(done));
    QPointer<FirefoxView> self(this);
    // Measured as the whole page is taken: without scroll bars.
    setScrollbarsHidden(true, [self, answer] {
        if (!self) {
            answer(std::nullopt);
            return;
        }
        self->runScript(QStringLiteral("metrics"), self->screenArgs(kEngineWaitMs),
                        [answer](const QJsonObject &r, bool ok) {
                            if (!ok || !r.value(QStringLiteral("laidOut")).toBool()) {
                                answer(std::nullopt);
                                return;
                            }
                            rv::PageMetrics m;
                            const QJsonValue body = r.value(QStringLiteral("body")),
                                             root = r.value(QStringLiteral("root"));
                            // A document need not have a body, and what is missing leaves its
                            // fields in m at their defaults.
                            if (body.isObject()) {
                                m.bodyScrollHeight = toVariant(body[QStringLiteral("scrollHeight")]);
                                m.bodyMarginTop = toVariant(body[QStringLiteral("marginTop")]);
                                m.bodyMarginBottom = toVariant(body[QStringLiteral("marginBottom")]);
                            }
                            if (root.isObject()) {
                                m.rootScrollHeight = toVariant(root[QStringLiteral("scrollHeight")]);
                                m.rootMarginTop = toVariant(root[QStringLiteral("marginTop")]);
                                m.rootMarginBottom = toVariant(root[QStringLiteral("marginBottom")]);
                            }
                            answer(m);
                        });
    });
}

// Gives an empty picture on failure. The steps run in a fixed order: scroll bars hidden for a
// whole page, layout and pictures ready, canvas colour read for a whole page, screenshot taken,
// and a short page filled up to the height asked.
void FirefoxView::Capture(int quality, std::function<void(PagePicture)> done)
{
    // Kept for the whole chain: the later steps compare it with the current size and give up if
    // the view was resized meanwhile, since the layout was confirmed for the old size.
    const QSize target = size();
    if (target.isEmpty() || m_context.isEmpty() || !m_browser) {
        done({});
        return;
    }
    const int waitMs = kEngineWaitMs + CaptureExtraWaitMs(target);
    auto answer = rv::firstOf<PagePicture>(this, 2 * waitMs + kPictureWaitMs, PagePicture(), std::move(done));
    const bool whole = WholePage();
    const QSize css(Width(), Height());
    QJsonObject args = screenArgs(waitMs);
    args.insert(QStringLiteral("wholePage"), whole);
    args.insert(QStringLiteral("partHeight"), css.height());
    args.insert(QStringLiteral("pictureWaitMs"), kPictureWaitMs);
    QPointer<FirefoxView> self(this);
    auto take = [self, answer, target, css, whole, quality](QColor canvas) {
        // Tested again because reading the canvas colour takes a further round trip, during which
        // the view may be resized or destroyed.
        if (!self || self->size() != target) {
            answer({});
            return;
        }
        // BiDi takes the quality as a fraction from 0 to 1, so 80 is sent as 0.8.
        QJsonObject params{
            {QStringLiteral("context"), self->m_context},
            {QStringLiteral("format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("image/jpeg")},
                                                   {QStringLiteral("quality"), quality / 100.0}}}};
        if (whole) {
            // The document, laid out for its screen, from its top: as tall as the document is, at most
            // as asked; what it lacks of the height asked is the canvas below it.
            params.insert(QStringLiteral("origin"), QStringLiteral("document"));
            params.insert(QStringLiteral("clip"), QJsonObject{{QStringLiteral("type"), QStringLiteral("box")},
                                                              {QStringLiteral("x"), 0},
                                                              {QStringLiteral("y"), 0},
                                                              {QStringLiteral("width"), css.width()},
                                                              {QStringLiteral("height"), css.height()}});
        }
        self->m_browser->send(QStringLiteral("browsingContext.captureScreenshot"), params,
                              [answer, target, whole, canvas](const rv::Answer &shot) {
                                  if (!shot.ok()) {
                                      answer({});
                                      return;
                                  }
                                  PagePicture picture;
                                  picture.jpeg = QByteArray::fromBase64(str(shot.result, "data").toLatin1());
                                  rv::JpegImage jpeg;
                                  // The JPEG is passed on as it came unless a whole page has
                                  // exactly the width asked and is shorter. Asked for 1024 x 3000,
                                  // a 1024 x 2400 picture goes on to be extended, while one 1000
                                  // wide is returned untouched.
                                  if (!whole || !jpeg.loadFromData(picture.jpeg) || jpeg.size() == target ||
                                      jpeg.width() != target.width() || jpeg.height() > target.height()) {
                                      answer(std::move(picture));
                                      return;
                                  }
                                  // Shorter than asked: the canvas below the document, as the view of a
                                  // taller screen would show it.
                                  QImage whole(target, QImage::Format_RGB32);
                                  if (whole.isNull() || jpeg.image().isNull()) {
                                      answer({});
                                      return;
                                  }
                                  // The canvas colour goes on first and the page over it from the
                                  // top. In the example of 3000 and 2400 rows, the last 600 keep
                                  // the colour. The painter is a temporary, so painting has ended
                                  // before the image is handed on.
                                  whole.fill(canvas);
                                  QPainter(&whole).drawImage(0, 0, jpeg.image());
                                  // The JPEG bytes stay empty here because they no longer match
                                  // the extended image; the caller finds either bytes or an image.
                                  answer(PagePicture{QByteArray(), whole});
                              });
    };
    auto afterProof = [self, answer, target, take, whole](const QJsonObject &ready, bool ok) {
        if (!self || !ok || !ready.value(QStringLiteral("laidOut")).toBool() || self->size() != target) {
            answer({});
            return;
        }
        // A picture of the screen alone is never extended, so the colour passed here is not used
        // and the canvas script is spared.
        if (!whole) {
            take(Qt::white);
            return;
        }
        self->runScript(QStringLiteral("canvas"), {}, [take](const QJsonObject &r, bool ok) {
            take(ok ? QColor(r.value(QStringLiteral("r")).toInt(), r.value(QStringLiteral("g")).toInt(),
                             r.value(QStringLiteral("b")).toInt())
                    : QColor(Qt::white));
        });
    };
    auto proof = [self, args, afterProof] {
        if (self)
            self->runScript(QStringLiteral("pictureready"), args, afterProof);
    };
    // The scroll bars go before the layout is confirmed, since hiding them can change the width of
    // the page and so its line breaks and height.
    if (whole && !m_scrollbarsHidden)
        setScrollbarsHidden(true, proof);
    else
        proof();
}

void FirefoxView::ReadUserAgent(std::function<void(std::optional<QString>)> done)
{
    auto answer = rv::firstOf<std::optional<QString>>(this, kEngineWaitMs, std::nullopt, std::move(done));
    runScript(QStringLiteral("useragent"), {}, [answer](const QJsonObject &r, bool ok) {
        const QJsonValue agent = r.value(QStringLiteral("userAgent"));
        if (ok && agent.isString())
            answer(agent.toString());
        else
            answer(std::nullopt);
    });
}

void FirefoxView::ReadLocation(std::function<void(std::optional<QString>)> done)
{
    auto answer = rv::firstOf<std::optional<QString>>(this, kEngineWaitMs, std::nullopt, std::move(done));
    runScript(QStringLiteral("location"), {}, [answer](const QJsonObject &r, bool ok) {
        const QJsonValue href = r.value(QStringLiteral("href"));
        answer(ok && href.isString() ? std::optional<QString>(href.toString()) : std::nullopt);
    });
}

// A null text sends no userText at all, while an empty but non-null one is sent as an empty reply
// to a prompt.
void FirefoxView::AnswerDialog(bool accept, const QString &text)
{
    if (!m_browser || m_context.isEmpty())
        return;
    QJsonObject params{{QStringLiteral("context"), m_context}, {QStringLiteral("accept"), accept}};
    if (!text.isNull())
        params.insert(QStringLiteral("userText"), text);
    m_browser->send(QStringLiteral("browsingContext.handleUserPrompt"), params);
}

void FirefoxView::onEvent(const QString &method, const QJsonObject &params)
{
    // Events of every window of the browser arrive here. Those of other views, and of frames
    // inside this page, carry another context id and are dropped.
    if (m_context.isEmpty() || str(params, "context") != m_context)
        return;
    // The window has gone without the view closing it. With the id forgotten, the next withContext
    // creates a new one.
    if (method == u"browsingContext.contextDestroyed") {
        m_context.clear();
        m_scrollbarsHidden = false;
        return;
    }
    if (method == u"browsingContext.userPromptOpened") {
        // The session dismisses prompts by itself; one it leaves open is answered here when the view
        // answers by itself, else the window is asked.
        if (str(params, "handler") != u"ignore")
            return;
        const QString type = str(params, "type");
        // A beforeunload question is accepted so that leaving the page can go on; other dialogs
        // are dismissed.
        if (AnswersByItself()) {
            AnswerDialog(type == u"beforeunload", QString());
            return;
        }
        emit PageDialogOpening(
            PageDialog{type, str(params, "message"), str(params, "defaultValue"), QString()});
        return;
    }
    // The scroll bars were hidden in the document now being left. Clearing the flag makes the next
    // whole-page Capture hide them again in the new one.
    if (method == u"browsingContext.navigationStarted")
        m_scrollbarsHidden = false;
}
