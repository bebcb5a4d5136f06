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

    // Why a connection to a browser elsewhere was closed from here, when it was.
    enum class Fault {
        None,
        TooLarge,     // a message over maxMessageSize()
        NotJson,      // a message that is no JSON object
        NoIdOrMethod, // a JSON object that is neither an answer nor an event
        Binary,       // a binary message: the protocol's are text
    };

    // The largest message taken from a browser elsewhere: 256 MiB, which holds a picture of a page
    // at the largest area a view takes (16384 x 16384) as JPEG in base64, five times over (only
    // random noise would not fit). RESOLVISTA_TEST_MAX_MESSAGE (bytes) lowers it, for the tests only.
    static qint64 maxMessageSize();
    // Holds a WebSocket to maxMessageSize(), its frames included; before it is opened, so that
    // nothing larger is read even before the connection is made.
    static void bound(QWebSocket *socket);

    bool isOpen() const { return m_readFd >= 0 || m_socket; }
    Fault fault() const { return m_fault; }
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
    void fail(Fault fault);
    void forget(const QString &sessionId);

    QWebSocket *m_socket = nullptr;
    Fault m_fault = Fault::None;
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
