#include "engine/chromium/pagesession.h"

#include "core/clienthints.h"
#include "engine/chromium/chromiumprocess.h"
#include "engine/chromium/pagedownloads.h"
#include "engine/chromium/utilityworld.h"
#include "engine/enginetexts.h"
#include "engine/firstof.h"
#include "engine/pagescripts.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcDevTools)

namespace rv {

namespace {

// A renderer that has not run a trivial script in this time while a new page is asked for is
// hung (a script that never returns); it is ended and the page loaded in a fresh one.
constexpr int kRendererAnswerMs = 3000;
// A page whose set-up failed gets its settings once more after this long.
constexpr int kSetUpRetryMs = 200;

QString str(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

QJsonArray brandList(const QList<BrandVersion> &brands)
{
    QJsonArray list;
    for (const BrandVersion &b : brands)
        list.append(QJsonObject{{QStringLiteral("brand"), b.brand}, {QStringLiteral("version"), b.version}});
    return list;
}

// What navigator.userAgentData and the Sec-CH-UA headers say for this identity, as the browser
// it names says it; without it the browser sends none of its own with an identity given.
QJsonObject userAgentMetadata(const ClientHints &hints)
{
    return {{QStringLiteral("brands"), brandList(hints.brands)},
            {QStringLiteral("fullVersionList"), brandList(hints.fullVersionList)},
            {QStringLiteral("fullVersion"), hints.fullVersion},
            {QStringLiteral("platform"), hints.platform},
            {QStringLiteral("platformVersion"), QString()},
            {QStringLiteral("architecture"), hints.architecture},
            {QStringLiteral("bitness"), hints.bitness},
            {QStringLiteral("model"), QString()},
            {QStringLiteral("mobile"), hints.mobile},
            {QStringLiteral("wow64"), hints.wow64},
            {QStringLiteral("formFactors"), QJsonArray{hints.formFactor}}};
}

} // namespace

PageSession::PageSession(ChromiumProcess *browser, QObject *parent) : QObject(parent), m_browser(browser)
{
    // The page's events, by name; the table goes to every page this session makes.
    using Member = void (PageSession::*)(const QJsonObject &);
    const std::pair<const char *, Member> events[] = {
        {"Page.frameStartedLoading", &PageSession::onFrameStartedLoading},
        {"Page.frameNavigated", &PageSession::onFrameNavigated},
        {"Page.lifecycleEvent", &PageSession::onLifecycleEvent},
        {"Page.frameStoppedLoading", &PageSession::onFrameStoppedLoading},
        {"Network.requestWillBeSent", &PageSession::onRequestWillBeSent},
        {"Network.loadingFinished", &PageSession::onRequestEnded},
        {"Network.loadingFailed", &PageSession::onRequestEnded},
        {"Network.responseReceived", &PageSession::onResponseReceived},
        {"Page.javascriptDialogOpening", &PageSession::onDialogOpening},
        {"Page.javascriptDialogClosed", &PageSession::onDialogClosed},
        {"Page.fileChooserOpened", &PageSession::onFileChooserOpened},
        {"Page.windowOpen", &PageSession::onWindowOpen},
        {"Inspector.targetCrashed", &PageSession::onInspectorCrashed},
        {"Inspector.detached", &PageSession::onInspectorDetached},
    };
    for (const auto &[name, member] : events)
        m_handlers.emplace_back(QString::fromLatin1(name),
                                [this, member](const QJsonObject &p) { (this->*member)(p); });
    m_world = new UtilityWorld(this);
    m_downloads = new PageDownloads(browser, this);
    connect(m_downloads, &PageDownloads::requested, this, &PageSession::downloadRequested);
    connect(m_downloads, &PageDownloads::refused, this, &PageSession::downloadRefused);
    connect(m_downloads, &PageDownloads::finished, this, &PageSession::downloadFinished);

    connect(browser, &ChromiumProcess::targetEvent, this, &PageSession::onTargetEvent);
    connect(browser, &ChromiumProcess::died, this, [this] { dropPage(texts::browserEndedWillRestart()); });
}

PageSession::~PageSession()
{
    m_queue.clear();
    // What this page still owed goes with it, unanswered: the objects it would reach go too.
    if (m_page)
        m_page->abandon();
    if (m_browser && !m_targetId.isEmpty())
        m_browser->send(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), m_targetId}});
    if (m_browser)
        m_browser->disposeContext(m_contextId);
}

