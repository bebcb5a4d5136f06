/*
 * Carries DevTools protocol JSON between the sessions and a browser, over two descriptors or over
 * a WebSocket. write() numbers a command and sends it, and on descriptors the bytes wait in m_out
 * until the kernel takes them. readAvailable() cuts incoming bytes at each NUL, while a WebSocket
 * delivers whole messages; both paths meet in dispatch(), which hands an answer or event to the
 * session it names. Handlers run inside dispatch() and may delete the connection. Faults, silence
 * and a lost browser all end in close().
 */
#include "engine/chromium/devtoolsconnection.h"

#include "engine/chromium/devtoolssession.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebSocket>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// Debug lines stay quiet unless a logging rule turns them on, as the category starts at warnings.
Q_LOGGING_CATEGORY(lcDevTools, "resolvista.devtools", QtWarningMsg)

namespace rv {

namespace {

constexpr qsizetype kReadChunk = 1 << 20;
// A WebSocket is checked every 10 s and given up after more than 30 s of silence. Only the ticks
// look at the clock, so a peer last heard just after one tick goes at the fourth tick after it,
// some 40 s later.
constexpr int kPingMs = 10000;
constexpr int kSilentMs = 30000;

void setNonBlocking(int fd)
{
    // The read and write loops below run until the kernel reports EAGAIN; a blocking descriptor
    // would hold up the event loop there.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Sockets take MSG_NOSIGNAL, so a browser that is gone never ends this process with SIGPIPE;
// a plain pipe falls back to write().
ssize_t writeSome(int fd, const char *data, size_t size)
{
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK)
        return ::write(fd, data, size);
    return n;
}

} // namespace

DevToolsConnection::DevToolsConnection(int readFd, int writeFd, QObject *parent)
    : QObject(parent), m_readFd(readFd), m_writeFd(writeFd), m_browser(new DevToolsSession(this, QString()))
{
    setNonBlocking(m_readFd);
    setNonBlocking(m_writeFd);
    m_readNotifier = new QSocketNotifier(qintptr(m_readFd), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &DevToolsConnection::readAvailable);
    m_writeNotifier = new QSocketNotifier(qintptr(m_writeFd), QSocketNotifier::Write, this);
    // A descriptor is writable nearly all the time and would fire this on every pass of the event
    // loop, so it stays off until a write finds the descriptor full.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &DevToolsConnection::writePending);
}

DevToolsConnection::DevToolsConnection(QWebSocket *socket, QObject *parent)
    : QObject(parent), m_socket(socket), m_browser(new DevToolsSession(this, QString()))
{
    m_socket->setParent(this);
    bound(m_socket);
    // Started before anything has arrived, so that a browser that never says a word is given up
    // too.
    m_lastHeard.start();
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
        m_lastHeard.start();
        dispatch(message.toUtf8());
    });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this] { fail(Fault::Binary); });
    connect(m_socket, &QWebSocket::pong, this, [this] { m_lastHeard.start(); });
    // A machine that vanishes without closing the connection would leave it open for the system's
    // long TCP time-outs: it is asked for a sign of life now and then, and given up when silent.
    auto *keepAlive = new QTimer(this);
    connect(keepAlive, &QTimer::timeout, this, [this, keepAlive] {
        // close() clears m_socket but leaves the timer running; it ends itself at its next tick.
        if (!m_socket) {
            keepAlive->stop();
            return;
        }
        if (m_lastHeard.elapsed() > kSilentMs) {
            close();
            return;
        }
        m_socket->ping();
    });
    keepAlive->start(kPingMs);
    // A message over the bound is refused by the socket itself, which then closes the connection.
    connect(
        m_socket, &QWebSocket::disconnected, this,
        [this] {
            // The call is queued, so close() may have cleared m_socket since the signal. The close
            // code has to be read before close() lets go of the socket.
            if (m_socket && m_socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
                fail(Fault::TooLarge);
            close();
        },
        Qt::QueuedConnection);
}

qint64 DevToolsConnection::maxMessageSize()
{
    // Worked out once, at the first call; later changes of the variable have no effect. A value of
    // 1000 gives 1000, while 0, -5, abc or anything from 268435456 up leaves the full 256 MiB.
    static const qint64 size = [] {
        constexpr qint64 largest = qint64(256) << 20;
        bool ok = false;
        const qint64 lowered = qgetenv("RESOLVISTA_TEST_MAX_MESSAGE").toLongLong(&ok);
        return ok && lowered > 0 && lowered < largest ? lowered : largest;
    }();
    return size;
}

