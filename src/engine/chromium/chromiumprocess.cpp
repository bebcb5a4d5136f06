#include "engine/chromium/chromiumprocess.h"

#include "engine/chromium/devtoolsconnection.h"
#include "engine/chromium/devtoolssession.h"
#include "engine/chromium/webview.h"
#include "engine/enginetexts.h"
#include "engine/hosts/childprocess.h"
#include "engine/hosts/privatefolder.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rv {

namespace {

constexpr qsizetype kKeptOutput = 4096;
constexpr int kStartWaitMs = 10000;
// The most a browser's HTTP end may say about itself: its /json/version is a few hundred bytes.
constexpr qint64 kMaxVersionAnswer = 1 << 20;
// A browser asked to close has this long to do so before it is ended by force.
constexpr int kCloseWaitMs = 3000;

// A descriptor numbered 10 or above, so that placing it at 3 or 4 in the child cannot overwrite
// the other one.
int highDescriptor(int fd)
{
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

} // namespace

ChromiumProcess::ChromiumProcess(const QString &executable, QObject *parent)
    : BrowserHost(parent), m_wanted(executable)
{
}

ChromiumProcess::~ChromiumProcess()
{
    stop();
}

QString ChromiumProcess::findExecutable(const QString &wanted, QString *error)
{
    return findProgram(wanted, kChromium, texts::noBrowserInstalled(), error);
}

QStringList ChromiumProcess::arguments(const QString &profileDir)
{
    // Quiet as test drivers keep it: no background traffic, updates, sync, first-run or default
    // browser questions, crash reports; pages in the background are not throttled.
    QStringList args = {
        QStringLiteral("--headless"),
        QStringLiteral("--remote-debugging-pipe"),
        QStringLiteral("--user-data-dir=") + profileDir,
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--disable-breakpad"),
        QStringLiteral("--disable-crash-reporter"),
        QStringLiteral("--disable-default-apps"),
        QStringLiteral("--disable-extensions"),
        QStringLiteral("--disable-component-extensions-with-background-pages"),
        QStringLiteral("--disable-field-trial-config"),
        QStringLiteral(
            "--disable-features=OptimizationHints,MediaRouter,NetworkTimeServiceQuerying,"
            "PreconnectToSearch,Translate,AutofillServerCommunication,InterestFeedContentSuggestions,"
            "CertificateTransparencyComponentUpdater,DialMediaRouteProvider"),
        QStringLiteral("--metrics-recording-only"),
        QStringLiteral("--password-store=basic"),
        QStringLiteral("--use-mock-keychain"),
        QStringLiteral("--disable-dev-shm-usage"),
        QStringLiteral("--disable-background-timer-throttling"),
        QStringLiteral("--disable-backgrounding-occluded-windows"),
        QStringLiteral("--disable-renderer-backgrounding"),
        QStringLiteral("--disable-hang-monitor"),
        QStringLiteral("--disable-ipc-flooding-protection"),
        QStringLiteral("--force-color-profile=srgb"),
        QStringLiteral("--mute-audio"),
        QStringLiteral("--noerrdialogs"),
        // Headless, it finds no mouse and pages see a device without one ((hover: none)); every
        // size we show is a desktop's, with a fine pointer that hovers.
        QStringLiteral("--blink-settings=primaryHoverType=2,availableHoverTypes=2,primaryPointerType=4,"
                       "availablePointerTypes=4"),
    };
    // Chromium refuses to start its sandbox as root; only then is it switched off.
    if (::geteuid() == 0)
        args << QStringLiteral("--no-sandbox");
    args << QProcess::splitCommand(qEnvironmentVariable("RESOLVISTA_BROWSER_FLAGS"));
    // Its first page is made while the browser starts: the first view takes it instead of waiting
    // for a renderer of its own after the start.
    args << QStringLiteral("about:blank");
    return args;
}

bool ChromiumProcess::isRunning() const
{
    return (m_process || isRemote()) && m_connection && m_connection->isOpen();
}

void ChromiumProcess::setRemote(const QUrl &address)
{
    m_remote = address;
}

QString ChromiumProcess::shownName() const
{
    if (!isRemote())
        return QStringLiteral("local");
    return m_remote.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

void ChromiumProcess::ping(std::function<void(bool)> done)
{
    send(QStringLiteral("Browser.getVersion"), {}, [done](const Answer &answer) { done(answer.ok()); });
}

std::unique_ptr<BrowserView> ChromiumProcess::makeView(const QString &userAgent)
{
    return std::make_unique<WebView>(this, userAgent);
}

void ChromiumProcess::abandon()
{
    if (isRemote() && m_connection)
        m_connection->close();
}

QString ChromiumProcess::withoutSecrets(QString text) const
{
    // Network errors may quote the address they were about, query and user's password included.
    for (const QUrl::ComponentFormattingOptions form : {QUrl::FullyEncoded, QUrl::PrettyDecoded}) {
        if (m_remote.hasQuery())
            text.remove(QLatin1Char('?') + m_remote.query(form));
        if (!m_remote.userInfo(form).isEmpty())
            text.remove(m_remote.userInfo(form) + QLatin1Char('@'));
    }
    if (m_remote.hasQuery())
        text.remove(QLatin1Char('?') + m_remote.query(QUrl::FullyDecoded));
    return text;
}

bool ChromiumProcess::askEndpoint(QUrl *endpoint, QString *error)
{
    const QString shown = shownName();
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QUrl version = m_remote;
    version.setPath(QStringLiteral("/json/version"));
    version.setFragment(QString());
    QNetworkRequest request(version);
    request.setTransferTimeout(kStartWaitMs);
    // A redirect is no answer: it would take us (and the token) where nobody asked us to go.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The answer is counted as it comes, not unpacked to any size behind our back.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    // Read as it comes and no further than the bound: the network holds back the rest.
    reply->setReadBufferSize(64 * 1024);
    QByteArray body;
    bool tooLarge = false;
    QEventLoop loop;
    auto take = [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxVersionAnswer)
            tooLarge = true;
        body += reply->read(kMaxVersionAnswer + 1 - body.size());
        if (body.size() > kMaxVersionAnswer)
            tooLarge = true;
        if (tooLarge || reply->isFinished())
            loop.quit();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, take);
    QObject::connect(reply.get(), &QIODevice::readyRead, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, take);
    // Every wait has its end: a host that takes the connection and says nothing, or drips its
    // answer, included.
    QTimer::singleShot(kStartWaitMs + 1000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    else
        take();
    if (tooLarge)
        return fail(texts::remoteAnswerTooLarge(shown, kMaxVersionAnswer));
    const QNetworkReply::NetworkError failure = reply->error();
    if (!reply->isFinished() || failure == QNetworkReply::OperationCanceledError ||
        failure == QNetworkReply::TimeoutError)
        return fail(texts::remoteBrowserSilent(shown, kStartWaitMs / 1000));
    // A server that answers, but not as a browser does, is not one.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        return fail(texts::remoteNotProtocol(shown, texts::versionStatus(status.toInt())));
    if (failure != QNetworkReply::NoError)
        return fail(texts::remoteBrowserUnreachable(shown, withoutSecrets(reply->errorString())));
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        return fail(texts::remoteNotProtocol(shown, texts::versionNotJson()));
    const QJsonValue named = document.object().value(QStringLiteral("webSocketDebuggerUrl"));
    const QUrl answer(named.toString(), QUrl::StrictMode);
    const QString answerScheme = answer.scheme().toLower();
    const QString path = answer.path(QUrl::FullyDecoded);
    if (!named.isString() || !answer.isValid() || !path.startsWith(QLatin1Char('/')) ||
        (answerScheme != QLatin1String("ws") && answerScheme != QLatin1String("wss")))
        return fail(texts::remoteNotProtocol(shown, texts::versionWithoutEndpoint()));
    // Only the path is the browser's to say. It names its own host and port, which are not the
    // ones it is reached at through a tunnel or a proxy, and an answer must not send us (and the
    // token of the query given) anywhere else: the host, port and query stay the ones given.
    *endpoint = m_remote;
    endpoint->setScheme(m_remote.scheme().toLower() == QLatin1String("https") ? QStringLiteral("wss")
                                                                              : QStringLiteral("ws"));
    endpoint->setPath(path, QUrl::DecodedMode);
    endpoint->setFragment(QString());
    return true;
}

bool ChromiumProcess::connectRemote(QString *error)
{
    const QString shown = shownName();
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_remoteLost)
        return fail(texts::remoteBrowserLost(shown));
    QUrl endpoint = m_remote;
    const QString scheme = m_remote.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (!askEndpoint(&endpoint, error))
            return false;
    } else if (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) {
        return fail(texts::remoteNotDevTools(shown));
    }
    auto *socket = new QWebSocket();
    DevToolsConnection::bound(socket);
    bool opened = false;
    QString why;
    QObject::connect(socket, &QWebSocket::connected, socket, [&opened] { opened = true; });
    const auto errorSignal = qOverload<QAbstractSocket::SocketError>(&QWebSocket::error);
    QObject::connect(socket, errorSignal, socket,
                     [&why, socket](QAbstractSocket::SocketError) { why = socket->errorString(); });
    socket->open(endpoint);
    QEventLoop loop;
    QTimer::singleShot(kStartWaitMs, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(socket, errorSignal, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    if (socket->state() != QAbstractSocket::ConnectedState)
        loop.exec();
    if (!opened || socket->state() != QAbstractSocket::ConnectedState) {
        const bool tooLarge = socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData;
        socket->abort();
        delete socket;
        if (tooLarge)
            return fail(texts::remoteMessageTooLarge(shown, DevToolsConnection::maxMessageSize()));
        // Taken, and closed at once.
        if (opened)
            return fail(texts::remoteBrowserLost(shown));
        return fail(why.isEmpty() ? texts::remoteBrowserSilent(shown, kStartWaitMs / 1000)
                                  : texts::remoteBrowserUnreachable(shown, withoutSecrets(why)));
    }
    socket->disconnect();
    m_connection = new DevToolsConnection(socket, this);
    return true;
}

bool ChromiumProcess::start(QString *error)
{
    if (isRunning())
        return true;
    stop();
    if (isRemote()) {
        if (!connectRemote(error))
            return false;
        setUp(QString());
        return true;
    }
    QString why;
    const QString program = findExecutable(m_wanted, &why);
    if (program.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // Everything the browser writes goes in its private folder: its profile, its temporary files
    // (the singleton socket), and the crash report database, which it keeps beside its default
    // profile whatever profile it is given.
    m_profile = makePrivateFolder("browser", {"profile", "tmp", "config", "downloads"}, error);
    if (!m_profile)
        return false;
    const QDir root(m_profile->path());
    int toBrowser[2], fromBrowser[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toBrowser) != 0) {
        if (error)
            *error = texts::browserCannotPrepare(QString::fromLocal8Bit(strerror(errno)));
        m_profile.reset();
        return false;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fromBrowser) != 0) {
        ::close(toBrowser[0]);
        ::close(toBrowser[1]);
        if (error)
            *error = texts::browserCannotPrepare(QString::fromLocal8Bit(strerror(errno)));
        m_profile.reset();
        return false;
    }
    const int browserReads = highDescriptor(toBrowser[1]);
    const int browserWrites = highDescriptor(fromBrowser[1]);

    m_process = new ChildProcess(kKeptOutput, this);
    m_process->setProgram(program);
    m_process->setArguments(arguments(root.filePath(QStringLiteral("profile"))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("CHROME_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    // The desktop's settings are read from memory: nothing is cached under the user's home.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    m_process->setProcessEnvironment(env);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->placeDescriptor(browserReads, 3);
    m_process->placeDescriptor(browserWrites, 4);
    const bool started = m_process->startAndWait(error, kStartWaitMs);
    ::close(browserReads);
    ::close(browserWrites);
    if (!started) {
        ::close(toBrowser[0]);
        ::close(fromBrowser[0]);
        delete m_process;
        m_process = nullptr;
        m_profile.reset();
        return false;
    }
    m_connection = new DevToolsConnection(fromBrowser[0], toBrowser[0], this);
    connect(
        m_process, &QProcess::finished, this, [this] { lose(); }, Qt::QueuedConnection);
    setUp(root.filePath(QStringLiteral("downloads")));
    return true;
}

void ChromiumProcess::lose()
{
    if (!m_process && !m_connection)
        return;
    // A remote browser lost is not asked again: it may be gone for good, and every new try
    // would wait for its time-out.
    if (isRemote())
        m_remoteLost = true;
    const QString reason = lossReason();
    stop();
    if (!reason.isEmpty())
        m_startError = reason;
    else if (m_startError.isEmpty())
        m_startError = isRemote() ? texts::remoteBrowserLost(shownName()) : texts::browserEnded();
    tellWaiting(m_startError);
    emit died();
}

void ChromiumProcess::setUp(const QString &downloadFolder)
{
    connect(
        m_connection, &DevToolsConnection::closed, this, [this] { lose(); }, Qt::QueuedConnection);
    m_ready = false;
    m_startError.clear();
    m_silent = false;
    const int setUp = ++m_setUps;
    DevToolsSession *session = m_connection->browserSession();
    // Events about targets go to every page: each takes those of its own.
    for (const char *event : {"Target.targetCreated", "Target.targetDestroyed", "Target.targetCrashed",
                              "Browser.downloadProgress"}) {
        const QString name = QString::fromLatin1(event);
        session->on(name, [this, name](const QJsonObject &params) { emit targetEvent(name, params); });
    }
    session->on(QStringLiteral("Browser.downloadWillBegin"),
                [this](const QJsonObject &params) { offerDownload(params); });
    m_startupTarget.clear();
    m_contextId.clear();
    if (!isRemote()) {
        setUpPages(downloadFolder);
        return;
    }
    // A browser elsewhere that takes the connection and answers nothing (a port that only looks
    // like one, a browser that hangs) is given up as silent, not waited for until a page's time-out
    // blames the page.
    QTimer::singleShot(kStartWaitMs, this, [this, setUp] {
        if (setUp != m_setUps || m_ready || !m_connection)
            return;
        m_silent = true;
        lose();
    });
    // Pages of ours on a shared browser keep to a context of their own: no cookies or storage of
    // others, and whatever they leave goes when we disconnect, even without a goodbye.
    const QString create = QStringLiteral("Target.createBrowserContext");
    session->send(create, {{QStringLiteral("disposeOnDetach"), true}}, [this, create](const Answer &answer) {
        const QString id = answer.result.value(QStringLiteral("browserContextId")).toString();
        if (answer.ok() && id.isEmpty())
            m_startError = texts::remoteNotProtocol(
                shownName(), texts::answerWithout(create, QStringLiteral("browserContextId")));
        if (!answer.ok() || id.isEmpty()) {
            onVersion(m_startError.isEmpty() ? texts::browserSetUpFailed(create, describe(*answer.error))
                                             : m_startError);
            return;
        }
        m_contextId = id;
        setUpPages(QString());
    });
}

void ChromiumProcess::setUpPages(const QString &downloadFolder)
{
    DevToolsSession *session = m_connection->browserSession();
    // Windows that pages open are reported, so that they can be loaded in the page that opened them.
    // Downloads are refused, or, where a person can be asked, kept in the browser's own folder
    // until they are saved where that person says.
    QJsonObject downloads{{QStringLiteral("behavior"), QStringLiteral("deny")}};
    if (m_downloadsAsked && !downloadFolder.isEmpty())
        downloads = {{QStringLiteral("behavior"), QStringLiteral("allowAndName")},
                     {QStringLiteral("downloadPath"), downloadFolder},
                     {QStringLiteral("eventsEnabled"), true}};
    m_downloads = downloads;
    if (!m_contextId.isEmpty())
        downloads.insert(QStringLiteral("browserContextId"), m_contextId);
    const std::pair<QString, QJsonObject> setUp[] = {
        {QStringLiteral("Target.setDiscoverTargets"), {{QStringLiteral("discover"), true}}},
        {QStringLiteral("Browser.setDownloadBehavior"), downloads},
    };
    for (const auto &[method, params] : setUp) {
        session->send(method, params, [this, method](const Answer &answer) {
            if (!answer.ok() && m_startError.isEmpty())
                m_startError = texts::browserSetUpFailed(method, describe(*answer.error));
        });
    }
    // Only our own browser's first page is ours to take.
    if (!isRemote()) {
        session->send(QStringLiteral("Target.getTargets"), {}, [this](const Answer &answer) {
            const QJsonArray targets = answer.result.value(QStringLiteral("targetInfos")).toArray();
            for (const QJsonValue &target : targets) {
                const QJsonObject info = target.toObject();
                if (info.value(QStringLiteral("type")).toString() == QLatin1String("page") &&
                    !info.value(QStringLiteral("attached")).toBool()) {
                    m_startupTarget = info.value(QStringLiteral("targetId")).toString();
                    break;
                }
            }
        });
    }
    // Answered after the set-up (commands are answered in order): then the browser is ready.
    session->send(QStringLiteral("Browser.getVersion"), {}, [this](const Answer &answer) {
        if (answer.ok()) {
            m_product = answer.result.value(QStringLiteral("product")).toString();
            m_userAgent = regularUserAgent(answer.result.value(QStringLiteral("userAgent")).toString());
        }
        onVersion(answer.ok() ? m_startError : describe(*answer.error));
    });
}

void ChromiumProcess::createContext(std::function<void(const QString &, const Answer &)> done)
{
    // Disposed when we disconnect: a browser elsewhere keeps nothing of ours, even without a goodbye.
    send(QStringLiteral("Target.createBrowserContext"), {{QStringLiteral("disposeOnDetach"), true}},
         [this, done = std::move(done)](const Answer &answer) {
             const QString id = answer.result.value(QStringLiteral("browserContextId")).toString();
             if (!answer.ok() || id.isEmpty()) {
                 done(QString(), answer);
                 return;
             }
             // A new context downloads by the browser's defaults: it gets ours before its first page.
             QJsonObject downloads = m_downloads;
             downloads.insert(QStringLiteral("browserContextId"), id);
             send(QStringLiteral("Browser.setDownloadBehavior"), downloads);
             done(id, answer);
         });
}

void ChromiumProcess::disposeContext(const QString &id)
{
    if (!id.isEmpty())
        send(QStringLiteral("Target.disposeBrowserContext"), {{QStringLiteral("browserContextId"), id}});
}

QString ChromiumProcess::regularUserAgent(const QString &userAgent)
{
    // Pages treat a headless browser differently; ours presents itself as the regular one does,
    // with the reduced version every Chrome sends, whichever binary runs.
    static const QRegularExpression product(QStringLiteral("(?:Headless)?Chrome/(\\d+)(?:\\.\\d+)*"));
    QString regular = userAgent;
    regular.replace(product, QStringLiteral("Chrome/\\1.0.0.0"));
    return regular;
}

QString ChromiumProcess::takeStartupTarget()
{
    return std::exchange(m_startupTarget, QString());
}

QString ChromiumProcess::lossReason() const
{
    if (m_silent)
        return texts::remoteBrowserSilent(shownName(), kStartWaitMs / 1000);
    switch (m_connection ? m_connection->fault() : DevToolsConnection::Fault::None) {
    case DevToolsConnection::Fault::None:
        break;
    case DevToolsConnection::Fault::TooLarge:
        return texts::remoteMessageTooLarge(shownName(), DevToolsConnection::maxMessageSize());
    case DevToolsConnection::Fault::NotJson:
        return texts::remoteNotProtocol(shownName(), texts::messageNotJson());
    case DevToolsConnection::Fault::NoIdOrMethod:
        return texts::remoteNotProtocol(shownName(), texts::messageWithoutIdOrMethod());
    case DevToolsConnection::Fault::Binary:
        return texts::remoteNotProtocol(shownName(), texts::messageBinary());
    }
    return QString();
}

QString ChromiumProcess::lostReason() const
{
    if (!m_startError.isEmpty())
        return m_startError;
    // Its pages learn of the loss before the loss itself has gone round.
    const QString reason = lossReason();
    return reason.isEmpty() ? BrowserHost::lostReason() : reason;
}

void ChromiumProcess::onVersion(const QString &error)
{
    if (!error.isEmpty()) {
        const QString output = lastOutput();
        // What closed the connection says more than the commands that it left unanswered.
        const QString reason = lossReason();
        if (!reason.isEmpty())
            m_startError = reason;
        else if (m_startError.isEmpty())
            m_startError = isRemote() && !(m_connection && m_connection->isOpen())
                               ? texts::remoteBrowserLost(shownName())
                               : texts::browserSilent(output.isEmpty() ? error : output);
        // A browser that cannot be used is ended (left, when it is not ours); its end reports the
        // reason.
        if (m_process && m_process->group() > 0)
            m_process->killGroup();
        else if (isRemote() && m_connection)
            QTimer::singleShot(0, this, [this] { lose(); });
        return;
    }
    m_ready = true;
    tellWaiting(QString());
}

void ChromiumProcess::offerDownload(const QJsonObject &params)
{
    const QString guid = params.value(QStringLiteral("guid")).toString();
    m_claimed = false;
    emit downloadOffered(params.value(QStringLiteral("frameId")).toString(), guid,
                         params.value(QStringLiteral("suggestedFilename")).toString(),
                         params.value(QStringLiteral("url")).toString());
    // No page of ours asked for it (a frame none of them knows): nobody is asked, nothing is kept.
    if (!std::exchange(m_claimed, false))
        cancelDownload(guid);
}

void ChromiumProcess::cancelDownload(const QString &guid)
{
    send(QStringLiteral("Browser.cancelDownload"), {{QStringLiteral("guid"), guid}});
}

QString ChromiumProcess::downloadedFile(const QString &guid) const
{
    return m_profile ? QDir(m_profile->path()).filePath(QStringLiteral("downloads/") + guid) : QString();
}

void ChromiumProcess::send(const QString &method, const QJsonObject &params, DevToolsSession::Reply reply)
{
    if (m_connection && m_connection->isOpen()) {
        m_connection->browserSession()->send(method, params, std::move(reply));
        return;
    }
    if (!reply)
        return;
    reply(Answer{{}, ProtocolError{ProtocolError::Kind::Closed, 0, {}}});
}

DevToolsSession *ChromiumProcess::attachedSession(const QString &sessionId)
{
    return m_connection ? m_connection->session(sessionId) : nullptr;
}

qint64 ChromiumProcess::outputMark() const
{
    return m_outputBefore + (m_process ? m_process->errorBytes() : 0);
}

bool ChromiumProcess::ranOutOfMemorySince(qint64 mark)
{
    if (!m_process)
        return false;
    // A renderer that dies of memory says so before it goes, and its output is ours: it is in the
    // pipe by the time the browser reports the crash.
    m_process->readErrors();
    const QByteArray &output = m_process->errors();
    const QByteArray recent = output.right(qMin<qint64>(output.size(), outputMark() - mark));
    return recent.contains("OOM") || recent.contains("Out of memory") || recent.contains("out of memory");
}

QString ChromiumProcess::lastOutput() const
{
    // The last few lines say why it ended ("Running as root without --no-sandbox ...").
    if (!m_process)
        return QString();
    QStringList lines =
        QString::fromLocal8Bit(m_process->errors()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    while (lines.size() > 3)
        lines.removeFirst();
    return lines.join(QLatin1Char('\n')).trimmed();
}

qint64 ChromiumProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QString ChromiumProcess::profilePath() const
{
    return m_profile ? QDir(m_profile->path()).filePath(QStringLiteral("profile")) : QString();
}

QString ChromiumProcess::folderPath() const
{
    return m_profile ? m_profile->path() : QString();
}

void ChromiumProcess::stop()
{
    m_ready = false;
    if (m_connection) {
        m_connection->disconnect(this);
        // A browser that closes itself ends its processes and removes what it made; one that
        // does not in time is ended by force below.
        if (m_process && m_process->state() != QProcess::NotRunning && m_connection->isOpen()) {
            m_connection->browserSession()->send(QStringLiteral("Browser.close"));
            m_process->disconnect(this);
            m_process->waitForFinished(kCloseWaitMs);
        }
        m_connection->close();
        m_connection->deleteLater();
        m_connection = nullptr;
    }
    if (m_process) {
        m_process->disconnect(this);
        m_process->readErrors();
        // Every process of its group, also those its main process left behind.
        m_process->endGroup();
        m_outputBefore += m_process->errorBytes();
        delete m_process;
        m_process = nullptr;
    }
    m_profile.reset();
}

} // namespace rv
