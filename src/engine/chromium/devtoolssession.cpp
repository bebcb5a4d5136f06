/*
 * Matches the commands of one target, or of the browser itself, with their answers, and passes
 * events to the handlers registered for them. send() keeps each reply in m_waiting under the id
 * the connection gave it, and answer() takes it out again. Once m_gone is set by dispose() or
 * abandon(), new commands fail at once. Replies and handlers may delete the session, so they are
 * called from copies held outside it.
 */
#include "engine/chromium/devtoolssession.h"

#include "engine/chromium/devtoolsconnection.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>

// Defined in devtoolsconnection.cpp, so one logging rule covers both.
Q_DECLARE_LOGGING_CATEGORY(lcDevTools)

namespace rv {

DevToolsSession::DevToolsSession(DevToolsConnection *connection, const QString &id)
    : QObject(connection), m_connection(connection), m_id(id)
{
}

DevToolsSession::~DevToolsSession()
{
    // Replies may hold on to objects that are going too: they are dropped, not called.
    m_waiting.clear();
}

bool DevToolsSession::mayFail(const QString &method)
{
    // Their failure changes nothing: what they acknowledge, stop, close or dismiss may be gone
    // already, and input sent to a page that went is lost with it.
    static const QSet<QString> methods = {
        QStringLiteral("Page.screencastFrameAck"),
        QStringLiteral("Page.stopScreencast"),
        QStringLiteral("Page.stopLoading"),
        QStringLiteral("Page.crash"),
        QStringLiteral("Page.handleJavaScriptDialog"),
        QStringLiteral("Input.dispatchMouseEvent"),
        QStringLiteral("Input.dispatchKeyEvent"),
        QStringLiteral("Input.dispatchDragEvent"),
        QStringLiteral("Input.setInterceptDrags"),
        QStringLiteral("Input.insertText"),
        QStringLiteral("Input.imeSetComposition"),
        QStringLiteral("Emulation.setFocusEmulationEnabled"),
        QStringLiteral("DOM.setFileInputFiles"),
        QStringLiteral("Target.closeTarget"),
        QStringLiteral("Target.disposeBrowserContext"),
        QStringLiteral("Browser.cancelDownload"),
        QStringLiteral("Browser.close"),
    };
    return methods.contains(method);
}

void DevToolsSession::send(const QString &method, const QJsonObject &params, Reply reply)
{
    if (!reply)
        reply = logFailure(lcDevTools(), method, mayFail(method));
    // The reply runs before send() returns here, so callers must be ready for that. A session that
    // is gone gives its own reason rather than a plain Closed.
    if (m_gone || !m_connection || !m_connection->isOpen()) {
        reply(Answer{{}, m_gone ? *m_gone : ProtocolError{ProtocolError::Kind::Closed, 0, {}}});
        return;
    }
    if (lcDevTools().isDebugEnabled()) {
        // QT_LOGGING_RULES="resolvista.devtools.debug=true": every command and how long it took.
        QElapsedTimer sent;
        sent.start();
        reply = [reply = std::move(reply), sent, method](const Answer &answer) {
            qCDebug(lcDevTools) << "<-" << method << sent.elapsed() << "ms"
                                << (answer.ok() ? QString() : describe(*answer.error));
            reply(answer);
        };
    }
    const qint64 id = m_connection->write(method, params, m_id);
    if (id == 0) {
        reply(Answer{{}, ProtocolError{ProtocolError::Kind::Closed, 0, {}}});
        return;
    }
    m_waiting.insert(id, std::move(reply));
}

void DevToolsSession::on(const QString &event, Handler handler)
{
    m_handlers[event].push_back(std::move(handler));
}

void DevToolsSession::answer(qint64 id, const Answer &answer)
{
    // Taken out before it is called, since it may send again or delete the session. An id nobody
    // waits for gives an empty reply and is ignored.
    const Reply reply = m_waiting.take(id);
    if (reply)
        reply(answer);
}

void DevToolsSession::dispatch(const QString &method, const QJsonObject &params)
{
    const auto handlers = m_handlers.constFind(method);
    if (handlers == m_handlers.constEnd())
        return;
    // A copy: a handler may add another, or the session may go.
    const std::vector<Handler> called = *handlers;
    QPointer<DevToolsSession> self(this);
    for (const Handler &handler : called) {
        handler(params);
        // The remaining handlers are skipped once one of them has ended the session.
        if (!self || m_gone)
            return;
    }
}

void DevToolsSession::failWaiting(const ProtocolError &why)
{
    // Moved out first: a reply may send new commands, which must not change the table being
    // walked. The order of the replies is not that of sending.
    const QHash<qint64, Reply> waiting = std::exchange(m_waiting, {});
    for (const Reply &reply : waiting)
        reply(Answer{{}, why});
}

void DevToolsSession::dispose(const ProtocolError &why)
{
    if (m_gone)
        return;
    // Set before any reply runs, so that commands sent from one fail at once and a second
    // dispose() does nothing.
    m_gone = why;
    QPointer<DevToolsSession> self(this);
    failWaiting(why);
    if (!self)
        return;
    m_handlers.clear();
    emit detached(why);
    if (self && m_connection)
        m_connection->forget(m_id);
}

// Lets go of the session quietly: unlike dispose(), it drops the waiting replies uncalled and
// emits no detached(). A reason set earlier is kept.
void DevToolsSession::abandon()
{
    if (!m_gone)
        m_gone = ProtocolError{ProtocolError::Kind::Detached, 0, {}};
    m_waiting.clear();
    m_handlers.clear();
    if (m_connection)
        m_connection->forget(m_id);
}

} // namespace rv