bool PageSession::ensurePage(QString *error)
{
    if (hasPage() || m_creating)
        return true;
    if (!m_browser) {
        if (error)
            *error = texts::browserNotRunning();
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
    // Answers for a page given up meanwhile (the browser went, another took its place) are not ours.
    const quint64 serial = ++m_pageSerial;
    QPointer<PageSession> self(this);
    auto fail = [self](const QString &command, const Answer &answer) {
        if (self)
            self->dropPage(self->reason(command, answer.error.value_or(ProtocolError{})));
    };
    m_browser->whenReady(this, [self, fail, serial](const QString &error) {
        if (!self || serial != self->m_pageSerial)
            return;
        if (!error.isEmpty()) {
            self->dropPage(error);
            return;
        }
        // The page the browser opened at its start is ready sooner than a new one; one gone
        // meanwhile gives way to a page of its own. It lives in the browser's default context,
        // which a page apart does not share: there it is only closed.
        if (const QString startup = self->m_browser->takeStartupTarget(); !startup.isEmpty()) {
            if (!self->m_apart) {
                self->attachTo(startup, serial, [self](const Answer &) {
                    if (self)
                        self->createPage();
                });
                return;
            }
            self->m_browser->send(QStringLiteral("Target.closeTarget"),
                                  {{QStringLiteral("targetId"), startup}});
        }
        if (!self->m_apart) {
            self->createTarget(self->m_browser->contextId(), serial);
            return;
        }
        // A context of its own for every page made; the one before goes with the pages in it.
        self->m_browser->disposeContext(std::exchange(self->m_contextId, QString()));
        QPointer<ChromiumProcess> browser = self->m_browser;
        browser->createContext([self, browser, fail, serial](const QString &id, const Answer &answer) {
            if (!self || serial != self->m_pageSerial) {
                if (browser)
                    browser->disposeContext(id);
                return;
            }
            if (id.isEmpty()) {
                fail(QStringLiteral("Target.createBrowserContext"), answer);
                return;
            }
            self->m_contextId = id;
            self->createTarget(id, serial);
        });
    });
}

void PageSession::createTarget(const QString &context, quint64 serial)
{
    QPointer<PageSession> self(this);
    auto fail = [self](const QString &command, const Answer &answer) {
        if (self)
            self->dropPage(self->reason(command, answer.error.value_or(ProtocolError{})));
    };
    // A window of its own: a page in a tab behind another one would not be drawn.
    QJsonObject params{{QStringLiteral("url"), QStringLiteral("about:blank")},
                       {QStringLiteral("newWindow"), true}};
    if (!context.isEmpty())
        params.insert(QStringLiteral("browserContextId"), context);
    m_browser->send(QStringLiteral("Target.createTarget"), params,
                    [self, fail, serial](const Answer &answer) {
                        const QString targetId = str(answer.result, "targetId");
                        if (!self || serial != self->m_pageSerial) {
                            if (self && self->m_browser && !targetId.isEmpty())
                                self->m_browser->send(QStringLiteral("Target.closeTarget"),
                                                      {{QStringLiteral("targetId"), targetId}});
                            return;
                        }
                        if (!answer.ok() || targetId.isEmpty()) {
                            fail(QStringLiteral("Target.createTarget"), answer);
                            return;
                        }
                        self->attachTo(targetId, serial, [fail](const Answer &answer) {
                            fail(QStringLiteral("Target.attachToTarget"), answer);
                        });
                    });
}

void PageSession::attachTo(const QString &targetId, quint64 serial,
                           std::function<void(const Answer &)> failed)
{
    QPointer<PageSession> self(this);
    m_browser->send(QStringLiteral("Target.attachToTarget"),
                    {{QStringLiteral("targetId"), targetId}, {QStringLiteral("flatten"), true}},
                    [self, targetId, serial, failed](const Answer &answer) {
                        if (!self)
                            return;
                        const QString sessionId = str(answer.result, "sessionId");
                        if (!answer.ok() || sessionId.isEmpty() || serial != self->m_pageSerial) {
                            // A page nobody takes does not stay behind.
                            if (self->m_browser)
                                self->m_browser->send(QStringLiteral("Target.closeTarget"),
                                                      {{QStringLiteral("targetId"), targetId}});
                            if (serial == self->m_pageSerial)
                                failed(answer);
                            return;
                        }
                        self->attached(targetId, sessionId);
                    });
}

void PageSession::attached(const QString &targetId, const QString &sessionId)
{
    DevToolsSession *page = m_browser ? m_browser->attachedSession(sessionId) : nullptr;
    if (!page) {
        dropPage(texts::browserEnded());
        return;
    }
    m_targetId = targetId;
    m_page = page;
    m_downloads->pageAttached(targetId);
    m_crashReported = false;
    for (const auto &[event, handler] : m_handlers)
        page->on(event, handler);
    connect(page, &DevToolsSession::detached, this, [this, page](const ProtocolError &why) {
        // Detached by the browser (the target closed), or the browser went with it.
        if (page == m_page)
            dropPage(why.kind == ProtocolError::Kind::Closed ? texts::browserEndedWillRestart()
                                                             : texts::pageClosed());
    });
    // The page's events only come once its domains are on; what was asked meanwhile (the first
    // address) waits until the settings have been answered, or its first events would be lost.
    m_creating = false;
    m_setupReplies = 0;
    m_setupFailure.clear();
    m_setupRetried = false;
    m_sentScale = 1.0; // a new page starts at the browser's own ratio
    m_settingUp = true;
    applySettings();
    m_settingUp = false;
    m_creating = true;
}

void PageSession::setUpAnswered(const QString &method, const Answer &answer)
{
    if (!answer.ok() && m_setupFailure.isEmpty() && m_creating) {
        qCWarning(lcDevTools) << "setting up the page:" << method << "failed:" << describe(*answer.error);
        m_setupFailure = texts::pageSetUpFailed(method, describe(*answer.error));
    }
    if (--m_setupReplies > 0 || !m_creating)
        return;
    if (!m_setupFailure.isEmpty() && !std::exchange(m_setupRetried, true)) {
        // A new page can refuse commands for a moment while its first document takes its place
        // ("not attached to an active page"): its settings go out once more before it is given up.
        m_setupFailure.clear();
        const quint64 serial = m_pageSerial;
        QTimer::singleShot(kSetUpRetryMs, this, [this, serial] {
            if (serial != m_pageSerial || !m_page || !m_creating)
                return;
            m_settingUp = true;
            applySettings();
            m_settingUp = false;
        });
        return;
    }
    if (!m_setupFailure.isEmpty()) {
        // A page that is not set up would only fail later and say less: it is given up now.
        const QString target = m_targetId;
        dropPage(m_setupFailure);
        if (m_browser && !target.isEmpty())
            m_browser->send(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), target}});
        return;
    }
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
    // Chrome's families on Linux, which the headless shell leaves at Blink's own (its fixed one
    // is "Courier New", another font than the system's monospace): the same text in either binary.
    send(QStringLiteral("Page.setFontFamilies"),
         {{QStringLiteral("fontFamilies"),
           QJsonObject{{QStringLiteral("standard"), QStringLiteral("Times New Roman")},
                       {QStringLiteral("fixed"), QStringLiteral("Monospace")},
                       {QStringLiteral("serif"), QStringLiteral("Times New Roman")},
                       {QStringLiteral("sansSerif"), QStringLiteral("Arial")},
                       {QStringLiteral("cursive"), QStringLiteral("Comic Sans MS")},
                       {QStringLiteral("fantasy"), QStringLiteral("Impact")}}}});
    sendViewport(true, true);
    setUserAgent(m_userAgent);
    for (const QString &name : std::as_const(m_documentScripts))
        addDocumentScript(name);
    for (const QString &source : std::as_const(m_pageDocumentScripts))
        send(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"), {{QStringLiteral("source"), source}});
}

