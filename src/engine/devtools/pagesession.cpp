#include "engine/devtools/pagesession.h"

#include "engine/devtools/browserprocess.h"

#include <QJsonArray>
#include <QTimer>
#include <memory>

namespace rv {

namespace {

// A renderer that has not run a trivial script in this time while a new page is asked for is
// hung (a script that never returns); it is ended and the page loaded in a fresh one.
constexpr int kRendererAnswerMs = 3000;

const QString kWorldName = QStringLiteral("resolvista");

QString str(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

} // namespace

PageSession::PageSession(BrowserProcess *browser, QObject *parent) : QObject(parent), m_browser(browser)
{
    connect(browser, &BrowserProcess::eventReceived, this, &PageSession::onEvent);
    connect(browser, &BrowserProcess::died, this, [this] {
        dropPage(QStringLiteral("Браузер завершил работу. Он будет запущен снова при переходе."));
    });
}

PageSession::~PageSession()
{
    m_queue.clear();
    if (m_browser && !m_targetId.isEmpty())
        m_browser->send(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), m_targetId}});
}

bool PageSession::ensurePage(QString *error)
{
    if (hasPage() || m_creating)
        return true;
    if (!m_browser) {
        if (error)
            *error = QStringLiteral("the browser is gone");
        return false;
    }
    QString why;
    if (!m_browser->start(&why)) {
        if (error)
            *error = why;
        return false;
    }
    createPage();
    return true;
}

void PageSession::createPage()
{
    m_creating = true;
    QPointer<PageSession> self(this);
    auto fail = [self](const QString &error) {
        if (self)
            self->dropPage(error);
    };
    m_browser->whenReady(this, [self, fail](const QString &error) {
        if (!self)
            return;
        if (!error.isEmpty()) {
            fail(error);
            return;
        }
        self->m_browser->send(
            // A window of its own: a page in a tab behind another one would not be drawn.
            QStringLiteral("Target.createTarget"),
            {{QStringLiteral("url"), QStringLiteral("about:blank")}, {QStringLiteral("newWindow"), true}}, {},
            [self, fail](const QJsonObject &result, const QString &error) {
                if (!self)
                    return;
                const QString targetId = str(result, "targetId");
                if (!error.isEmpty() || targetId.isEmpty()) {
                    fail(error);
                    return;
                }
                self->m_browser->send(
                    QStringLiteral("Target.attachToTarget"),
                    {{QStringLiteral("targetId"), targetId}, {QStringLiteral("flatten"), true}}, {},
                    [self, fail, targetId](const QJsonObject &result, const QString &error) {
                        if (!self)
                            return;
                        const QString sessionId = str(result, "sessionId");
                        if (!error.isEmpty() || sessionId.isEmpty()) {
                            fail(error);
                            return;
                        }
                        self->attached(targetId, sessionId);
                    });
            });
    });
}

void PageSession::attached(const QString &targetId, const QString &sessionId)
{
    m_targetId = targetId;
    m_sessionId = sessionId;
    // The page's events only come once its domains are on; what was asked meanwhile (the first
    // address) waits until the settings have been answered, or its first events would be lost.
    m_creating = false;
    m_setupReplies = 0;
    m_sentScale = 1.0; // a new page starts at the browser's own ratio
    m_settingUp = true;
    applySettings();
    m_settingUp = false;
    m_creating = true;
}

void PageSession::setUpAnswered()
{
    if (--m_setupReplies > 0 || !m_creating)
        return;
    m_creating = false;
    emit pageCreated();
    // Commands keep their order: what was asked before the page existed goes now.
    auto queue = std::exchange(m_queue, {});
    for (Pending &p : queue)
        send(p.method, p.params, std::move(p.reply));
}

void PageSession::applySettings()
{
    send(QStringLiteral("Page.enable"));
    // Lifecycle events name the document they belong to: a load of an earlier one is told apart.
    send(QStringLiteral("Page.setLifecycleEventsEnabled"), {{QStringLiteral("enabled"), true}});
    // Requests are only counted (for the loading percentage); no bodies are kept for us.
    send(QStringLiteral("Network.enable"),
         {{QStringLiteral("maxTotalBufferSize"), 0}, {QStringLiteral("maxResourceBufferSize"), 0}});
    send(QStringLiteral("Page.setInterceptFileChooserDialog"), {{QStringLiteral("enabled"), true}});
    sendViewport(true, true);
    setUserAgent(m_userAgent);
}

