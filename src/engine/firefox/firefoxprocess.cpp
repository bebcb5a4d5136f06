#include "engine/firefox/firefoxprocess.h"

#include "engine/enginetexts.h"
#include "engine/firefox/bidicontext.h"
#include "engine/firefox/firefoxview.h"
#include "engine/hosts/childprocess.h"
#include "engine/hosts/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace rv {

namespace {

constexpr int kStartWaitMs = 10000;
constexpr int kListenWaitMs = 30000;
constexpr int kCloseWaitMs = 3000;
constexpr qsizetype kKeptOutput = 16 * 1024;

// Quiet, as test drivers keep it (Firefox's remote agent adds its own list of such settings): no
// updates, telemetry, pings, data reporting, crash reports, studies, first-run or welcome pages,
// default-browser question, safe browsing lists, captive-portal or connectivity checks,
// prefetching; classic scroll bars, as on every machine alike; downloads kept in our folder,
// should one slip past the refusal.
QByteArray userPrefs(const QString &downloads)
{
    QByteArray prefs;
    auto pref = [&prefs](const char *name, const QByteArray &value) {
        prefs += "user_pref(\"" + QByteArray(name) + "\", " + value + ");\n";
    };
    for (const char *name : {"browser.shell.checkDefaultBrowser",
                             "browser.aboutwelcome.enabled",
                             "datareporting.policy.dataSubmissionEnabled",
                             "datareporting.healthreport.uploadEnabled",
                             "datareporting.usage.uploadEnabled",
                             "toolkit.telemetry.enabled",
                             "toolkit.telemetry.unified",
                             "toolkit.telemetry.archive.enabled",
                             "toolkit.telemetry.shutdownPingSender.enabled",
                             "toolkit.telemetry.shutdownPingSender.enabledFirstSession",
                             "toolkit.telemetry.firstShutdownPing.enabled",
                             "toolkit.telemetry.newProfilePing.enabled",
                             "toolkit.telemetry.updatePing.enabled",
                             "toolkit.telemetry.bhrPing.enabled",
                             "browser.ping-centre.telemetry",
                             "browser.newtabpage.activity-stream.feeds.telemetry",
                             "browser.newtabpage.activity-stream.telemetry",
                             "browser.crashReports.unsubmittedCheck.enabled",
                             "browser.crashReports.unsubmittedCheck.autoSubmit2",
                             "browser.tabs.crashReporting.sendReport",
                             "app.update.auto",
                             "extensions.update.enabled",
                             "extensions.getAddons.cache.enabled",
                             "browser.safebrowsing.malware.enabled",
                             "browser.safebrowsing.phishing.enabled",
                             "browser.safebrowsing.downloads.enabled",
                             "network.captive-portal-service.enabled",
                             "network.connectivity-service.enabled",
                             "browser.newtabpage.enabled",
                             "browser.region.update.enabled",
                             "browser.sessionstore.resume_from_crash",
                             "app.normandy.enabled",
                             "app.shield.optoutstudies.enabled",
                             "browser.discovery.enabled",
                             "extensions.pocket.enabled",
                             "network.prefetch-next",
                             "browser.tabs.warnOnClose",
                             "widget.gtk.overlay-scrollbars.enabled",
                             "browser.download.useDownloadDir"})
        pref(name, "false");
    pref("app.update.disabledForTesting", "true");
    pref("datareporting.policy.dataSubmissionPolicyBypassNotification", "true");
    pref("toolkit.telemetry.server", "\"\"");
    pref("toolkit.telemetry.coverage.opt-out", "true");
    pref("toolkit.coverage.opt-out", "true");
    pref("toolkit.coverage.endpoint.base", "\"\"");
    pref("breakpad.reportURL", "\"\"");
    pref("network.dns.disablePrefetch", "true");
    pref("network.http.speculative-parallel-limit", "0");
    pref("browser.startup.page", "0");
    pref("browser.startup.homepage_override.mstone", "\"ignore\"");
    pref("startup.homepage_welcome_url", "\"about:blank\"");
    pref("startup.homepage_welcome_url.additional", "\"\"");
    pref("toolkit.startup.max_resumed_crashes", "-1");
    // WebDriver BiDi only: no other remote protocol.
    pref("remote.active-protocols", "1");
    // A desktop's mouse (fine, hovers), which headless Firefox finds none of: (hover: hover),
    // (pointer: fine) and their any- forms hold at every size.
    pref("ui.primaryPointerCapabilities", "6");
    pref("ui.allPointerCapabilities", "6");
    pref("browser.download.folderList", "2");
    pref("browser.download.dir", '"' + downloads.toUtf8() + '"');
    return prefs;
}

QString answerError(const Answer &answer)
{
    return answer.error ? answer.error->message : QString();
}

} // namespace