void PageSession::runInPageOnEveryDocument(const QString &source)
{
    m_pageDocumentScripts.append(source);
    if (hasPage())
        send(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"), {{QStringLiteral("source"), source}});
}

void PageSession::runOnEveryDocument(const QString &name)
{
    m_documentScripts.append(name);
    if (hasPage())
        addDocumentScript(name);
}

void PageSession::addDocumentScript(const QString &name)
{
    send(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"),
         {{QStringLiteral("source"), pageScript(name)}, {QStringLiteral("worldName"), UtilityWorld::kName}});
}

void PageSession::send(const QString &method, const QJsonObject &params, Reply reply)
{
    if (m_settingUp) {
        ++m_setupReplies;
        QPointer<PageSession> self(this);
        const QPointer<DevToolsSession> page = m_page;
        m_page->send(method, params, [self, page, method, reply = std::move(reply)](const Answer &answer) {
            if (reply)
                reply(answer);
            // A page let go of meanwhile is set up no more.
            if (self && page && self->m_page == page)
                self->setUpAnswered(method, answer);
        });
        return;
    }
    if (m_creating) {
        m_queue.push_back({method, params, std::move(reply)});
        return;
    }
    if (!m_page) {
        const ProtocolError none{ProtocolError::Kind::Detached, 0, texts::pageClosed()};
        if (reply)
            reply(Answer{{}, none});
        return;
    }
    flushViewport(); // whatever comes next sees the page at its size
    m_page->send(method, params, std::move(reply));
}

void PageSession::on(const QString &event, Handler handler)
{
    m_handlers.emplace_back(event, handler);
    if (m_page)
        m_page->on(event, std::move(handler));
}

void PageSession::setAnswerByItself(bool answer)
{
    m_answerByItself = answer;
    m_downloads->setAnswerByItself(answer);
}

QString PageSession::reason(const QString &command, const ProtocolError &error) const
{
    switch (error.kind) {
    case ProtocolError::Kind::Protocol:
        return texts::commandFailed(command, describe(error));
    case ProtocolError::Kind::Closed:
        return texts::browserEnded();
    case ProtocolError::Kind::Crashed:
        return texts::rendererCrashedCause();
    case ProtocolError::Kind::Detached:
        break;
    }
    return error.message.isEmpty() ? texts::pageClosed() : error.message;
}

void PageSession::setUserAgent(const QString &userAgent)
{
    m_userAgent = userAgent;
    if (!hasPage())
        return;
    const QString identity = userAgent.isEmpty() && m_browser ? m_browser->userAgent() : userAgent;
    if (identity.isEmpty())
        return;
    QJsonObject params{{QStringLiteral("userAgent"), identity}};
    const QString fullVersion = m_browser ? m_browser->product().section(u'/', 1) : QString();
    if (const std::optional<ClientHints> hints = clientHintsFor(identity, fullVersion))
        params.insert(QStringLiteral("userAgentMetadata"), userAgentMetadata(*hints));
    send(QStringLiteral("Emulation.setUserAgentOverride"), params);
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
    return m_world->answers();
}

PageRequests PageSession::requests() const
{
    return {int(m_inFlight.size()), m_requestsStarted,
            m_inFlight.isEmpty() && m_quietFor.isValid() ? m_quietFor.elapsed() : 0, m_layoutRequestsStarted};
}

void PageSession::runScript(const QString &name, const QJsonObject &args, ScriptDone done)
{
    evaluate(pageScriptCall(name, args), [done = std::move(done)](const QJsonValue &value, bool ok) {
        done(value.toObject(), ok && value.isObject());
    });
}

void PageSession::evaluate(const QString &expression, std::function<void(const QJsonValue &, bool)> done)
{
    m_world->evaluate(expression, std::move(done));
}

bool PageSession::navigate(const QString &url, QString *error)
{
    // A visit of its own: a new page in a new context, whatever the one before held or still does.
    if (m_apart && (hasPage() || m_creating))
        replacePage();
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
            self->crashThenLoad(url, request);
    });
    return true;
}

