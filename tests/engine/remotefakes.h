#pragma once
// Stand-ins for what the capture tool meets at a --browser-url: a DevTools endpoint of the test's
// own making (its HTTP end and its WebSocket end, answering as a test tells it) and a tunnel in
// front of a real browser. They live in the test's thread, so the tool is waited for with that
// thread's event loop turning.
#include "toolrun.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>

// Runs the tool to its end while this thread serves the stand-ins.
inline ToolRun runToolServing(const QStringList &args, const QString &workDir,
                              const QProcessEnvironment &extra = QProcessEnvironment())
{
    QProcess p;
    startTool(p, args, workDir, QStringLiteral(CAPTURE_TOOL), extra);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(240000, &loop, &QEventLoop::quit);
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    ToolRun run;
    run.finished = p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// Writes `total` bytes of filler to a socket as fast as it takes them (no more than a chunk ahead),
// counting what it took, until the other end goes.
inline void streamFiller(QTcpSocket *socket, qint64 total, qint64 *sent)
{
    const QByteArray chunk(64 * 1024, 'x');
    auto more = [socket, total, sent, chunk] {
        if (socket->bytesToWrite() > 0 || *sent >= total)
            return;
        const qint64 n = socket->write(chunk.left(int(qMin<qint64>(chunk.size(), total - *sent))));
        if (n > 0)
            *sent += n;
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

// A DevTools endpoint on a loopback address: GET /json/version is answered by `version`, any
// request for a WebSocket is taken by its WebSocket end, which closes at once when `closeAtOnce`,
// and hands every command of the tool to `command` (none: it never answers). It keeps count of
// the connections made to it and of every byte of their requests' heads.
class FakeEndpoint : public QObject
{
public:
    using Version = std::function<void(QTcpSocket *socket)>;
    using Command = std::function<void(QWebSocket *socket, QTcpSocket *raw, const QJsonObject &command)>;

    explicit FakeEndpoint(const QHostAddress &address = QHostAddress::LocalHost)
        : m_sockets(QStringLiteral("fake"), QWebSocketServer::NonSecureMode)
    {
        m_listening = m_server.listen(address);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                take(socket);
        });
        connect(&m_sockets, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_sockets.nextPendingConnection())
                serve(socket);
        });
    }
    bool isListening() const { return m_listening; }
    quint16 port() const { return m_server.serverPort(); }
    QString host() const { return m_server.serverAddress().toString(); }
    // The browser endpoint's address here, and a /json/version answer that names an endpoint.
    QString wsAddress(const QString &path = QStringLiteral("/devtools/browser/fake")) const
    {
        return QStringLiteral("ws://%1:%2%3").arg(host()).arg(port()).arg(path);
    }
    static void answerVersion(QTcpSocket *socket, const QByteArray &body)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
    static QByteArray versionNaming(const QString &endpoint)
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("Browser"), QStringLiteral("HeadlessChrome/156.0")},
                                         {QStringLiteral("webSocketDebuggerUrl"), endpoint}})
            .toJson(QJsonDocument::Compact);
    }

    Version version = [](QTcpSocket *socket) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    };
    Command command;
    bool closeAtOnce = false;

    int connections = 0;
    QByteArray heads;             // the heads of every request that came, as they came
    QStringList webSocketTargets; // path and query of every WebSocket asked for
    qint64 sent = 0;              // bytes a streaming answer has handed to the system

private:
    void take(QTcpSocket *socket)
    {
        ++connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Looked at, not read: a WebSocket's request is the WebSocket end's to read.
            const QByteArray head = socket->peek(socket->bytesAvailable());
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            socket->disconnect(this);
            heads += head.left(end + 4);
            if (head.startsWith("GET /json/version")) {
                socket->skip(end + 4);
                version(socket);
            } else if (head.toLower().contains("upgrade: websocket")) {
                m_raw = socket;
                m_sockets.handleConnection(socket);
            } else {
                socket->abort();
            }
        });
    }
    void serve(QWebSocket *socket)
    {
        socket->setParent(this);
        const QUrl url = socket->requestUrl();
        webSocketTargets << url.path() + (url.hasQuery() ? QLatin1Char('?') + url.query() : QString());
        // The connection under it (one at a time), for answers no WebSocket of Qt would send.
        const QPointer<QTcpSocket> raw = std::exchange(m_raw, nullptr);
        if (closeAtOnce) {
            socket->close();
            return;
        }
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket, raw](const QString &text) {
            if (command)
                command(socket, raw, QJsonDocument::fromJson(text.toUtf8()).object());
        });
    }

    QTcpServer m_server;
    QWebSocketServer m_sockets;
    bool m_listening = false;
    QPointer<QTcpSocket> m_raw;
};

// A tunnel to a port of this machine, as `ssh -L` makes one: every connection to it is carried
// to the target as it is. As a reverse proxy, it also gives each request the target's own Host
// (which a proxy that shows Chromium under a name has to: it answers only a Host that is an IP
// address or localhost). It keeps the first line of every connection.
class Tunnel : public QObject
{
public:
    Tunnel(quint16 target, bool targetsHost) : m_target(target), m_targetsHost(targetsHost)
    {
        m_listening = m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *near = m_server.nextPendingConnection())
                carry(near);
        });
    }
    bool isListening() const { return m_listening; }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> requestLines; // the first line of every connection's request

private:
    void carry(QTcpSocket *near)
    {
        near->setParent(this);
        auto *far = new QTcpSocket(this);
        auto first = std::make_shared<bool>(true);
        connect(near, &QTcpSocket::readyRead, far, [this, near, far, first] {
            QByteArray data = near->readAll();
            if (std::exchange(*first, false)) {
                requestLines << data.left(data.indexOf("\r\n"));
                if (m_targetsHost) {
                    static const QRegularExpression host(QStringLiteral("\r\nHost: [^\r]*\r\n"),
                                                         QRegularExpression::CaseInsensitiveOption);
                    data = QString::fromLatin1(data)
                               .replace(host, QStringLiteral("\r\nHost: 127.0.0.1:%1\r\n").arg(m_target))
                               .toLatin1();
                }
            }
            far->write(data);
        });
        connect(far, &QTcpSocket::readyRead, near, [near, far] { near->write(far->readAll()); });
        connect(near, &QTcpSocket::disconnected, far, &QTcpSocket::disconnectFromHost);
        connect(far, &QTcpSocket::disconnected, near, &QTcpSocket::disconnectFromHost);
        far->connectToHost(QHostAddress::LocalHost, m_target);
    }

    quint16 m_target;
    bool m_targetsHost;
    QTcpServer m_server;
    bool m_listening = false;
};
