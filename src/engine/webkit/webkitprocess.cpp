#include "engine/webkit/webkitprocess.h"

#include "engine/enginetexts.h"
#include "engine/hosts/childprocess.h"
#include "engine/hosts/privatefolder.h"
#include "engine/webkit/webkitview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#ifndef RESOLVISTA_INSTALL_HELPERDIR
#define RESOLVISTA_INSTALL_HELPERDIR "/usr/libexec/resolvista"
#endif

namespace rv {

namespace {

constexpr int kStartWaitMs = 10000;
constexpr int kDisplayWaitMs = 15000;
constexpr qsizetype kKeptOutput = 4096;

QString executableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

// An X authority file that any display accepts this cookie from (family "wild", no address or
// display number): the server is told to take it, our helpers to give it.
QByteArray authority(const QByteArray &cookie)
{
    QByteArray entry;
    auto field = [&entry](const QByteArray &value) {
        entry += char(value.size() >> 8);
        entry += char(value.size() & 0xff);
        entry += value;
    };
    entry += char(0xff);
    entry += char(0xff);
    field(QByteArray());
    field(QByteArray());
    field(QByteArrayLiteral("MIT-MAGIC-COOKIE-1"));
    field(cookie);
    return entry;
}

} // namespace

WebKitProcess::WebKitProcess(const QString &helper, QObject *parent) : BrowserHost(parent), m_wanted(helper)
{
}

WebKitProcess::~WebKitProcess()
{
    stop();
}

QString WebKitProcess::findHelper(const QString &wanted, QString *error)
{
    const EngineInfo &webkit = *findEngine(kWebKit);
    QString chosen = wanted.isEmpty() ? qEnvironmentVariable(qPrintable(webkit.variable)) : wanted;
    if (!chosen.isEmpty()) {
        const QString path = executableFile(chosen);
        if (path.isEmpty() && error)
            *error = texts::browserNotFound(chosen) + u' ' + texts::noWebKitInstalled();
        return path;
    }
    const QString name = webkit.programs.first();
    for (const QString &folder :
         {QCoreApplication::applicationDirPath(), QStringLiteral(RESOLVISTA_INSTALL_HELPERDIR)}) {
        if (folder.isEmpty())
            continue;
        const QString path = executableFile(QDir(folder).filePath(name));
        if (!path.isEmpty())
            return path;
    }
    if (error)
        *error = texts::noWebKitInstalled();
    return QString();
}

bool WebKitProcess::isRunning() const
{
    return m_display && m_display->state() != QProcess::NotRunning;
}

qint64 WebKitProcess::displayProcessId() const
{
    return m_display ? m_display->processId() : 0;
}

QString WebKitProcess::folderPath() const
{
    return m_folder ? m_folder->path() : QString();
}

bool WebKitProcess::start(QString *error)
{
    if (isRunning())
        return true;
    stop();
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QString why;
    const QString program = findHelper(m_wanted, &why);
    if (program.isEmpty())
        return failed(why);
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return failed(texts::noXvfbInstalled());
    // The helper says its WebKit's version; one whose libraries are missing says why it cannot.
    QProcess version;
    version.start(program, {QStringLiteral("--version")});
    if (!version.waitForFinished(kStartWaitMs) || version.exitStatus() != QProcess::NormalExit ||
        version.exitCode() != 0) {
        version.kill();
        return failed(texts::webKitHelperBroken(
            program, QString::fromLocal8Bit(version.readAllStandardError().right(400)).trimmed()));
    }
    m_product = QString::fromUtf8(version.readAllStandardOutput()).trimmed();
    m_program = program;

    m_folder = makePrivateFolder("webkit", {}, error);
    if (!m_folder)
        return false;
    const QDir root(m_folder->path());
    QByteArray cookie(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(cookie.data()), 4);
    QFile auth(root.filePath(QStringLiteral("Xauthority")));
    if (!auth.open(QIODevice::WriteOnly) || auth.write(authority(cookie)) < 0 ||
        !auth.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString cause = auth.errorString();
        m_folder.reset();
        return failed(texts::browserCannotPrepare(cause));
    }
    auth.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!keepToFolder(&environment, root, &why)) {
        m_folder.reset();
        return failed(why);
    }
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "GDK_SCALE", "GDK_DPI_SCALE",
                             "GDK_BACKEND", "GTK_THEME", "GTK_MODULES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XAUTHORITY"), auth.fileName());
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    // No accessibility bus, desktop settings or portals of the user's session.
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GTK_A11Y"), QStringLiteral("none"));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("GTK_USE_PORTAL"), QStringLiteral("0"));

    m_displayNumber.clear();
    m_ready = false;
    m_display = new ChildProcess(kKeptOutput, this);
    m_display->setProgram(xvfb);
    // The display's number comes on its standard output; nobody reaches it over the network.
    m_display->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-auth"),
                             auth.fileName(), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                             QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x1024x24")});
    m_display->setStandardInputFile(QProcess::nullDevice());
    // Ended politely even when we are not: it removes its socket in /tmp/.X11-unix itself.
    m_display->setDeathSignal(SIGTERM);
    connect(m_display, &QProcess::readyReadStandardOutput, this, &WebKitProcess::readDisplay);
    connect(
        m_display, &QProcess::finished, this,
        [this, display = m_display] {
            if (display != m_display)
                return;
            const bool wasReady = m_ready;
            const QString output = m_display->lastErrors();
            m_display->deleteLater();
            m_display = nullptr;
            m_ready = false;
            // Removed once the views have ended their helpers, which write in it until then; the
            // next start makes a folder of its own.
            const std::unique_ptr<QTemporaryDir> folder = std::move(m_folder);
            // The views first: a picture that waits for the display is taken again on a new one.
            if (wasReady && !m_stopping)
                emit died();
            tellWaiting(wasReady ? texts::xvfbEnded(output) : texts::xvfbFailed(output));
        },
        Qt::QueuedConnection);
    if (!m_display->startAndWait(error, kStartWaitMs)) {
        m_display->disconnect(this);
        delete m_display;
        m_display = nullptr;
        m_folder.reset();
        return false;
    }
    QTimer::singleShot(kDisplayWaitMs, m_display, [this] {
        if (!m_ready)
            m_display->kill(); // reported as it ends
    });
    m_environment = environment;
    return true;
}