void PageSession::send(const QString &method, const QJsonObject &params, Reply reply)
{
    if (m_settingUp) {
        ++m_setupReplies;
        QPointer<PageSession> self(this);
        m_browser->send(method, params, m_sessionId,
                        [self, reply = std::move(reply)](const QJsonObject &result, const QString &error) {
                            if (reply)
                                reply(result, error);
                            if (self)
                                self->setUpAnswered();
                        });
        return;
    }
    if (m_creating) {
        m_queue.push_back({method, params, std::move(reply)});
        return;
    }
    if (!hasPage() || !m_browser) {
        if (reply)
            reply({}, QStringLiteral("no page"));
        return;
    }
    flushViewport(); // whatever comes next sees the page at its size
    m_browser->send(method, params, m_sessionId, std::move(reply));
}

void PageSession::setUserAgent(const QString &userAgent)
{
    m_userAgent = userAgent;
    if (!hasPage())
        return;
    const QString identity = userAgent.isEmpty() && m_browser ? m_browser->userAgent() : userAgent;
    if (!identity.isEmpty())
        send(QStringLiteral("Emulation.setUserAgentOverride"), {{QStringLiteral("userAgent"), identity}});
}

void PageSession::setViewport(QSize size, bool scrollbarsHidden, double scale)
{
    const bool sizeChanged = size != m_viewport || scale != m_scale;
    m_scale = scale;
    const bool barsChanged = scrollbarsHidden != m_scrollbarsHidden;
    m_viewport = size;
    m_scrollbarsHidden = scrollbarsHidden;
    // A page being made gets them all once it is there. Changes come in pairs (width, then
    // height): they go together, before the next command or once this turn of the event loop ends.
    if (!hasPage() || (!sizeChanged && !barsChanged))
        return;
    const bool scheduled = m_viewportPending || m_scrollbarsPending;
    m_viewportPending = m_viewportPending || sizeChanged;
    m_scrollbarsPending = m_scrollbarsPending || barsChanged;
    if (!scheduled)
        QTimer::singleShot(0, this, [this] { flushViewport(); });
}

void PageSession::flushViewport()
{
    if (!m_viewportPending && !m_scrollbarsPending)
        return;
    const bool size = std::exchange(m_viewportPending, false);
    const bool scrollbars = std::exchange(m_scrollbarsPending, false);
    if (hasPage())
        sendViewport(size, scrollbars);
}

void PageSession::sendViewport(bool size, bool scrollbars)
{
    // A side of 0 would mean "no override" to the browser; an empty view shows nothing anyway.
    if (m_viewport.isEmpty()) {
        if (scrollbars)
            send(QStringLiteral("Emulation.setScrollbarsHidden"),
                 {{QStringLiteral("hidden"), m_scrollbarsHidden}});
        return;
    }
    auto metrics = [this](QSize s) {
        send(QStringLiteral("Emulation.setDeviceMetricsOverride"),
             {{QStringLiteral("width"), s.width()},
              {QStringLiteral("height"), s.height()},
              {QStringLiteral("screenWidth"), s.width()},
              {QStringLiteral("screenHeight"), s.height()},
              {QStringLiteral("deviceScaleFactor"), m_scale},
              {QStringLiteral("mobile"), false}});
    };
    // The page takes the change of its scroll bars, and of its pixel ratio (resolution media
    // queries, their change events), only with a change of its size.
    const bool scaleChanged = m_scale != std::exchange(m_sentScale, m_scale);
    if (scrollbars)
        send(QStringLiteral("Emulation.setScrollbarsHidden"),
             {{QStringLiteral("hidden"), m_scrollbarsHidden}});
    if ((scrollbars && !size) || scaleChanged)
        metrics(m_viewport + QSize(0, 1));
    if (size || scrollbars)
        metrics(m_viewport);
}

bool PageSession::answers() const
{
    constexpr qint64 kSilentMs = 3000;
    return m_evaluating <= 0 || m_sinceAnswer.elapsed() < kSilentMs;
}

void PageSession::withUtilityWorld(std::function<void(int contextId)> done)
{
    if (m_utilityContext) {
        done(m_utilityContext);
        return;
    }
    m_utilityWaiting.push_back(std::move(done));
    if (m_utilityAsked)
        return;
    m_utilityAsked = true;
    QPointer<PageSession> self(this);
    send(QStringLiteral("Page.createIsolatedWorld"),
         {{QStringLiteral("frameId"), m_targetId}, {QStringLiteral("worldName"), kWorldName}},
         [self](const QJsonObject &result, const QString &) {
             if (!self)
                 return;
             self->m_utilityAsked = false;
             self->m_utilityContext = result.value(QStringLiteral("executionContextId")).toInt();
             auto waiting = std::exchange(self->m_utilityWaiting, {});
             for (auto &w : waiting)
                 w(self->m_utilityContext);
         });
}