FirefoxProcess::FirefoxProcess(const QString &executable, QObject *parent)
    : BrowserHost(parent), m_wanted(executable)
{
}

FirefoxProcess::~FirefoxProcess()
{
    stop();
}

QString FirefoxProcess::findExecutable(const QString &wanted, QString *error)
{
    return findProgram(wanted, kFirefox, texts::noFirefoxInstalled(), error);
}

bool FirefoxProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 FirefoxProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QString FirefoxProcess::folderPath() const
{
    return m_folder ? m_folder->path() : QString();
}

bool FirefoxProcess::start(QString *error)
{
    if (isRunning())
        return true;
    stop();
    QString why;
    const QString program = findExecutable(m_wanted, &why);
    if (program.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // The profile, its home, temporary files, caches and the other XDG folders go in its private
    // folder.
    m_folder = makePrivateFolder("firefox", {"profile", "downloads"}, error);
    if (!m_folder)
        return false;
    const QDir root(m_folder->path());
    QFile prefs(root.filePath(QStringLiteral("profile/user.js")));
    if (!prefs.open(QIODevice::WriteOnly) ||
        prefs.write(userPrefs(root.filePath(QStringLiteral("downloads")))) < 0) {
        if (error)
            *error = texts::browserCannotPrepare(prefs.errorString());
        m_folder.reset();
        return false;
    }
    prefs.close();
    // Firefox keeps its crash reports and pending pings beside its profiles, in the home's
    // configuration folder, whatever profile it is given: a home of ours holds them, and a home of
    // the user's that cannot be written no longer keeps it from starting.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!keepToFolder(&env, root, &why)) {
        if (error)
            *error = why;
        m_folder.reset();
        return false;
    }

    m_endpoint.clear();
    m_startError.clear();
    m_ready = false;
    m_process = new ChildProcess(kKeptOutput, this);
    m_process->setProgram(program);
    m_process->setArguments({QStringLiteral("--headless"), QStringLiteral("--no-remote"),
                             QStringLiteral("--new-instance"), QStringLiteral("--profile"),
                             root.filePath(QStringLiteral("profile")),
                             QStringLiteral("--remote-debugging-port=0"), QStringLiteral("about:blank")});
    // No crash reporter, crash reports or the reporter's window; nothing is sent.
    env.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
    env.insert(QStringLiteral("MOZ_CRASHREPORTER_NO_REPORT"), QStringLiteral("1"));
    env.remove(QStringLiteral("MOZ_CRASHREPORTER"));
    // After a crash it would ask whether to start in safe mode.
    env.insert(QStringLiteral("MOZ_DISABLE_AUTO_SAFE_MODE"), QStringLiteral("1"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    m_process->setProcessEnvironment(env);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &ChildProcess::errorsRead, this, &FirefoxProcess::readOutput);
    if (!m_process->startAndWait(error, kStartWaitMs)) {
        delete m_process;
        m_process = nullptr;
        m_folder.reset();
        return false;
    }
    connect(
        m_process, &QProcess::finished, this,
        [this] { lose(m_startError.isEmpty() ? texts::browserEnded() : m_startError); },
        Qt::QueuedConnection);
    QTimer::singleShot(kListenWaitMs, m_process, [this] {
        if (m_endpoint.isEmpty() && !m_ready)
            lose(texts::firefoxNotListening(m_process->lastErrors()));
    });
    return true;
}

void FirefoxProcess::readOutput()
{
    if (!m_process || !m_endpoint.isEmpty())
        return;
    static const QRegularExpression listening(
        QStringLiteral("WebDriver BiDi listening on (ws://127\\.0\\.0\\.1:\\d+)"));
    const QRegularExpressionMatch match = listening.match(QString::fromLocal8Bit(m_process->errors()));
    if (match.hasMatch()) {
        m_endpoint = match.captured(1);
        connectTo(m_endpoint);
    }
}

void FirefoxProcess::connectTo(const QString &endpoint)
{
    m_connection = new BidiConnection(this);
    connect(m_connection, &BidiConnection::closed, this, [this](const QString &why) {
        if (!m_stopping)
            lose(m_ready ? texts::browserEnded() : texts::firefoxSessionFailed(why));
    });
    connect(m_connection, &BidiConnection::connected, this, &FirefoxProcess::newSession);
    m_connection->open(QUrl(endpoint + QStringLiteral("/session")));
}

void FirefoxProcess::newSession()
{
    // Dialogs are dismissed and leaving a page is allowed, whoever asks; the views answer what
    // comes through all the same.
    const QJsonObject capabilities{
        {QStringLiteral("alwaysMatch"),
         QJsonObject{{QStringLiteral("acceptInsecureCerts"), false},
                     {QStringLiteral("unhandledPromptBehavior"),
                      QJsonObject{{QStringLiteral("default"), QStringLiteral("dismiss")},
                                  {QStringLiteral("beforeUnload"), QStringLiteral("accept")}}}}}};
    QPointer<FirefoxProcess> self(this);
    m_connection->send(
        QStringLiteral("session.new"), {{QStringLiteral("capabilities"), capabilities}},
        [self](const Answer &answer) {
            if (!self)
                return;
            if (!answer.ok()) {
                // Firefox serves one session: another client was there first.
                const QString why = answerError(answer);
                self->m_startError = why.contains(QLatin1String("Maximum number of active sessions"))
                                         ? texts::firefoxTakenOver(why)
                                         : texts::firefoxSessionFailed(why);
                self->lose(self->m_startError);
                return;
            }
            const QJsonObject caps = answer.result.value(QStringLiteral("capabilities")).toObject();
            self->m_product =
                QStringLiteral("Firefox/") + caps.value(QStringLiteral("browserVersion")).toString();
            self->m_userAgent = caps.value(QStringLiteral("userAgent")).toString();
            // The views may go on at once: what they ask comes after these, and a failure still
            // ends the browser.
            self->m_connection->send(
                QStringLiteral("session.subscribe"),
                // The answers to documents say what their servers answered (HttpStatus).
                {{QStringLiteral("events"), QJsonArray{QStringLiteral("browsingContext"),
                                                       QStringLiteral("network.responseCompleted")}}},
                [self](const Answer &subscribed) {
                    if (self && !subscribed.ok())
                        self->ready(texts::firefoxSessionFailed(answerError(subscribed)));
                });
            // Downloads are refused; one that is not still lands in our own folder.
            self->m_connection->send(QStringLiteral("browser.setDownloadBehavior"),
                                     {{QStringLiteral("downloadBehavior"),
                                       QJsonObject{{QStringLiteral("type"), QStringLiteral("denied")}}}});
            self->ready(QString());
        });
}

void FirefoxProcess::ready(const QString &error)
{
    if (!error.isEmpty()) {
        m_startError = error;
        lose(error);
        return;
    }
    m_ready = true;
    tellWaiting(QString());
}

void FirefoxProcess::lose(const QString &why)
{
    if (!m_process && !m_connection)
        return;
    const bool wasReady = m_ready;
    m_ready = false;
    if (m_startError.isEmpty())
        m_startError = why;
    if (m_connection) {
        m_connection->disconnect(this);
        m_connection->close(why);
        m_connection->deleteLater();
        m_connection = nullptr;
    }
    endProcesses();
    m_folder.reset();
    tellWaiting(why);
    if (wasReady && !m_stopping)
        emit died();
}

void FirefoxProcess::endProcesses()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    // All of its processes at once: a content process left behind would keep our folder busy.
    m_process->endGroup();
    m_process->deleteLater();
    m_process = nullptr;
}

