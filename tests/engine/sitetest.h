#pragma once
// What the tests of site runs need around the tool: a web server for a folder (in a thread of its
// own, so that a test may wait for the tool's process) and browsers that run beside the tool and
// are reached over their DevTools port, as on another machine.
#include "core/manifest.h"
#include "engine/chromium/chromiumprocess.h"
#include "processsignal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>

// The manifest a run left in a folder; an empty one (and a warning) when it does not read.
inline rv::Manifest readManifest(const QString &folder)
{
    rv::Manifest manifest;
    QString error;
    if (!rv::readManifest(QDir(folder).filePath(QStringLiteral("manifest.json")), &manifest, &error))
        qWarning("%s", qPrintable(error));
    return manifest;
}

// Serves the files of a folder over HTTP on 127.0.0.1, one request a connection; an address whose
// query has wait=MS is answered that much later, as a slow server answers.
class HttpFolder
{
public:
    explicit HttpFolder(const QString &root) : m_root(root)
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QTcpServer *server = nullptr;
        QMetaObject::invokeMethod(
            &m_context,
            [this, &server] {
                server = new QTcpServer(&m_context);
                server->listen(QHostAddress::LocalHost);
                QObject::connect(server, &QTcpServer::newConnection, &m_context, [this, server] {
                    while (QTcpSocket *socket = server->nextPendingConnection())
                        serve(socket);
                });
            },
            Qt::BlockingQueuedConnection);
        m_port = server->serverPort();
    }
    ~HttpFolder()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { qDeleteAll(m_context.children()); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }
    // From now on every request must carry this "user:password" (HTTP Basic), as on a site behind
    // a login; others get 401.
    void requireLogin(const QByteArray &userAndPassword)
    {
        QMetaObject::invokeMethod(
            &m_context, [this, userAndPassword] { m_login = "Basic " + userAndPassword.toBase64(); },
            Qt::BlockingQueuedConnection);
    }
    // From now on the file at this path (as "page.html") is answered with this HTTP status, as a
    // server's own error page.
    void answerWith(const QString &path, int status)
    {
        QMetaObject::invokeMethod(
            &m_context, [this, path, status] { m_statuses.insert(path, status); },
            Qt::BlockingQueuedConnection);
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
    }

private:
    // What lives in the server's thread.
    struct Context : QObject
    {
    };

    void serve(QTcpSocket *socket)
    {
        socket->setParent(&m_context);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray &request = m_requests[socket];
            request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
            const QUrl asked(words.size() > 1 ? QString::fromLatin1(words.at(1)) : QString());
            const QString path = asked.path();
            const int waitMs = QUrlQuery(asked).queryItemValue(QStringLiteral("wait")).toInt();
            const bool admitted =
                m_login.isEmpty() || request.contains("\r\nAuthorization: " + m_login + "\r\n");
            m_requests.remove(socket); // `request` goes with it
            QFile file(QDir(m_root).filePath(path.mid(1)));
            QByteArray answer;
            if (!admitted) {
                answer = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"site\"\r\n"
                         "Content-Length: 0\r\nConnection: close\r\n\r\n";
            } else if (!path.contains(QLatin1String("..")) && QFileInfo(file).isFile() &&
                       file.open(QIODevice::ReadOnly)) {
                const QByteArray body = file.readAll();
                const QByteArray type = QMimeDatabase().mimeTypeForFile(file.fileName()).name().toLatin1();
                const int status = m_statuses.value(path.mid(1), 200);
                answer = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") +
                         "\r\nContent-Type: " + type +
                         "\r\nContent-Length: " + QByteArray::number(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;
            } else {
                answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            }
            QTimer::singleShot(std::max(0, waitMs), socket, [socket, answer] {
                socket->write(answer);
                socket->disconnectFromHost();
            });
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            m_requests.remove(socket);
            socket->deleteLater();
        });
    }

    QString m_root;
    QThread m_thread;
    Context m_context;
    quint16 m_port = 0;
    QHash<QTcpSocket *, QByteArray> m_requests; // touched in the server's thread only
    QByteArray m_login;                         // the Authorization every request needs; empty: none
    QHash<QString, int> m_statuses;             // the files answered with another status than 200
};

// A headless browser of its own, listening on a DevTools port of 127.0.0.1 (0: the system picks
// one), as a machine of a browser pool runs it.
class PortBrowser
{
public:
    bool start(QString *error)
    {
        QString why;
        const QString program = rv::ChromiumProcess::findExecutable(QString(), &why);
        if (program.isEmpty() || !m_folder.isValid()) {
            *error = program.isEmpty() ? why : m_folder.errorString();
            return false;
        }
        QStringList args = rv::ChromiumProcess::arguments(m_folder.filePath(QStringLiteral("profile")));
        args.removeAll(QStringLiteral("--remote-debugging-pipe"));
        args << QStringLiteral("--remote-debugging-port=0")
             << QStringLiteral("--remote-debugging-address=127.0.0.1");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QDir(m_folder.path()).mkdir(QStringLiteral("tmp"));
        env.insert(QStringLiteral("TMPDIR"), m_folder.filePath(QStringLiteral("tmp")));
        m_process.setProcessEnvironment(env);
        m_process.setProgram(program);
        m_process.setArguments(args);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        // A group of its own, so that all its processes go together.
        m_process.setChildProcessModifier([] { ::setsid(); });
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            *error = m_process.errorString();
            return false;
        }
        // The port and the browser's path are in its profile once it listens.
        QFile active(m_folder.filePath(QStringLiteral("profile/DevToolsActivePort")));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (active.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> lines = active.readAll().split('\n');
                active.close();
                if (lines.size() >= 2 && !lines.at(1).isEmpty()) {
                    m_port = lines.at(0).toInt();
                    m_path = QString::fromLatin1(lines.at(1));
                    return true;
                }
            }
            QThread::msleep(50);
        }
        *error = QStringLiteral("no DevToolsActivePort after 20 s");
        return false;
    }
    ~PortBrowser() { kill(); }

    QString wsEndpoint() const { return QStringLiteral("ws://127.0.0.1:%1%2").arg(m_port).arg(m_path); }
    QString httpEndpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    int port() const { return m_port; }
    // Still connected, but answering nothing, as a machine that froze or dropped off the network.
    void freeze() { signalProcess(m_process.processId(), SIGSTOP, true); }
    // Gone at once, as a process that is killed.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        signalProcess(m_process.processId(), SIGKILL, true);
        m_process.waitForFinished(5000);
    }

private:
    QTemporaryDir m_folder{QDir::tempPath() + QStringLiteral("/resolvista-portbrowser-XXXXXX")};
    QProcess m_process;
    int m_port = 0;
    QString m_path;
};