void WebKitProcess::readDisplay()
{
    if (!m_display)
        return;
    m_displayNumber += m_display->readAllStandardOutput();
    if (m_ready || !m_displayNumber.contains('\n'))
        return;
    bool ok = false;
    const int number = m_displayNumber.left(m_displayNumber.indexOf('\n')).trimmed().toInt(&ok);
    if (!ok) {
        m_display->kill();
        return;
    }
    m_environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));
    m_ready = true;
    tellWaiting(QString());
}

void WebKitProcess::ping(std::function<void(bool)> done)
{
    // Its display answers nothing of ours: whether it still runs is its sign of life.
    QTimer::singleShot(0, this, [this, done] { done(m_ready && isRunning()); });
}

std::unique_ptr<BrowserView> WebKitProcess::makeView(const QString &userAgent)
{
    return std::make_unique<WebKitView>(this, userAgent);
}

void WebKitProcess::stop()
{
    m_stopping = true;
    if (m_display)
        emit stopping();
    if (m_display) {
        m_display->disconnect(this);
        // Asked to end, it takes its socket and lock file with it; killed, it would leave them.
        m_display->endGroupPolitely();
        delete m_display;
        m_display = nullptr;
    }
    m_ready = false;
    m_folder.reset();
    m_environment = QProcessEnvironment();
    tellWaiting(texts::browserNotRunning());
    m_stopping = false;
}

} // namespace rv