void PageSession::whenRendererAnswers(std::function<void(bool answered)> done)
{
    // Any renderer that still runs its tasks answers a trivial script at once; one that crashed
    // meanwhile does not.
    auto answered = firstOf<bool>(this, kRendererAnswerMs, false, std::move(done));
    send(QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), QStringLiteral("0")}},
         [answered](const Answer &answer) {
             if (!answer.ok() && answer.error->kind != ProtocolError::Kind::Protocol)
                 return; // gone: the time-out decides
             answered(true);
         });
}

void PageSession::crashThenLoad(const QString &url, quint64 request)
{
    // The browser ends the renderer on its own thread; the address goes to a fresh one once the
    // crash is reported.
    QPointer<PageSession> self(this);
    m_afterCrash = [self, url, request] {
        if (self && request == self->m_navigateSerial)
            self->reallyNavigate(url, request);
    };
    m_crashAsked = true;
    send(QStringLiteral("Page.crash"));
    const quint64 page = m_pageSerial;
    QTimer::singleShot(kRendererAnswerMs, this, [self, url, request, page] {
        if (!self || page != self->m_pageSerial || !self->m_afterCrash || request != self->m_navigateSerial)
            return;
        // Not ended in time (a machine too loaded to give it any): nothing more goes to that page.
        // A load sent to a renderer on its way out ends with it, failed or stopped, and takes the
        // load asked for along before it has been made anywhere; a new page takes its place.
        self->replacePage();
        self->m_retriedRequest = request;
        self->reallyNavigate(url, request);
    });
}

