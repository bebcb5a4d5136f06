/*
 * Carries WebDriver BiDi commands and events over one WebSocket. A command is numbered from
 * m_nextId and waits in m_waiting until dispatch() reads an answer with that number; close() and
 * dispose() fail what still waits, forget() drops it. Events are routed by their context id
 * through m_contexts, and m_frames leads the network events of a child frame to its top-level
 * context. open() has to come first: until the socket has connected, a command is answered at once
 * with a Closed error.
 */
#include "engine/firefox/bidiconnection.h"

#include "engine/firefox/bidicontext.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>
#include <QWebSocket>
#include <limits>

namespace rv {

namespace {
Q_LOGGING_CATEGORY(lcBidi, "resolvista.bidi", QtWarningMsg)
} // namespace

BidiConnection::BidiConnection(QObject *parent)
    : QObject(parent), m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    // A whole page's picture comes as one message of many megabytes.
    m_socket->setMaxAllowedIncomingMessageSize(std::numeric_limits<int>::max());
    // A message may come as one single frame, which has a limit of its own, so both are raised.
    m_socket->setMaxAllowedIncomingFrameSize(std::numeric_limits<int>::max());
    connect(m_socket, &QWebSocket::connected, this, [this] {
        m_open = true;
        emit connected();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, &BidiConnection::dispatch);
    // Queued, so that close() runs from the event loop and not inside the socket's signal: the
    // replies it calls may do much, even delete objects. The disconnect that abort() causes in
    // close() ends here too and finds m_closed set.
    connect(
        m_socket, &QWebSocket::disconnected, this,
        [this] {
            close(m_socket->closeReason().isEmpty() ? m_socket->errorString() : m_socket->closeReason());
        },
        Qt::QueuedConnection);
}

BidiConnection::~BidiConnection()
{
    // Replies may hold on to objects that go too: dropped, not called.
    m_waiting.clear();
    m_closed = true;
    m_socket->abort();
}

void BidiConnection::open(const QUrl &url)
{
    m_socket->open(url);
}

bool BidiConnection::isOpen() const
{
    // m_closed is never reset, so a connection that has closed cannot be opened again; a new one
    // takes its place.
    return m_open && !m_closed;
}

bool BidiConnection::mayFail(const QString &method)
{
    // What they close may be gone already, and a prompt may have been answered by the session.
    static const QSet<QString> methods = {
        QStringLiteral("browsingContext.close"),
        QStringLiteral("browser.removeUserContext"),
        QStringLiteral("browsingContext.handleUserPrompt"),
        QStringLiteral("browser.close"),
    };
    return methods.contains(method);
}

ProtocolError BidiConnection::error(const QString &word, const QString &message)
{
    // An empty message is replaced by the word: "no such frame" with no message gives kind
    // Detached and the text "no such frame". A word not named below stays Protocol.
    ProtocolError why{ProtocolError::Kind::Protocol, 0, message.isEmpty() ? word : message, word};
    if (word == u"no such frame")
        why.kind = ProtocolError::Kind::Detached; // the browsing context went
    else if (word == u"invalid session id")
        why.kind = ProtocolError::Kind::Closed; // the session is no more: nothing else is answered
    return why;
}

void BidiConnection::send(const QString &method, const QJsonObject &params, Reply reply)
{
    sendFor(QString(), method, params, std::move(reply));
}

void BidiConnection::sendFor(const QString &context, const QString &method, const QJsonObject &params,
                             Reply reply)
{
    // Each entry in m_waiting must hold a callable reply, since dispatch(), dispose() and close()
    // call it without a check.
    if (!reply)
        reply = logFailure(lcBidi(), method, mayFail(method));
    // Here the reply runs before sendFor() returns, so a caller must have its state in order
    // before it sends.
    if (!isOpen()) {
        reply(Answer{{}, ProtocolError{ProtocolError::Kind::Closed, 0, QStringLiteral("connection closed")}});
        return;
    }
    const qint64 id = m_nextId++;
    m_waiting.insert(id, Waiting{std::move(reply), context});
    const QJsonObject message{
        {QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    qCDebug(lcBidi) << id << "->" << method << QJsonDocument(params).toJson(QJsonDocument::Compact).left(300);
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

BidiContext *BidiConnection::context(const QString &id)
{
    if (id.isEmpty() || m_closed)
        return nullptr;
    // A new id gets a null entry here, and the entry of a context deleted meanwhile has become
    // null by itself; either is filled with a fresh context.
    QPointer<BidiContext> &context = m_contexts[id];
    if (!context)
        context = new BidiContext(this, id);
    return context;
}

void BidiConnection::flush()
{
    m_socket->flush();
}

void BidiConnection::dispose(const QString &context, const ProtocolError &why)
{
    m_frames.removeIf([&context](const auto &frame) { return frame.value() == context; });
    if (const QPointer<BidiContext> gone = m_contexts.take(context)) {
        gone->dispose(why);
        // Deleted later, as the call can come from this context's own dispatch(), and the id
        // passed in then refers to its m_id.
        gone->deleteLater();
    }
    // Collected first and called after the walk: a reply may send or close, which changes
    // m_waiting and would break the iterator.
    QList<Reply> failed;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->context == context) {
            failed.append(std::move(it->reply));
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    for (const Reply &reply : failed)
        reply(Answer{{}, why});
}

void BidiConnection::forget(const QString &context)
{
    m_frames.removeIf([&context](const auto &frame) { return frame.value() == context; });
    if (const QPointer<BidiContext> gone = m_contexts.take(context))
        gone->deleteLater();
    // An answer that still comes for one of these finds no entry in dispatch() and is ignored.
    m_waiting.removeIf([&context](const auto &waiting) { return waiting.value().context == context; });
}

void BidiConnection::close(const QString &why)
{
    if (m_closed)
        return;
    // Set before any reply runs: a command sent from one is then refused at once instead of
    // waiting for ever, and a nested close() returns above.
    m_closed = true;
    const QString reason = why.isEmpty() ? QStringLiteral("connection closed") : why;
    const ProtocolError gone{ProtocolError::Kind::Closed, 0, reason};
    const auto waiting = std::exchange(m_waiting, {});
    for (const Waiting &w : waiting)
        w.reply(Answer{{}, gone});
    QPointer<BidiConnection> self(this);
    const auto contexts = std::exchange(m_contexts, {});
    for (const QPointer<BidiContext> &context : contexts) {
        if (context) {
            context->dispose(gone);
            context->deleteLater();
        }
    }
    if (!self)
        return;
    m_socket->abort();
    emit closed(reason);
}

void BidiConnection::dispatch(const QString &text)
{
    // Text that is not a JSON object becomes an empty one: no type and id 0, so it is dropped
    // below.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == u"event") {
        const QString method = message.value(QStringLiteral("method")).toString();
        const QJsonObject params = message.value(QStringLiteral("params")).toObject();
        const QString id = params.value(QStringLiteral("context")).toString();
        QPointer<BidiContext> context = m_contexts.value(id);
        if (method == u"browsingContext.contextCreated") {
            // A frame of one of our pages (or of a frame of one).
            const QString parent = params.value(QStringLiteral("parent")).toString();
            // Frames are stored by their top-level context, however deep. With A ours, frame B in
            // A is stored as B to A; frame C in B looks up B, finds A and is stored as C to A. A
            // parent that is neither ours nor stored stands for itself and fails the test below.
            const QString top = m_frames.value(parent, parent);
            if (!parent.isEmpty() && m_contexts.contains(top))
                m_frames.insert(id, top);
        } else if (method == u"browsingContext.contextDestroyed") {
            m_frames.remove(id);
        } else if (!context && method.startsWith(QLatin1String("network."))) {
            // Other events of a frame find no context and are dropped. The parameters go on
            // unchanged, so their "context" is still the frame's id.
            context = m_contexts.value(m_frames.value(id));
        }
        qCDebug(lcBidi) << "event" << method << (context ? context->id() : QStringLiteral("(not ours)"));
        if (context)
            context->dispatch(method, params);
        return;
    }
    // A missing id reads as 0, which no command has, since m_nextId starts at 1.
    const qint64 id = qint64(message.value(QStringLiteral("id")).toDouble());
    const auto waiting = m_waiting.find(id);
    qCDebug(lcBidi) << id << "<-" << type << message.value(QStringLiteral("message")).toString();
    if (waiting == m_waiting.end())
        return;
    // Moved out and erased before the call, because the reply may change m_waiting and leave the
    // iterator invalid.
    const Reply reply = std::move(waiting->reply);
    m_waiting.erase(waiting);
    if (type == u"success") {
        reply(Answer{message.value(QStringLiteral("result")).toObject(), std::nullopt});
        return;
    }
    reply(Answer{{},
                 error(message.value(QStringLiteral("error")).toString(),
                       message.value(QStringLiteral("message")).toString())});
}

} // namespace rv
