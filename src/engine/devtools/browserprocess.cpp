#include "engine/devtools/browserprocess.h"

#include "engine/devtools/devtoolsconnection.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rv {

namespace {

constexpr qsizetype kKeptOutput = 4096;
constexpr int kStartWaitMs = 10000;
// A browser asked to close has this long to do so before it is ended by force.
constexpr int kCloseWaitMs = 3000;

const char *const kBrowserNames[] = {"chromium", "chromium-browser", "google-chrome-stable", "google-chrome"};

// A descriptor numbered 10 or above, so that placing it at 3 or 4 in the child cannot overwrite
// the other one.
int highDescriptor(int fd)
{
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

} // namespace

BrowserProcess::BrowserProcess(const QString &executable, QObject *parent)
    : QObject(parent), m_wanted(executable)
{
}

BrowserProcess::~BrowserProcess()
{
    stop();
}

QString BrowserProcess::findExecutable(const QString &wanted, QString *error)
{
    QString chosen = wanted;
    if (chosen.isEmpty())
        chosen = qEnvironmentVariable("RESOLVISTA_BROWSER");
    if (!chosen.isEmpty()) {
        const QString path = chosen.contains(QLatin1Char('/')) ? QFileInfo(chosen).absoluteFilePath()
                                                               : QStandardPaths::findExecutable(chosen);
        if (!path.isEmpty() && QFileInfo(path).isExecutable() && QFileInfo(path).isFile())
            return path;
        if (error)
            *error = QStringLiteral("Браузер \"%1\" не найден или не запускается.").arg(chosen);
        return QString();
    }
    for (const char *name : kBrowserNames) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    if (error)
        *error = QStringLiteral("Браузер Chromium не найден. Установите пакет chromium "
                                "(sudo apt-get install chromium) или укажите путь к браузеру "
                                "в переменной окружения RESOLVISTA_BROWSER.");
    return QString();
}

QStringList BrowserProcess::arguments(const QString &profileDir)
{
    // Quiet as test drivers keep it: no background traffic, updates, sync, first-run or default
    // browser questions, crash reports; pages in the background are not throttled.
    QStringList args = {
        QStringLiteral("--headless"),
        QStringLiteral("--remote-debugging-pipe"),
        QStringLiteral("--user-data-dir=") + profileDir,
        QStringLiteral("--no-startup-window"),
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
    };
    // Chromium refuses to start its sandbox as root; only then is it switched off.
    if (::geteuid() == 0)
        args << QStringLiteral("--no-sandbox");
    args << QProcess::splitCommand(qEnvironmentVariable("RESOLVISTA_BROWSER_FLAGS"));
    return args;
}

bool BrowserProcess::isRunning() const
{
    return m_process && m_connection && m_connection->isOpen();
}

bool BrowserProcess::start(QString *error)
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
    // mkdtemp: only this user may enter it. Everything the browser writes goes in there: its
    // profile, its temporary files (the singleton socket), and the crash report database, which it
    // keeps beside its default profile whatever profile it is given.
    m_profile =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/resolvista-browser-XXXXXX"));
    const QDir root(m_profile->path());
    for (const char *folder : {"profile", "tmp", "config"})
        root.mkdir(QString::fromLatin1(folder));
    int toBrowser[2], fromBrowser[2];
    if (!m_profile->isValid() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toBrowser) != 0) {
        if (error)
            *error = QStringLiteral("Не удаётся подготовить запуск браузера: %1")
                         .arg(m_profile->isValid() ? QString::fromLocal8Bit(strerror(errno))
                                                   : m_profile->errorString());
        m_profile.reset();
        return false;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fromBrowser) != 0) {
        ::close(toBrowser[0]);
        ::close(toBrowser[1]);
        if (error)
            *error = QStringLiteral("Не удаётся подготовить запуск браузера: %1")
                         .arg(QString::fromLocal8Bit(strerror(errno)));
        m_profile.reset();
        return false;
    }
    const int browserReads = highDescriptor(toBrowser[1]);
    const int browserWrites = highDescriptor(fromBrowser[1]);

    m_output.clear();
    m_process = new QProcess(this);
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
    m_process->setChildProcessModifier([browserReads, browserWrites] {
        // In the child, between fork and exec: only async-signal-safe calls.
        ::dup2(browserReads, 3);
        ::dup2(browserWrites, 4);
        // Its own process group, so that all its processes end together; and it ends with us.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        m_output += m_process->readAllStandardError();
        if (m_output.size() > kKeptOutput)
            m_output = m_output.right(kKeptOutput);
    });
    m_process->start();
    const bool started = m_process->waitForStarted(kStartWaitMs);
    ::close(browserReads);
    ::close(browserWrites);
    if (!started) {
        if (error)
            *error =
                QStringLiteral("Браузер \"%1\" не запускается: %2").arg(program, m_process->errorString());
        ::close(toBrowser[0]);
        ::close(fromBrowser[0]);
        delete m_process;
        m_process = nullptr;
        m_profile.reset();
        return false;
    }
    m_group = pid_t(m_process->processId()); // it leads a group of its own
    m_connection = new DevToolsConnection(fromBrowser[0], toBrowser[0], this);
    auto ended = [this] {
        if (!m_process)
            return;
        stop();
        if (m_startError.isEmpty())
            m_startError = QStringLiteral("Браузер завершил работу.");
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto &[context, done] : waiting) {
            if (context)
                done(m_startError);
        }
        emit died();
    };
    connect(m_connection, &DevToolsConnection::closed, this, ended, Qt::QueuedConnection);
    connect(m_connection, &DevToolsConnection::eventReceived, this, &BrowserProcess::eventReceived);
    connect(m_process, &QProcess::finished, this, ended, Qt::QueuedConnection);
    m_ready = false;
    m_startError.clear();
    m_connection->send(QStringLiteral("Browser.getVersion"), {}, {},
                       [this](const QJsonObject &result, const QString &error) {
                           if (error.isEmpty()) {
                               m_product = result.value(QStringLiteral("product")).toString();
                               // Pages treat a headless browser differently; ours is a regular one.
                               m_userAgent =
                                   result.value(QStringLiteral("userAgent"))
                                       .toString()
                                       .replace(QStringLiteral("HeadlessChrome/"), QStringLiteral("Chrome/"));
                           }
                           onVersion(error);
                       });
    // Windows that pages open are reported, so that they can be loaded in the page that opened them.
    m_connection->send(QStringLiteral("Target.setDiscoverTargets"), {{QStringLiteral("discover"), true}});
    return true;
}