void DevToolsConnection::bound(QWebSocket *socket)
{
    socket->setMaxAllowedIncomingMessageSize(quint64(maxMessageSize()));
    socket->setMaxAllowedIncomingFrameSize(quint64(maxMessageSize()));
}

DevToolsConnection::~DevToolsConnection()
{
    // Replies may still hold on to objects that are going too: they are dropped, not called.
    for (const QPointer<DevToolsSession> &session : std::as_const(m_sessions))
        delete session.data();
    m_sessions.clear();
    delete m_browser;
    m_browser = nullptr;
    // The sessions are gone, so no reply is left to fail: this releases the socket or descriptors,
    // and emits closed() if the connection was still open.
    close();
}

DevToolsSession *DevToolsConnection::session(const QString &sessionId)
{
    if (!isOpen() || sessionId.isEmpty())
        return nullptr;
    QPointer<DevToolsSession> &session = m_sessions[sessionId];
    // The table holds guarded pointers: a new id and one whose session was deleted both show up as
    // null and get a fresh session.
    if (!session)
        session = new DevToolsSession(this, sessionId);
    return session;
}

void DevToolsConnection::forget(const QString &sessionId)
{
    // The browser's own session has the empty id and is not in the table; it lives as long as the
    // connection.
    if (sessionId.isEmpty())
        return;
    // Deleted later, because the call comes from inside the session's own dispose() or abandon().
    // Once out of the table, it gets no more messages from dispatch().
    if (const QPointer<DevToolsSession> session = m_sessions.take(sessionId))
        session->deleteLater();
}

qint64 DevToolsConnection::write(const QString &method, const QJsonObject &params, const QString &sessionId)
{
    if (!isOpen())
        return 0;
    // One count serves all sessions. It starts at 1, which leaves 0 free to say that nothing was
    // sent.
    const qint64 id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        message.insert(QStringLiteral("params"), params);
    if (!sessionId.isEmpty())
        message.insert(QStringLiteral("sessionId"), sessionId);
    qCDebug(lcDevTools) << id << "->" << method
                        << QJsonDocument(params).toJson(QJsonDocument::Compact).left(300);
    if (m_socket) {
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        return id;
    }
    m_out += QJsonDocument(message).toJson(QJsonDocument::Compact);
    m_out += '\0';
    writePending();
    return id;
}