void FirefoxProcess::send(const QString &method, const QJsonObject &params, BidiConnection::Reply reply)
{
    if (!m_connection || !m_ready) {
        if (reply)
            reply(Answer{{}, ProtocolError{ProtocolError::Kind::Closed, 0, texts::browserNotRunning()}});
        return;
    }
    m_connection->send(method, params, std::move(reply));
}

BidiContext *FirefoxProcess::context(const QString &id)
{
    return m_connection && m_ready ? m_connection->context(id) : nullptr;
}

void FirefoxProcess::ping(std::function<void(bool)> done)
{
    send(QStringLiteral("session.status"), {}, [done](const Answer &answer) { done(answer.ok()); });
}

std::unique_ptr<BrowserView> FirefoxProcess::makeView(const QString &userAgent)
{
    return std::make_unique<FirefoxView>(this, userAgent);
}

void FirefoxProcess::stop()
{
    m_stopping = true;
    m_ready = false;
    if (m_connection) {
        m_connection->disconnect(this);
        // A browser that closes itself removes what it made; one that does not in time is ended below.
        if (isRunning() && m_connection->isOpen()) {
            m_connection->send(QStringLiteral("browser.close"));
            m_connection->flush();
            if (m_process) {
                m_process->disconnect(this);
                m_process->waitForFinished(kCloseWaitMs);
            }
        }
        m_connection->close();
        m_connection->deleteLater();
        m_connection = nullptr;
    }
    endProcesses();
    m_folder.reset();
    m_endpoint.clear();
    tellWaiting(texts::browserNotRunning());
    m_stopping = false;
}

} // namespace rv
