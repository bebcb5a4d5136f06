#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWebSocket;

namespace rv {

class DevToolsSession;
struct ProtocolError;

// One DevTools protocol connection: over a pair of descriptors, as the browser's
// --remote-debugging-pipe speaks it (JSON messages, each ended by a NUL byte), or over a WebSocket
// to a browser that runs elsewhere (a JSON message a text frame). Every message goes to
// the session it names (answers and events alike); answers and events arrive on this thread through
// the event loop; nothing here blocks.
class DevToolsConnection : public QObject
{
    Q_OBJECT
public:
    // Takes ownership of both descriptors: readFd carries the browser's messages to us, writeFd ours
    // to the browser.
    DevToolsConnection(int readFd, int writeFd, QObject *parent = nullptr);
    // Takes ownership of an open WebSocket.
    DevToolsConnection(QWebSocket *socket, QObject *parent = nullptr);
    ~DevToolsConnection() override;

    bool isOpen() const { return m_readFd >= 0 || m_socket; }
    // The browser's own session.
    DevToolsSession *browserSession() const { return m_browser; }
    // The session of a target attached with flatten (the id Target.attachToTarget answered); made on
    // first use. Null once the connection is closed.
    DevToolsSession *session(const QString &sessionId);
    // Fails every waiting command of every session; closed() follows.
    void close();

signals:
    void closed();

private:
    friend class DevToolsSession;
    // Sends one command; its id, or 0 when the connection is closed.
    qint64 write(const QString &method, const QJsonObject &params, const QString &sessionId);
    void readAvailable();
    void writePending();
    void dispatch(const QByteArray &message);
    void forget(const QString &sessionId);

    QWebSocket *m_socket = nullptr;
    QElapsedTimer m_lastHeard; // on a WebSocket: anything from the browser, pongs included
    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_in;
    qsizetype m_scanned = 0; // bytes of m_in already known to hold no NUL
    QByteArray m_out;
    qint64 m_nextId = 1;
    DevToolsSession *m_browser = nullptr;
    QHash<QString, QPointer<DevToolsSession>> m_sessions; // attached targets
};

} // namespace rv
