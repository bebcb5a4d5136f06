#include "engine/firefox/bidiconnection.h"

#include <QJsonDocument>
#include <QLoggingCategory>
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
    m_socket->setMaxAllowedIncomingFrameSize(std::numeric_limits<int>::max());
    connect(m_socket, &QWebSocket::connected, this, [this] {
        m_open = true;
        emit connected();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, &BidiConnection::dispatch);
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
    return m_open && !m_closed;
}

void BidiConnection::send(const QString &method, const QJsonObject &params, Reply reply)
{
    if (!isOpen()) {
        if (reply)
            reply(Answer{{},
                         ProtocolError{ProtocolError::Kind::Closed, 0, QStringLiteral("connection closed")}});
        return;
    }
    const qint64 id = m_nextId++;
    if (reply)
        m_waiting.insert(id, std::move(reply));
    const QJsonObject message{
        {QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    qCDebug(lcBidi) << id << "->" << method << QJsonDocument(params).toJson(QJsonDocument::Compact).left(300);
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void BidiConnection::flush()
{
    m_socket->flush();
}

void BidiConnection::close(const QString &why)
{
    if (m_closed)
        return;
    m_closed = true;
    const QString reason = why.isEmpty() ? QStringLiteral("connection closed") : why;
    const auto waiting = std::exchange(m_waiting, {});
    for (const Reply &reply : waiting)
        reply(Answer{{}, ProtocolError{ProtocolError::Kind::Closed, 0, reason}});
    m_socket->abort();
    emit closed(reason);
}

void BidiConnection::dispatch(const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == u"event") {
        const QString method = message.value(QStringLiteral("method")).toString();
        qCDebug(lcBidi) << "event" << method;
        emit event(method, message.value(QStringLiteral("params")).toObject());
        return;
    }
    const qint64 id = qint64(message.value(QStringLiteral("id")).toDouble());
    const Reply reply = m_waiting.take(id);
    qCDebug(lcBidi) << id << "<-" << type << message.value(QStringLiteral("message")).toString();
    if (!reply) {
        if (type == u"error")
            qCDebug(lcBidi) << "unanswered error" << text.left(300);
        return;
    }
    if (type == u"success") {
        reply(Answer{message.value(QStringLiteral("result")).toObject(), std::nullopt});
        return;
    }
    // The protocol's error code is a word ("no such frame"); its message says more.
    QString why = message.value(QStringLiteral("message")).toString();
    if (why.isEmpty())
        why = message.value(QStringLiteral("error")).toString();
    reply(Answer{{}, ProtocolError{ProtocolError::Kind::Protocol, 0, why}});
}

} // namespace rv
