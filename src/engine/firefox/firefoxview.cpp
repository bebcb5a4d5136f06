/*
 * Drives one Firefox tab as a page that can be loaded, measured and photographed, by sending
 * WebDriver BiDi commands and reacting to the tab's events. The tab is made on the first load, not
 * with the view: Navigate goes through withContext, then whenLaidOut, then the navigate command,
 * whose answer ends the load. Nearly everything is asynchronous, so callbacks hold a QPointer to
 * the view and check the load's serial or the viewport epoch before acting. Callers that must wait
 * are queued, and the queues are run or dropped when the tab or the browser goes.
 */
#include "engine/firefox/firefoxview.h"

#include "engine/enginetexts.h"
#include "engine/firefox/bidicontext.h"
#include "engine/firefox/firefoxprocess.h"
#include "engine/pagescripts.h"

#include <QJsonArray>
#include <QTimer>

namespace rv {

namespace {

// Expressions run in a sandbox of this name, which sees the page's DOM but has JavaScript globals
// of its own, so page variables and ours do not collide.
const QString kSandbox = QStringLiteral("resolvista");
// A viewport answers within milliseconds; a tab whose content process went never answers, and a
// load waiting for it goes on at whatever size the tab has.
constexpr int kViewportWaitMs = 5000;

// A missing key and a value that is not a string both give an empty string, so callers test for
// emptiness.
QString str(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

// Firefox's reasons read "Error: NS_ERROR_FILE_NOT_FOUND": the code is what says it.
QString loadReason(const QString &message)
{
    // "Error: NS_ERROR_FILE_NOT_FOUND" loses its first 7 characters and becomes
    // "NS_ERROR_FILE_NOT_FOUND"; a message without the prefix is kept whole.
    QString reason = message;
    if (reason.startsWith(QLatin1String("Error: ")))
        reason = reason.mid(7);
    // An empty message, or one that held the prefix alone, falls back to the general text.
    return reason.isEmpty() ? texts::pageNotLoaded() : reason;
}

} // namespace

FirefoxView::FirefoxView(FirefoxProcess *browser, const QString &userAgent, QWidget *parent)
    : ScriptedView(parent), m_browser(browser), m_userAgent(userAgent)
{
    // The starting size. There is no tab to tell yet; withContext sends the size once it has made
    // one.
    SetWidth(1024);
    SetHeight(768);
    // forgetContext comes first: a load still waiting for its tab is finished through its queued
    // callback, and giveUpLoad then deals with one that had got further.
    connect(browser, &BrowserHost::died, this, [this] {
        forgetContext();
        // A load under way ends with the browser.
        if (giveUpLoad(texts::browserEnded()))
            emit DocumentComplete();
    });
}

FirefoxView::~FirefoxView()
{
    // Replies may still arrive after this; they find their QPointer to the view null and do
    // nothing more with it.
    leaveContext();
}

// Safe to call without a tab or a user context: each part is skipped when there is nothing to let
// go of.
void FirefoxView::leaveContext()
{
    if (m_context)
        m_context->abandon();
    m_context = nullptr;
    // An empty id means the tab lives in the browser's default user context, which is shared and
    // must stay. Removing a user context also closes the tabs in it.
    if (m_browser && !m_userContext.isEmpty())
        m_browser->send(QStringLiteral("browser.removeUserContext"),
                        {{QStringLiteral("userContext"), m_userContext}});
    // Cleared so that the same user context is not removed a second time by the next call.
    m_userContext.clear();
}

bool FirefoxView::canTakePicture() const
{
    // Both are QPointers, so this also turns false when either object has been deleted.
    return m_context && m_browser;
}

QString FirefoxView::contextId() const
{
    return m_context ? m_context->id() : QString();
}

// Without a tab the reply runs before send returns, so a caller must have its own state in order
// before calling.
void FirefoxView::send(const QString &method, const QJsonObject &params,
                       std::function<void(const Answer &)> reply)
{
    if (m_context) {
        m_context->send(method, params, std::move(reply));
        return;
    }
    if (reply)
        reply(Answer{{}, ProtocolError{ProtocolError::Kind::Closed, 0, texts::browserNotRunning(), {}}});
}

// Resets everything tied to the browser, without sending it any command. Viewport waiters are
// dropped, since the died handler ends their load, but callers waiting for a tab are told why they
// get none.
void FirefoxView::forgetContext()
{
    forgetRequests();
    m_context = nullptr;
    m_userContext.clear(); // gone with the browser
    m_creating = false;
    laidOutAnyway(false);
    forgetPage();
    // The list is emptied before its callbacks run: one of them may call withContext again, which
    // would otherwise grow the vector during the loop.
    auto waiting = std::exchange(m_waitingForContext, {});
    for (const auto &then : waiting)
        then(QString(), texts::browserEnded());
}

// Makes the tab in steps, each started by the answer to the one before: browser ready, a user
// context if loads are apart, the window, its settings, the preload script. Only then are the
// queued callers run. With a tab already there, the callback runs at once, before this returns.
void FirefoxView::withContext(std::function<void(const QString &, const QString &)> then)
{
    if (m_context) {
        then(m_context->id(), QString());
        return;
    }
    // Queued before the check below, so calls made while a tab is being created share it: two such
    // calls give one tab and two callbacks.
    m_waitingForContext.push_back(std::move(then));
    if (m_creating)
        return;
    m_creating = true;
    QPointer<FirefoxView> self(this);
    // Each failing step ends here. Clearing m_creating lets a later call try again, and each
    // queued caller gets an empty id with the reason.
    auto fail = [self](const QString &error) {
        if (!self)
            return;
        self->m_creating = false;
        auto waiting = std::exchange(self->m_waitingForContext, {});
        for (const auto &then : waiting)
            then(QString(), error);
    };
    if (!m_browser) {
        fail(texts::browserNotRunning());
        return;
    }
    m_browser->whenReady(this, [self, fail](const QString &error) {
        if (!self)
            return;
        if (!error.isEmpty()) {
            fail(error);
            return;
        }
        // A window each: a tab behind another one gets its animation frames throttled, and the
        // layout proof waits on them.
        auto create = [self, fail](const QString &userContext) {
            QJsonObject params{{QStringLiteral("type"), QStringLiteral("window")}};
            if (!userContext.isEmpty())
                params.insert(QStringLiteral("userContext"), userContext);
            self->m_browser->send(
                QStringLiteral("browsingContext.create"), params, [self, fail](const Answer &answer) {
                    if (!self)
                        return;
                    if (!answer.ok()) {
                        fail(texts::pageSetUpFailed(QStringLiteral("browsingContext.create"),
                                                    answer.error->message));
                        return;
                    }
                    // From here on send and contextId work for the tab, which the steps below rely
                    // on.
                    self->m_context = self->m_browser->context(str(answer.result, "context"));
                    self->m_creating = false;
                    // The handlers are in place before the subscription below asks for network
                    // events, so none arrives unheard.
                    self->listen();
                    // Its requests (its frames' too) are counted for the run's readiness.
                    self->m_browser->send(
                        QStringLiteral("session.subscribe"),
                        {{QStringLiteral("events"), QJsonArray{QStringLiteral("network.beforeRequestSent"),
                                                               QStringLiteral("network.responseCompleted"),
                                                               QStringLiteral("network.fetchError")}},
                         {QStringLiteral("contexts"), QJsonArray{self->contextId()}}});
                    // Asked for before the queued callers run, thus ahead of the first navigate
                    // command.
                    if (!self->m_userAgent.isEmpty()) {
                        self->send(QStringLiteral("emulation.setUserAgentOverride"),
                                   {{QStringLiteral("userAgent"), self->m_userAgent},
                                    {QStringLiteral("contexts"), QJsonArray{self->contextId()}}});
                    }
                    // Leaves a viewport pending, so the first load, on reaching whenLaidOut, waits
                    // for the size instead of starting at the window's own.
                    self->pushViewport();
                    auto ready = [self] {
                        if (!self)
                            return;
                        auto waiting = std::exchange(self->m_waitingForContext, {});
                        for (const auto &then : waiting)
                            then(self->contextId(), QString());
                    };
                    // With no clock set there is no answer to wait for, and the callers run
                    // straight away.
                    if (self->m_documentScript.isEmpty()) {
                        ready();
                        return;
                    }
                    // Before the first load: its document already has the clock.
                    self->m_browser->send(
                        QStringLiteral("script.addPreloadScript"),
                        {{QStringLiteral("functionDeclaration"),
                          QStringLiteral("() => { %1 }").arg(self->m_documentScript)},
                         {QStringLiteral("contexts"), QJsonArray{self->contextId()}}},
                        [ready, fail](const Answer &added) {
                            // The callers wait for this answer because a preload script affects
                            // only documents created after it was added.
                            if (added.ok())
                                ready();
                            else
                                fail(texts::pageSetUpFailed(QStringLiteral("script.addPreloadScript"),
                                                            added.error->message));
                        });
                });
        };
        // Tabs that are not apart share the default user context, and with it cookies and storage.
        if (!self->LoadsApart()) {
            create(QString());
            return;
        }
        // A page apart: a user context of its own (cookies, storage, caches, service workers),
        // which goes with the tab.
        if (!self->m_userContext.isEmpty())
            self->m_browser->send(QStringLiteral("browser.removeUserContext"),
                                  {{QStringLiteral("userContext"), std::exchange(self->m_userContext, {})}});
        // Held apart from the view: if the view goes before the answer comes, the new user context
        // must still be removed, and only the browser is left to ask.
        QPointer<FirefoxProcess> browser = self->m_browser;
        browser->send(QStringLiteral("browser.createUserContext"), {},
                      [self, browser, fail, create](const Answer &answer) {
                          const QString id = str(answer.result, "userContext");
                          if (!self) {
                              if (browser && !id.isEmpty())
                                  browser->send(QStringLiteral("browser.removeUserContext"),
                                                {{QStringLiteral("userContext"), id}});
                              return;
                          }
                          // An answer that succeeds but carries no id counts as a failure too;
                          // going on would put the page in the shared user context.
                          if (!answer.ok() || id.isEmpty()) {
                              fail(texts::pageSetUpFailed(QStringLiteral("browser.createUserContext"),
                                                          answer.ok() ? QString() : answer.error->message));
                              return;
                          }
                          // Stored before the window is asked for, so that it can still be removed
                          // if creating the window fails.
                          self->m_userContext = id;
                          create(id);
                      });
    });
}

void FirefoxView::ScreenChanged()
{
    // Sent first, so that with a tab the new viewport is already counted as pending when the base
    // class acts on the change.
    pushViewport();
    ScriptedView::ScreenChanged();
}

void FirefoxView::pushViewport()
{
    // With no tab or no usable size nothing is sent and nothing becomes pending, so whenLaidOut
    // does not wait on it.
    if (!m_context || !m_browser || Width() <= 0 || ScreenHeight() <= 0)
        return;
    // The screen the page is laid out for, before the size: what the page's resize handlers read
    // of screen.* and device-width is already the new one.
    if (m_screenOverride) {
        // Only "unknown command" switches the override off for this view; after other errors it is
        // tried again with the next size.
        QPointer<FirefoxView> self(this);
        send(QStringLiteral("emulation.setScreenSettingsOverride"),
             {{QStringLiteral("contexts"), QJsonArray{contextId()}},
              {QStringLiteral("screenArea"),
               QJsonObject{{QStringLiteral("width"), Width()}, {QStringLiteral("height"), ScreenHeight()}}}},
             [self](const Answer &answer) {
                 // An older Firefox does not know it: its pages see its own screen.
                 if (self && answer.error && answer.error->word == QLatin1String("unknown command"))
                     self->m_screenOverride = false;
             });
    }
    // Counted before sending, because send can answer at once. With two size changes in a row the
    // count is 2: the first answer brings it to 1 and returns, the second brings it to 0 and runs
    // the waiters. A refused viewport counts as answered too.
    ++m_viewportsPending;
    QPointer<FirefoxView> self(this);
    send(QStringLiteral("browsingContext.setViewport"),
         {{QStringLiteral("context"), contextId()},
          {QStringLiteral("viewport"),
           QJsonObject{{QStringLiteral("width"), Width()}, {QStringLiteral("height"), ScreenHeight()}}},
          {QStringLiteral("devicePixelRatio"), DeviceScale()}},
         [self, epoch = m_viewportEpoch](const Answer &) {
             // Those of a tab let go of (or no longer waited for) were counted out with it.
             if (!self || epoch != self->m_viewportEpoch || --self->m_viewportsPending > 0)
                 return;
             // Taken out before running, since a callback may ask for another viewport and queue
             // itself again.
             auto after = std::exchange(self->m_afterViewport, {});
             for (const auto &then : after)
                 then();
         });
}

void FirefoxView::laidOutAnyway(bool run)
{
    // Makes late answers harmless. Say one viewport is pending in epoch 0 when the tab is dropped,
    // and the new tab has one pending in epoch 1: without the epoch, the old answer would take the
    // count from 1 to 0 and start the new load before its size is set.
    ++m_viewportEpoch;
    m_viewportsPending = 0;
    auto after = std::exchange(m_afterViewport, {});
    for (const auto &then : after) {
        if (run)
            then();
    }
}

void FirefoxView::whenLaidOut(std::function<void()> then)
{
    // Nothing pending means the size is in place, and the callback runs before this returns.
    if (m_viewportsPending == 0) {
        then();
        return;
    }
    m_afterViewport.push_back(std::move(then));
    // The timer remembers its epoch, so it does nothing once the tab it waited on was let go of or
    // its waiters were released by another time-out.
    QTimer::singleShot(kViewportWaitMs, this, [this, epoch = m_viewportEpoch] {
        if (epoch == m_viewportEpoch)
            laidOutAnyway(true);
    });
}

// True means only that the load has begun; how it ends is reported through finishLoad. False means
// the address gave nothing to load, and the current page is left as it is.
bool FirefoxView::Navigate(const QString &address, QString *error)
{
    const QString target = AddressToLoad(address, error);
    if (target.isEmpty())
        return false;
    // A tab whose page no longer answers (a script that never returns) is left for a fresh one,
    // and so is every tab whose loads are apart.
    if (LoadsApart() && m_context) {
        // The old load's viewport waiters are dropped rather than run, as the load begun below
        // replaces theirs.
        leaveContext();
        laidOutAnyway(false);
        forgetPage();
    } else if (!PageAnswers() && m_browser && m_context) {
        // The tab is closed by itself here: it belongs to the shared user context, which other
        // tabs may be using.
        m_context->close();
        m_context = nullptr;
        laidOutAnyway(false);
        forgetPage();
    }
    // Each later step compares this serial with the current load, so an older load's callbacks
    // fall silent once another has begun.
    const quint64 serial = startLoad();
    QPointer<FirefoxView> self(this);
    withContext([self, serial, target](const QString &context, const QString &why) {
        if (!self || !self->isCurrentLoad(serial))
            return;
        // A status of 0 stands for no HTTP status, as when the tab could not be made.
        auto finish = [self, serial](bool ok, const QString &reason, int status = 0) {
            if (self)
                self->finishLoad(serial, ok, reason, status);
        };
        if (context.isEmpty()) {
            finish(false, why);
            return;
        }
        // Loaded at the size asked for: the page's own scripts see it from the start.
        self->whenLaidOut([self, serial, context, target, finish] {
            // Asked again because waiting for the viewport can take up to kViewportWaitMs, time
            // enough for another load to start.
            if (!self || !self->isCurrentLoad(serial))
                return;
            // The tab may have gone during the wait. When it is destroyed its waiters are run with
            // m_context already null, so contextId() is empty, differs from the id captured here,
            // and the load ends as page closed.
            if (context != self->contextId()) {
                finish(false, texts::pageClosed());
                return;
            }
            // With "complete" the answer comes after the document's load event, so the answer
            // itself marks the end of the load.
            self->send(QStringLiteral("browsingContext.navigate"),
                       {{QStringLiteral("context"), context},
                        {QStringLiteral("url"), target},
                        {QStringLiteral("wait"), QStringLiteral("complete")}},
                       [self, finish](const Answer &answer) {
                           // The status of the answer to this navigation's document, seen before it ended.
                           const int status =
                               self && answer.ok() && str(answer.result, "navigation") == self->m_navigation
                                   ? self->m_navigationStatus
                                   : 0;
                           finish(answer.ok(), answer.ok() ? QString() : loadReason(answer.error->message),
                                  status);
                       });
        });
    });
    return true;
}

void FirefoxView::SetClock(qint64 ms)
{
    // Only stored: withContext installs it while making a tab, so it has to be set before that. A
    // tab already open keeps what it was made with.
    m_documentScript = clockScript(ms);
}

void FirefoxView::Stop()
{
    // A load that has not ended is given up; the tab is left on an empty page.
    giveUpLoad(texts::loadInterrupted());
    // Waits for nothing ("none") and passes no reply: the empty page is not a load of its own.
    if (m_browser && m_context)
        send(QStringLiteral("browsingContext.navigate"),
             {{QStringLiteral("context"), contextId()},
              {QStringLiteral("url"), QStringLiteral("about:blank")},
              {QStringLiteral("wait"), QStringLiteral("none")}});
}

// The expression must yield a string, or a promise of one, since awaitPromise waits for it. A
// result such as the number 5 gives nullopt, as do a thrown exception, a failed command and a
// missing tab. An empty string is a valid result and differs from nullopt.
void FirefoxView::evaluate(const QString &expression, std::function<void(std::optional<QString>)> done)
{
    if (!m_context || !m_browser) {
        done(std::nullopt);
        return;
    }
    send(QStringLiteral("script.evaluate"),
         {{QStringLiteral("expression"), expression},
          {QStringLiteral("target"),
           QJsonObject{{QStringLiteral("context"), contextId()}, {QStringLiteral("sandbox"), kSandbox}}},
          {QStringLiteral("awaitPromise"), true},
          {QStringLiteral("resultOwnership"), QStringLiteral("none")}},
         [done](const Answer &answer) {
             // Two levels: the outer "type" tells success from exception, the inner "result" holds
             // the value with a type of its own.
             const QJsonObject result = answer.result.value(QStringLiteral("result")).toObject();
             if (!answer.ok() || str(answer.result, "type") != u"success" ||
                 str(result, "type") != u"string") {
                 done(std::nullopt);
                 return;
             }
             done(str(result, "value"));
         });
}

void FirefoxView::takePicture(bool whole, const CaptureOptions &options,
                              std::function<void(PagePicture)> done)
{
    // BiDi takes the quality as a fraction, so 80 is sent as 0.8. Without the additions below, the
    // picture is of the viewport.
    QJsonObject params{
        {QStringLiteral("context"), contextId()},
        {QStringLiteral("format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("image/jpeg")},
                                               {QStringLiteral("quality"), options.quality / 100.0}}}};
    if (whole) {
        // The document, laid out for its screen, from its top: as tall as the document is, at most
        // as asked.
        params.insert(QStringLiteral("origin"), QStringLiteral("document"));
        // The box starts at the document's top left corner and is measured in CSS pixels, not in
        // those of the device scale.
        params.insert(QStringLiteral("clip"), QJsonObject{{QStringLiteral("type"), QStringLiteral("box")},
                                                          {QStringLiteral("x"), 0},
                                                          {QStringLiteral("y"), 0},
                                                          {QStringLiteral("width"), Width()},
                                                          {QStringLiteral("height"), Height()}});
    }
    send(QStringLiteral("browsingContext.captureScreenshot"), params, [done](const Answer &shot) {
        PagePicture picture;
        // On failure the picture stays empty, but done is still called, so the caller is not left
        // waiting.
        if (shot.ok())
            picture.jpeg = QByteArray::fromBase64(str(shot.result, "data").toLatin1());
        done(std::move(picture));
    });
}

void FirefoxView::AnswerDialog(bool accept, const QString &text)
{
    if (!m_browser || !m_context)
        return;
    QJsonObject params{{QStringLiteral("context"), contextId()}, {QStringLiteral("accept"), accept}};
    // A null text means none was given and leaves the field out; an empty but non-null one is
    // sent, answering a prompt with an empty string.
    if (!text.isNull())
        params.insert(QStringLiteral("userText"), text);
    send(QStringLiteral("browsingContext.handleUserPrompt"), params);
}

void FirefoxView::listen()
{
    if (!m_context)
        return;
    // m_context is nulled before the waiters run: that is how a load waiting for its viewport
    // notices that the tab has gone.
    m_context->on(QStringLiteral("browsingContext.contextDestroyed"), [this](const QJsonObject &) {
        m_context = nullptr;
        laidOutAnyway(true);
        forgetPage();
    });
    m_context->on(QStringLiteral("browsingContext.userPromptOpened"),
                  [this](const QJsonObject &params) { onPromptOpened(params); });
    // Requests of the document being left would otherwise keep the new one from counting as quiet.
    m_context->on(QStringLiteral("browsingContext.navigationStarted"), [this](const QJsonObject &) {
        newDocument();
        forgetRequests();
    });
    // The tab's own documents only: a frame is a browsing context of its own, and a request of the
    // page's has no navigation.
    m_context->on(QStringLiteral("network.responseCompleted"), [this](const QJsonObject &params) {
        const QJsonValue navigation = params.value(QStringLiteral("navigation"));
        if (!navigation.isString())
            return;
        // Overwritten by each later answer: a redirect from 301 to 200 within one navigation
        // leaves 200. Navigate compares the id, so that a status left by an earlier navigation is
        // not taken for its own.
        m_navigation = navigation.toString();
        m_navigationStatus =
            params.value(QStringLiteral("response")).toObject().value(QStringLiteral("status")).toInt();
    });
    m_context->on(QStringLiteral("network.beforeRequestSent"),
                  [this](const QJsonObject &params) { onRequestStarted(params); });
    // A request ends either way; leaving out failed ones would keep them in flight until the next
    // document.
    for (const char *ended : {"network.responseCompleted", "network.fetchError"})
        m_context->on(QLatin1String(ended), [this](const QJsonObject &params) { onRequestEnded(params); });
}

namespace {

QString requestId(const QJsonObject &params)
{
    // The outer "request" is the object describing the request, the inner one its id.
    return params.value(QStringLiteral("request")).toObject().value(QStringLiteral("request")).toString();
}

} // namespace

void FirefoxView::onRequestStarted(const QJsonObject &params)
{
    // A redirect goes on under the same id.
    const QString id = requestId(params);
    // Each hop of a redirect announces the request again; the id is already in the set, so the
    // chain counts as one.
    if (!m_inFlight.contains(id)) {
        m_inFlight.insert(id);
        // Pictures, fonts and media are what a new size of the screen may ask for.
        const QString destination = params.value(QStringLiteral("request"))
                                        .toObject()
                                        .value(QStringLiteral("destination"))
                                        .toString();
        // Both counters only rise during the view's life; forgetRequests empties the set in flight
        // but leaves them alone.
        if (destination != u"image" && destination != u"font" && destination != u"audio" &&
            destination != u"video" && destination != u"track")
            ++m_requestsStarted;
        else
            ++m_layoutRequestsStarted;
    }
}

void FirefoxView::onRequestEnded(const QJsonObject &params)
{
    // An id not in the set, such as one from the document before, changes nothing. With three
    // requests in flight, only the end of the last starts the quiet time.
    if (m_inFlight.remove(requestId(params)) && m_inFlight.isEmpty())
        m_quietFor.start();
}

void FirefoxView::forgetRequests()
{
    m_inFlight.clear();
    // Started here too, so a document that requests nothing more still gathers quiet time.
    m_quietFor.start();
}

std::optional<PageRequests> FirefoxView::Requests() const
{
    // No tab gives nullopt, which a caller can tell from a tab with no requests.
    if (!m_context)
        return std::nullopt;
    // The quiet time reads 0 while a request is in flight, as m_quietFor then still holds an
    // earlier start.
    return PageRequests{int(m_inFlight.size()), m_requestsStarted,
                        m_inFlight.isEmpty() && m_quietFor.isValid() ? m_quietFor.elapsed() : 0,
                        m_layoutRequestsStarted};
}

void FirefoxView::onPromptOpened(const QJsonObject &params)
{
    // The session dismisses prompts by itself; one it leaves open is answered here when the view
    // answers by itself, else the window is asked.
    if (str(params, "handler") != u"ignore")
        return;
    const QString type = str(params, "type");
    if (AnswersByItself()) {
        // Accepting "beforeunload" lets the page be left, so a navigation is not held up; other
        // kinds are dismissed, without any text.
        AnswerDialog(type == u"beforeunload", QString());
        return;
    }
    emit PageDialogOpening(PageDialog{type, str(params, "message"), str(params, "defaultValue"), QString()});
}

} // namespace rv
