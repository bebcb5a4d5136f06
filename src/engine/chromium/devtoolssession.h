#pragma once
#include "engine/protocol.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace rv {

class DevToolsConnection;

// One session of the protocol: the browser's own (empty id) or one attached target's. It keeps the
// commands that wait for an answer, and every one of them is answered exactly once: by the browser,
// or with an error when the session is detached, let go of, its target crashes or the connection
// closes. Its events go to one table from event name to the handlers of that event.
class DevToolsSession : public QObject
{
    Q_OBJECT
public:
    using Reply = std::function<void(const Answer &answer)>;
    using Handler = std::function<void(const QJsonObject &params)>;

    ~DevToolsSession() override;

    const QString &id() const { return m_id; }
    // Commands sent and not answered yet.
    int waiting() const { return int(m_waiting.size()); }
    // False once detached or let go of (commands are then answered at once with the reason).
    bool isOpen() const { return !m_gone; }

    // Sends a command. Without a reply, a failure is logged: under the debug category for the
    // commands whose failure does not matter (mayFail), as a warning for any other.
    void send(const QString &method, const QJsonObject &params = {}, Reply reply = {});
    // Commands whose failure changes nothing (acknowledgements, input, closing what may be gone).
    static bool mayFail(const QString &method);

    // One more handler of an event: each is called, in the order they were given. One part
    // listening never switches another off (the page's load state and the view both follow the
    // page's events).
    void on(const QString &event, Handler handler);

    // Answers every waiting command with this error; the session stays open (a crashed target gets
    // a new renderer at its next navigation).
    void failWaiting(const ProtocolError &why);
    // Answers every waiting command with this error and takes no more; detached() follows.
    void dispose(const ProtocolError &why);
    // Takes no more commands and drops what waits without calling it (its owner goes).
    void abandon();

signals:
    void detached(const rv::ProtocolError &why);

private:
    friend class DevToolsConnection;
    DevToolsSession(DevToolsConnection *connection, const QString &id);
    void answer(qint64 id, const Answer &answer);
    void dispatch(const QString &method, const QJsonObject &params);

    QPointer<DevToolsConnection> m_connection;
    QString m_id;
    QHash<qint64, Reply> m_waiting;
    QHash<QString, std::vector<Handler>> m_handlers;
    std::optional<ProtocolError> m_gone;
};

} // namespace rv