void PageSession::evaluate(const QString &expression, std::function<void(const QJsonValue &, bool)> done)
{
    // Counted from here: a renderer that does not even make the world answers nothing either.
    if (m_evaluating++ == 0)
        m_sinceAnswer.start();
    QPointer<PageSession> self(this);
    auto finish = [self, done](const QJsonValue &value, bool ok) {
        if (self) {
            --self->m_evaluating;
            if (ok)
                self->m_sinceAnswer.start();
        }
        done(value, ok);
    };
    evaluateIn(expression, false, std::move(finish));
}

void PageSession::evaluateIn(const QString &expression, bool retried,
                             std::function<void(const QJsonValue &, bool)> finish)
{
    QPointer<PageSession> self(this);
    withUtilityWorld([self, expression, retried, finish](int contextId) {
        if (!self || !contextId) {
            finish(QJsonValue(), false);
            return;
        }
        self->send(
            QStringLiteral("Runtime.evaluate"),
            {{QStringLiteral("expression"), expression},
             {QStringLiteral("contextId"), contextId},
             {QStringLiteral("returnByValue"), true},
             {QStringLiteral("awaitPromise"), true}},
            [self, expression, retried, finish, contextId](const QJsonObject &result, const QString &error) {
                // The world goes with its document; a new one is made for the next.
                if (!error.isEmpty() && self && !retried && self->hasPage()) {
                    if (self->m_utilityContext == contextId)
                        self->m_utilityContext = 0;
                    self->evaluateIn(expression, true, finish);
                    return;
                }
                if (!error.isEmpty()) {
                    finish(QJsonValue(), false);
                    return;
                }
                // A script that threw has still been answered.
                if (self)
                    self->m_sinceAnswer.start();
                if (result.contains(QStringLiteral("exceptionDetails"))) {
                    finish(QJsonValue(), false);
                    return;
                }
                finish(result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")),
                       true);
            });
    });
}

bool PageSession::navigate(const QString &url, QString *error)
{
    if (!ensurePage(error))
        return false;
    const quint64 request = ++m_navigateSerial;
    m_loadError.clear();
    if (!m_hadDocument || m_dialogOpen) {
        reallyNavigate(url, request);
        return true;
    }
    // A page whose script never returns keeps its renderer busy for good, and the browser then
    // never commits another page of the same site in its place: such a renderer is ended first.
    QPointer<PageSession> self(this);
    whenRendererAnswers([self, url, request](bool answered) {
        if (!self || request != self->m_navigateSerial || !self->hasPage())
            return;
        if (answered)
            self->reallyNavigate(url, request);
        else
            self->crashThen([self, url, request] {
                if (self && request == self->m_navigateSerial)
                    self->reallyNavigate(url, request);
            });
    });
    return true;
}

void PageSession::whenRendererAnswers(std::function<void(bool answered)> done)
{
    // Any renderer that still runs its tasks answers a trivial script at once.
    auto once = std::make_shared<std::function<void(bool)>>(std::move(done));
    send(QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), QStringLiteral("0")}},
         [once](const QJsonObject &, const QString &) {
             if (*once)
                 std::exchange(*once, nullptr)(true);
         });
    QTimer::singleShot(kRendererAnswerMs, this, [once] {
        if (*once)
            std::exchange(*once, nullptr)(false);
    });
}

void PageSession::crashThen(std::function<void()> next)
{
    // The browser ends the renderer on its own thread; what comes next goes to a fresh one once
    // the crash is reported (or after a while if that report does not come).
    m_afterCrash = std::move(next);
    m_crashAsked = true;
    send(QStringLiteral("Page.crash"));
    QPointer<PageSession> self(this);
    QTimer::singleShot(kRendererAnswerMs, this, [self] {
        if (self && self->m_afterCrash)
            self->m_afterCrash(); // kept: a report that still comes has it done once more
    });
}

void PageSession::replacePage()
{
    // Nobody is told the old page went: a new one takes its place, with the same settings.
    const QString old = m_targetId;
    forgetPage();
    if (m_browser && !old.isEmpty())
        m_browser->send(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), old}});
    createPage();
}

void PageSession::forgetPage()
{
    m_targetId.clear();
    m_sessionId.clear();
    m_utilityContext = 0;
    m_utilityAsked = false;
    m_hadDocument = false;
    m_dialogOpen = false;
    m_afterCrash = nullptr;
    m_crashAsked = false;
    m_viewportPending = m_scrollbarsPending = false;
    auto waiting = std::exchange(m_utilityWaiting, {});
    for (auto &w : waiting)
        w(0);
}