void PageSession::replacePage()
{
    // Nobody is told the old page went: a new one takes its place, with the same settings. What
    // the old one owed is answered now.
    const QString old = m_targetId;
    forgetPage(texts::pageClosed());
    if (m_browser && !old.isEmpty())
        m_browser->send(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), old}});
    createPage();
}

void PageSession::forgetPage(const QString &why)
{
    ++m_pageSerial;
    const QPointer<DevToolsSession> page = std::exchange(m_page, nullptr);
    m_targetId.clear();
    m_downloads->pageGone();
    m_inFlight.clear();
    m_quietFor.start();
    m_hadDocument = false;
    m_dialogOpen = false;
    m_afterCrash = nullptr;
    m_crashAsked = false;
    m_viewportPending = m_scrollbarsPending = false;
    m_world->pageGone();
    if (page) {
        page->disconnect(this);
        page->dispose(ProtocolError{ProtocolError::Kind::Detached, 0, why});
    }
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
         [self, request](const Answer &answer) {
             // A page that went (or was replaced, the address going to the new one) is dealt with by
             // its going.
             if (!self || request != self->m_navigateSerial ||
                 (!answer.ok() && answer.error->kind != ProtocolError::Kind::Protocol))
                 return;
             const QString why = answer.ok() ? str(answer.result, "errorText")
                                             : self->reason(QStringLiteral("Page.navigate"), *answer.error);
             const QString loader = str(answer.result, "loaderId");
             if (why.isEmpty()) {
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
             // The browser's reason, also when an error page of its own loads in its place.
             self->m_loadError = why;
             // Nothing was committed (the address could not be loaded, it was a download, or the page
             // went): the load ends here, also one that never started.
             QTimer::singleShot(0, self, [self, why, request] {
                 if (self && request == self->m_navigateSerial && !self->m_loadFired)
                     self->failLoad(why);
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
        m_loadError = m_errorPage ? texts::pageNotLoaded() : texts::loadInterrupted();
    emit loadFinished(ok);
}

void PageSession::failLoad(const QString &reason)
{
    // A load that never started ends too: whoever waits for it hears why.
    if (!m_loading) {
        m_loading = true;
        ++m_loadGeneration;
    }
    m_loadError = reason;
    m_loadFired = false;
    finishLoad();
}

void PageSession::dropPage(const QString &reason)
{
    const bool had = hasPage() || m_creating;
    const bool loadWaits = m_loading || m_navigationPending;
    forgetPage(reason);
    m_creating = false;
    m_navigationPending = false;
    auto queue = std::exchange(m_queue, {});
    for (Pending &p : queue) {
        if (p.reply)
            p.reply(Answer{{}, ProtocolError{ProtocolError::Kind::Detached, 0, reason}});
    }
    if (loadWaits)
        failLoad(reason);
    m_documentLoaded = false;
    m_downloads->dropAll(reason);
    if (had)
        emit pageLost(reason);
}

// ---------------------------------------------------------------- events of the page

void PageSession::onFrameStartedLoading(const QJsonObject &params)
{
    if (str(params, "frameId") != m_targetId)
        return;
    ++m_loadGeneration;
    m_loading = true;
    m_loadFired = false;
    m_errorPage = false;
    m_documentLoaded = false;
    m_httpStatus = 0;
    m_requests.clear();
    m_requestsDone = 0;
    // What the document being left still loads is not the new one's.
    m_inFlight.clear();
    m_quietFor.start();
    emit loadStarted();
    emit loadProgress(0, 1);
}

void PageSession::onFrameNavigated(const QJsonObject &params)
{
    const QJsonObject frame = params.value(QStringLiteral("frame")).toObject();
    if (frame.contains(QStringLiteral("parentId")))
        return;
    m_world->documentChanged();
    m_hadDocument = true;
    m_crashReported = false;
    m_outputMark = m_browser ? m_browser->outputMark() : 0;
    m_committedLoader = str(frame, "loaderId");
    m_stopIgnored = false; // a load that ended before this document came was an older one
    m_errorPage = str(frame, "url").startsWith(QLatin1String("chrome-error:")) ||
                  frame.contains(QStringLiteral("unreachableUrl"));
    if (m_navigationPending && m_committedLoader == m_requestLoader)
        m_navigationPending = false;
}

void PageSession::onLifecycleEvent(const QJsonObject &params)
{
    if (str(params, "frameId") == m_targetId && str(params, "name") == QLatin1String("load") &&
        str(params, "loaderId") == m_committedLoader)
        m_loadFired = true;
}

void PageSession::onFrameStoppedLoading(const QJsonObject &params)
{
    if (str(params, "frameId") != m_targetId)
        return;
    if (m_navigationPending) {
        m_stopIgnored = true;
    } else if (m_loadFired) {
        finishLoad();
    } else {
        // A load that stops short may be a renderer that died: a renderer that still runs answers
        // a trivial script, the report of one that died comes first and says why.
        const quint64 generation = m_loadGeneration;
        QPointer<PageSession> self(this);
        whenRendererAnswers([self, generation](bool) {
            if (self && generation == self->m_loadGeneration)
                self->finishLoad();
        });
    }
}

void PageSession::onRequestWillBeSent(const QJsonObject &params)
{
    // A redirect keeps its request's id.
    const QString id = str(params, "requestId");
    if (!m_inFlight.contains(id)) {
        m_inFlight.insert(id);
        // Pictures, fonts and media are what a new size of the screen may ask for.
        const QString type = str(params, "type");
        if (type != u"Image" && type != u"Font" && type != u"Media")
            ++m_requestsStarted;
        else
            ++m_layoutRequestsStarted;
    }
    if (!m_loading)
        return;
    m_requests.insert(id);
    emit loadProgress(m_requestsDone, int(m_requests.size()));
}

void PageSession::onRequestEnded(const QJsonObject &params)
{
    if (m_inFlight.remove(str(params, "requestId")) && m_inFlight.isEmpty())
        m_quietFor.start();
    if (!m_loading || !m_requests.contains(str(params, "requestId")))
        return;
    ++m_requestsDone;
    emit loadProgress(m_requestsDone, int(m_requests.size()));
}

void PageSession::onResponseReceived(const QJsonObject &params)
{
    // The main document's answer (the last one, after its redirects); its subresources and frames
    // do not count.
    if (str(params, "type") != QLatin1String("Document") || str(params, "frameId") != m_targetId)
        return;
    m_httpStatus =
        params.value(QStringLiteral("response")).toObject().value(QStringLiteral("status")).toInt();
}

void PageSession::onDialogOpening(const QJsonObject &params)
{
    m_dialogOpen = true;
    const PageDialog dialog{str(params, "type"), str(params, "message"), str(params, "defaultPrompt"),
                            str(params, "url")};
    if (m_answerByItself) {
        // As test drivers do: dismissed, except the question before leaving, so that a page can
        // always be left.
        answerDialog(dialog.type == QLatin1String("beforeunload"));
        return;
    }
    emit dialogOpening(dialog);
}

void PageSession::onDialogClosed(const QJsonObject &)
{
    m_dialogOpen = false;
}

void PageSession::onFileChooserOpened(const QJsonObject &params)
{
    if (!m_answerByItself)
        emit fileChooserOpened(params.value(QStringLiteral("backendNodeId")).toInt(),
                               str(params, "mode") == QLatin1String("selectMultiple"));
}

void PageSession::onWindowOpen(const QJsonObject &params)
{
    const QString url = str(params, "url");
    if (!url.isEmpty() && url != QLatin1String("about:blank"))
        navigate(url, nullptr);
}

void PageSession::onInspectorCrashed(const QJsonObject &)
{
    // The browser's report of the same crash follows at once and names its cause.
    QTimer::singleShot(0, this, [this] { crashed(QString()); });
}

void PageSession::onInspectorDetached(const QJsonObject &)
{
    dropPage(texts::pageClosed());
}

void PageSession::crashed(const QString &status)
{
    // Told twice (by the page and by the browser, which names the cause): dealt with once.
    if (std::exchange(m_crashReported, true))
        return;
    m_world->rendererGone();
    m_hadDocument = false;
    m_dialogOpen = false;
    // Nothing the dead renderer was asked will be answered.
    if (m_page)
        m_page->failWaiting(ProtocolError{ProtocolError::Kind::Crashed, 0, status});
    if (std::exchange(m_crashAsked, false)) {
        // Ours, ending a hung renderer: what was waiting for it goes on in a fresh one (again,
        // when it did not wait that long); the load being made is not over.
        if (m_afterCrash)
            std::exchange(m_afterCrash, nullptr)();
        return;
    }
    const bool memory =
        status == QLatin1String("oom") || (m_browser && m_browser->ranOutOfMemorySince(m_outputMark));
    if (m_loading || std::exchange(m_navigationPending, false))
        failLoad(memory ? texts::rendererOutOfMemoryCause() : texts::rendererCrashedCause());
    m_documentLoaded = false;
    emit pageLost(memory ? texts::rendererOutOfMemory() : texts::rendererCrashed());
}

// ---------------------------------------------------------------- events of the browser

void PageSession::onTargetEvent(const QString &method, const QJsonObject &params)
{
    if (m_targetId.isEmpty())
        return;
    const QJsonObject info = params.value(QStringLiteral("targetInfo")).toObject();
    if (method == QLatin1String("Target.targetCreated")) {
        // A window the page opened: its address loads here instead (Page.windowOpen).
        if (str(info, "openerId") == m_targetId && str(info, "type") == QLatin1String("page"))
            m_browser->send(QStringLiteral("Target.closeTarget"),
                            {{QStringLiteral("targetId"), str(info, "targetId")}});
    } else if (method == QLatin1String("Target.targetDestroyed")) {
        if (str(params, "targetId") == m_targetId)
            dropPage(texts::pageClosed());
    } else if (method == QLatin1String("Target.targetCrashed")) {
        if (str(params, "targetId") == m_targetId)
            crashed(str(params, "status"));
    }
}

void PageSession::saveDownload(const QString &guid, const QString &path)
{
    m_downloads->save(guid, path);
}

} // namespace rv
