/*
 * Sends the commands of one browsing context through its BidiConnection and hands the events
 * naming it to handlers kept by event name. close() still lets waiting commands be answered,
 * abandon() drops them, and dispose() records why the context went; after any of these the
 * handlers are cleared and send() answers at once with an error.
 */
#include "engine/firefox/bidicontext.h"

#include "engine/firefox/bidiconnection.h"

namespace rv {

BidiContext::BidiContext(BidiConnection *connection, const QString &id)
    : QObject(connection), m_connection(connection), m_id(id)
{
}

void BidiContext::send(const QString &method, const QJsonObject &params, Reply reply)
{
    if (!isOpen()) {
        // Sent after it went: answered at once with the reason.
        ProtocolError why{ProtocolError::Kind::Closed, 0, QStringLiteral("connection closed")};
        // The recorded reason goes first: a context closed and then destroyed answers "destroyed",
        // one only closed answers "closed".
        if (m_gone)
            why = *m_gone;
        else if (m_closed)
            why = ProtocolError{ProtocolError::Kind::Detached, 0, QStringLiteral("closed")};
        if (reply)
            reply(Answer{{}, why});
        return;
    }
    m_connection->sendFor(m_id, method, params, std::move(reply));
}

void BidiContext::on(const QString &event, Handler handler)
{
    m_handlers[event].push_back(std::move(handler));
}

void BidiContext::close()
{
    if (!isOpen())
        return;
    send(QStringLiteral("browsingContext.close"), {{QStringLiteral("context"), m_id}});
    // Set after the send, which would otherwise refuse the command.
    m_closed = true;
    m_handlers.clear();
}

void BidiContext::abandon()
{
    if (m_gone)
        return;
    m_gone = ProtocolError{ProtocolError::Kind::Detached, 0, QStringLiteral("let go of")};
    m_handlers.clear();
    if (m_connection) {
        // Sent as the session's own command: this context's send() refuses once m_gone is set, and
        // forget() would drop a command that carries its id.
        m_connection->send(QStringLiteral("browsingContext.close"), {{QStringLiteral("context"), m_id}});
        m_connection->forget(m_id);
    }
}

void BidiContext::dispatch(const QString &method, const QJsonObject &params)
{
    const auto handlers = m_handlers.constFind(method);
    if (handlers != m_handlers.constEnd()) {
        // A copy: a handler may add another, or close the context.
        const std::vector<Handler> called = *handlers;
        QPointer<BidiContext> self(this);
        for (const Handler &handler : called) {
            handler(params);
            if (!self)
                return;
            // Leaves the loop only, so that a contextDestroyed event still reaches the dispose()
            // below.
            if (m_closed)
                break;
        }
    }
    // Whatever it waited for will not come now.
    if (method == u"browsingContext.contextDestroyed" && m_connection)
        m_connection->dispose(m_id,
                              ProtocolError{ProtocolError::Kind::Detached, 0, QStringLiteral("destroyed")});
}

void BidiContext::dispose(const ProtocolError &why)
{
    if (m_gone)
        return;
    m_gone = why;
    m_handlers.clear();
}

} // namespace rv