void PageSession::reallyNavigate(const QString &url, quint64 request)
{
    // Until the asked-for document has committed, the end of a load belongs to the one before (the
    // first blank page of a new tab ends while the address is already on its way).
    m_navigationPending = true;
    m_requestLoader.clear();
    m_stopIgnored = false;
    QPointer<PageSession> self(this);
    send(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}},
         [self, request](const QJsonObject &result, const QString &error) {
             if (!self || request != self->m_navigateSerial)
                 return;
             const QString reason = error.isEmpty() ? str(result, "errorText") : error;
             const QString loader = str(result, "loaderId");
             if (reason.isEmpty()) {
                 if (loader.isEmpty() || loader == self->m_committedLoader) {
                     // Committed already (or a move within the document): a load end seen meanwhile counts.
                     self->m_navigationPending = false;
                     if (self->m_stopIgnored)
                         self->finishLoad();
                 } else {
                     self->m_requestLoader = loader;
                 }
                 return;
             }
             self->m_navigationPending = false;
             self->m_loadError = reason;
             // Nothing was committed (the address could not be loaded, or it was a download): the
             // load, if it started, ends here.
             if (self->m_loading && !self->m_loadFired)
                 QTimer::singleShot(0, self, [self] {
                     if (self && self->m_loading && !self->m_loadFired && !self->m_loadError.isEmpty())
                         self->finishLoad();
                 });
         });
    if (m_retriedRequest == request)
        return;
    // The page being left can still hold the new one up once it is on its way (a dialog it opens
    // while it goes, which nobody can answer any more, nor end): when its renderer does not
    // answer then, the address is loaded once more in a new page in place of this one.
    QTimer::singleShot(kRendererAnswerMs, this, [self, url, request] {
        if (!self || request != self->m_navigateSerial || !self->m_navigationPending)
            return;
        self->whenRendererAnswers([self, url, request](bool answered) {
            if (answered || !self || request != self->m_navigateSerial || !self->m_navigationPending)
                return;
            self->m_retriedRequest = request;
            self->replacePage();
            self->reallyNavigate(url, request);
        });
    });
}

void PageSession::stop()
{
    ++m_navigateSerial; // a probe for a hung renderer no longer loads anything
    m_navigationPending = false;
    if (hasPage())
        send(QStringLiteral("Page.stopLoading"));
}

void PageSession::answerDialog(bool accept, const QString &text)
{
    QJsonObject params{{QStringLiteral("accept"), accept}};
    if (!text.isNull())
        params.insert(QStringLiteral("promptText"), text);
    send(QStringLiteral("Page.handleJavaScriptDialog"), params);
}

void PageSession::setFiles(int backendNodeId, const QStringList &files)
{
    send(QStringLiteral("DOM.setFileInputFiles"),
         {{QStringLiteral("files"), QJsonArray::fromStringList(files)},
          {QStringLiteral("backendNodeId"), backendNodeId}});
}

void PageSession::finishLoad()
{
    if (!m_loading)
        return;
    m_loading = false;
    const bool ok = m_loadFired && !m_errorPage;
    m_documentLoaded = ok;
    if (!ok && m_loadError.isEmpty())
        m_loadError =
            m_errorPage ? QStringLiteral("страница не загрузилась") : QStringLiteral("загрузка прервана");
    emit loadFinished(ok);
}

void PageSession::dropPage(const QString &reason)
{
    const bool had = hasPage() || m_creating;
    forgetPage();
    m_creating = false;
    m_navigationPending = false;
    auto queue = std::exchange(m_queue, {});
    for (Pending &p : queue) {
        if (p.reply)
            p.reply({}, reason);
    }
    if (m_loading) {
        m_loadError = reason;
        m_loadFired = false;
        finishLoad();
    }
    m_documentLoaded = false;
    if (had)
        emit pageLost(reason);
}