void BrowserProcess::onVersion(const QString &error)
{
    if (!error.isEmpty()) {
        const QString output = lastOutput();
        m_startError = QStringLiteral("Браузер не отвечает: %1").arg(output.isEmpty() ? error : output);
        return; // the end of the process reports it
    }
    m_ready = true;
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[context, done] : waiting) {
        if (context)
            done(QString());
    }
}

void BrowserProcess::send(const QString &method, const QJsonObject &params, const QString &sessionId,
                          std::function<void(const QJsonObject &, const QString &)> reply)
{
    if (m_connection && m_connection->isOpen()) {
        m_connection->send(method, params, sessionId, std::move(reply));
        return;
    }
    if (reply)
        reply({}, QStringLiteral("the browser is not running"));
}

void BrowserProcess::whenReady(QObject *context, std::function<void(const QString &error)> done)
{
    QString error;
    if (!start(&error)) {
        done(error);
        return;
    }
    if (m_ready) {
        done(QString());
        return;
    }
    m_waiting.emplace_back(context, std::move(done));
}

QString BrowserProcess::lastOutput() const
{
    // The last few lines say why it ended ("Running as root without --no-sandbox ...").
    QStringList lines = QString::fromLocal8Bit(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    while (lines.size() > 3)
        lines.removeFirst();
    return lines.join(QLatin1Char('\n')).trimmed();
}

qint64 BrowserProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QString BrowserProcess::profilePath() const
{
    return m_profile ? QDir(m_profile->path()).filePath(QStringLiteral("profile")) : QString();
}

QString BrowserProcess::folderPath() const
{
    return m_profile ? m_profile->path() : QString();
}

void BrowserProcess::stop()
{
    m_ready = false;
    if (m_connection) {
        m_connection->disconnect(this);
        // A browser that closes itself ends its processes and removes what it made; one that
        // does not in time is ended by force below.
        if (m_process && m_process->state() != QProcess::NotRunning && m_connection->isOpen()) {
            m_connection->send(QStringLiteral("Browser.close"));
            m_process->disconnect(this);
            m_process->waitForFinished(kCloseWaitMs);
        }
        m_connection->close();
        m_connection->deleteLater();
        m_connection = nullptr;
    }
    if (m_process) {
        m_process->disconnect(this);
        m_output += m_process->readAllStandardError();
        // Every process of its group, also those its main process left behind.
        if (m_group > 0)
            ::kill(-pid_t(m_group), SIGKILL);
        m_group = 0;
        if (m_process->state() != QProcess::NotRunning)
            m_process->waitForFinished(5000);
        delete m_process;
        m_process = nullptr;
    }
    m_profile.reset();
}

} // namespace rv