void DevToolsConnection::writePending()
{
    // The kernel may take only a part: if 65536 of 100000 bytes go out, the other 34464 stay at
    // the front of m_out for the next round.
    while (!m_out.isEmpty() && m_writeFd >= 0) {
        const ssize_t n = writeSome(m_writeFd, m_out.constData(), size_t(m_out.size()));
        if (n > 0) {
            m_out.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The descriptor is full: the notifier calls back here once there is room, and the
            // rest goes out in order.
            m_writeNotifier->setEnabled(true);
            return;
        }
        close();
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void DevToolsConnection::readAvailable()
{
    QPointer<DevToolsConnection> self(this);
    bool ended = false;
    for (;;) {
        const qsizetype old = m_in.size();
        // Room for a whole chunk is added first, then cut back to what arrived; an error (-1)
        // counts as 0, so the bytes from before are kept.
        m_in.resize(old + kReadChunk);
        const ssize_t n = ::read(m_readFd, m_in.data() + old, size_t(kReadChunk));
        m_in.resize(old + qMax<qsizetype>(n, 0));
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of file or a read error: the browser is gone. Messages read before still count.
        ended = true;
        break;
    }
    // Handlers may run nested event loops and read again: take each message out before it is
    // dispatched.
    for (;;) {
        // The search goes on where the last one stopped. With "ab" held, m_scanned is 2; when "c",
        // a NUL and "d" follow, the NUL is found at 3, "abc" is dispatched and "d" stays.
        const qsizetype end = m_in.indexOf('\0', m_scanned);
        if (end < 0) {
            m_scanned = m_in.size();
            break;
        }
        const QByteArray message = m_in.left(end);
        m_in.remove(0, end + 1);
        m_scanned = 0;
        dispatch(message);
        // A handler may have deleted the connection, and m_in with it.
        if (!self)
            return;
    }
    if (ended)
        close();
}

void DevToolsConnection::dispatch(const QByteArray &message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    const QJsonObject object = document.object();
    // Whatever a browser elsewhere sends that is neither an answer nor an event is no browser's:
    // waiting on it would only end in a time-out that names something else.
    if (m_socket && (error.error != QJsonParseError::NoError || !document.isObject())) {
        fail(Fault::NotJson);
        return;
    }
    if (m_socket && !object.value(QStringLiteral("id")).isDouble() &&
        !object.value(QStringLiteral("method")).isString()) {
        fail(Fault::NoIdOrMethod);
        return;
    }
    // On descriptors, text that is no JSON object ends up as an empty object and is passed over
    // here, with the connection left open.
    if (object.isEmpty())
        return;
    const QString sessionId = object.value(QStringLiteral("sessionId")).toString();
    // Messages of a session that was let go of are dropped.
    const QPointer<DevToolsSession> session =
        sessionId.isEmpty() ? QPointer<DevToolsSession>(m_browser) : m_sessions.value(sessionId);
    if (!session)
        return;
    const QJsonValue id = object.value(QStringLiteral("id"));
    // An id makes it an answer, even if a method is there too. Without an error object the reply
    // gets the result, or an empty object when there is none.
    if (!id.isUndefined()) {
        const QJsonValue error = object.value(QStringLiteral("error"));
        if (error.isObject()) {
            const QJsonObject e = error.toObject();
            session->answer(
                id.toInteger(),
                Answer{{},
                       ProtocolError{ProtocolError::Kind::Protocol, e.value(QStringLiteral("code")).toInt(),
                                     e.value(QStringLiteral("message")).toString()}});
        } else {
            session->answer(id.toInteger(), Answer{object.value(QStringLiteral("result")).toObject(), {}});
        }
        return;
    }
    const QString method = object.value(QStringLiteral("method")).toString();
    const QJsonObject params = object.value(QStringLiteral("params")).toObject();
    qCDebug(lcDevTools) << "event" << sessionId << method
                        << QJsonDocument(params).toJson(QJsonDocument::Compact).left(300);
    // The event comes on the browser's session and names the detached one in its params. That one
    // is disposed of first, then the browser session's own handlers hear of it.
    if (sessionId.isEmpty() && method == QLatin1String("Target.detachedFromTarget")) {
        // Whatever the detached session waited for will not come.
        if (const QPointer<DevToolsSession> gone =
                m_sessions.value(params.value(QStringLiteral("sessionId")).toString()))
            gone->dispose(ProtocolError{ProtocolError::Kind::Detached, 0, QStringLiteral("detached")});
    }
    // Replies that ran during the disposal may have deleted this session.
    if (session)
        session->dispatch(method, params);
}

void DevToolsConnection::fail(Fault fault)
{
    // The first fault is the one kept.
    if (m_fault == Fault::None)
        m_fault = fault;
    close();
}

void DevToolsConnection::close()
{
    if (!isOpen())
        return;
    if (QWebSocket *socket = std::exchange(m_socket, nullptr)) {
        // Disconnected before abort(), whose signals would otherwise call back in here. The socket
        // is deleted later, since this may run inside one of its signals.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // The notifiers go before their descriptors are closed, so that they never watch a closed or
    // reused number.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_readFd >= 0)
        ::close(m_readFd);
    // Both directions may share one descriptor, which must be closed only once.
    if (m_writeFd >= 0 && m_writeFd != m_readFd)
        ::close(m_writeFd);
    m_readFd = m_writeFd = -1;
    m_out.clear();
    QPointer<DevToolsConnection> self(this);
    const ProtocolError why{ProtocolError::Kind::Closed, 0, {}};
    // The table is emptied before replies run, and isOpen() is false by now, so a reply that calls
    // close() again returns at once. If a reply deletes the connection, its sessions go as its
    // children and the pointers left here turn null.
    const auto sessions = std::exchange(m_sessions, {});
    for (const QPointer<DevToolsSession> &session : sessions) {
        if (session)
            session->dispose(why);
    }
    // The browser's session is not disposed of: its commands fail, but it keeps its handlers.
    if (self && m_browser)
        m_browser->failWaiting(why);
    if (self)
        emit closed();
}

} // namespace rv