void PageSession::onEvent(const QString &sessionId, const QString &method, const QJsonObject &params)
{
    if (sessionId.isEmpty()) {
        if (m_targetId.isEmpty())
            return;
        if (method == QLatin1String("Target.targetCreated")) {
            // A window the page opened: its address loads here instead (Page.windowOpen).
            const QJsonObject info = params.value(QStringLiteral("targetInfo")).toObject();
            if (str(info, "openerId") == m_targetId && str(info, "type") == QLatin1String("page"))
                m_browser->send(QStringLiteral("Target.closeTarget"),
                                {{QStringLiteral("targetId"), str(info, "targetId")}});
        } else if ((method == QLatin1String("Target.detachedFromTarget") &&
                    str(params, "sessionId") == m_sessionId) ||
                   (method == QLatin1String("Target.targetDestroyed") &&
                    str(params, "targetId") == m_targetId)) {
            dropPage(QStringLiteral("Страница закрыта."));
        }
        return;
    }
    if (sessionId != m_sessionId)
        return;

    if (method == QLatin1String("Page.frameStartedLoading")) {
        if (str(params, "frameId") != m_targetId)
            return;
        ++m_loadGeneration;
        m_loading = true;
        m_loadFired = false;
        m_errorPage = false;
        m_documentLoaded = false;
        m_requests.clear();
        m_requestsDone = 0;
        emit loadStarted();
        emit loadProgress(0, 1);
    } else if (method == QLatin1String("Page.frameNavigated")) {
        const QJsonObject frame = params.value(QStringLiteral("frame")).toObject();
        if (frame.contains(QStringLiteral("parentId")))
            return;
        m_utilityContext = 0;
        m_hadDocument = true;
        m_committedLoader = str(frame, "loaderId");
        m_stopIgnored = false; // a load that ended before this document came was an older one
        m_errorPage = str(frame, "url").startsWith(QLatin1String("chrome-error:")) ||
                      frame.contains(QStringLiteral("unreachableUrl"));
        if (m_navigationPending && m_committedLoader == m_requestLoader)
            m_navigationPending = false;
    } else if (method == QLatin1String("Page.lifecycleEvent")) {
        if (str(params, "frameId") == m_targetId && str(params, "name") == QLatin1String("load") &&
            str(params, "loaderId") == m_committedLoader)
            m_loadFired = true;
    } else if (method == QLatin1String("Page.frameStoppedLoading")) {
        if (str(params, "frameId") != m_targetId)
            return;
        if (m_navigationPending)
            m_stopIgnored = true;
        else
            finishLoad();
    } else if (method == QLatin1String("Network.requestWillBeSent")) {
        if (!m_loading)
            return;
        m_requests.insert(str(params, "requestId")); // a redirect keeps its request's id
        emit loadProgress(m_requestsDone, int(m_requests.size()));
    } else if (method == QLatin1String("Network.loadingFinished") ||
               method == QLatin1String("Network.loadingFailed")) {
        if (!m_loading || !m_requests.contains(str(params, "requestId")))
            return;
        ++m_requestsDone;
        emit loadProgress(m_requestsDone, int(m_requests.size()));
    } else if (method == QLatin1String("Page.javascriptDialogOpening")) {
        m_dialogOpen = true;
        const PageDialog dialog{str(params, "type"), str(params, "message"), str(params, "defaultPrompt"),
                                str(params, "url")};
        if (m_answerByItself) {
            // As test drivers do: dismissed, except the question before leaving, so that a page
            // can always be left.
            answerDialog(dialog.type == QLatin1String("beforeunload"));
            return;
        }
        emit dialogOpening(dialog);
    } else if (method == QLatin1String("Page.javascriptDialogClosed")) {
        m_dialogOpen = false;
    } else if (method == QLatin1String("Page.fileChooserOpened")) {
        if (!m_answerByItself)
            emit fileChooserOpened(params.value(QStringLiteral("backendNodeId")).toInt(),
                                   str(params, "mode") == QLatin1String("selectMultiple"));
    } else if (method == QLatin1String("Page.windowOpen")) {
        const QString url = str(params, "url");
        if (!url.isEmpty() && url != QLatin1String("about:blank"))
            navigate(url, nullptr);
    } else if (method == QLatin1String("Inspector.targetCrashed")) {
        m_utilityContext = 0;
        m_hadDocument = false;
        m_dialogOpen = false;
        if (std::exchange(m_crashAsked, false)) {
            // Ours, ending a hung renderer: what was waiting for it goes on in a fresh one (again,
            // when it did not wait that long); the load being made is not over.
            if (m_afterCrash)
                std::exchange(m_afterCrash, nullptr)();
            return;
        }
        if (m_loading) {
            m_loadError = QStringLiteral("процесс страницы аварийно завершился");
            m_loadFired = false;
            finishLoad();
        }
        m_documentLoaded = false;
        emit pageLost(QStringLiteral("Процесс страницы аварийно завершился."));
    } else if (method == QLatin1String("Inspector.detached")) {
        dropPage(QStringLiteral("Страница закрыта."));
    } else {
        emit pageEvent(method, params);
    }
}

} // namespace rv
