#pragma once
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace rv {

class DevToolsConnection;

// Why a command got no result.
struct ProtocolError
{
    enum class Kind {
        Protocol, // the browser answered with an error
        Closed,   // the connection to the browser closed first
        Detached, // the session was detached or let go of first
        Crashed,  // the target's renderer crashed first
    };
    Kind kind = Kind::Protocol;
    int code = 0;    // the protocol's error code (Protocol only)
    QString message; // the protocol's message, or what happened
};

// The answer to one command: its result, or why there is none.
struct Answer
{
    QJsonObject result;
    std::optional<ProtocolError> error;
    bool ok() const { return !error; }
};

// One session of the protocol: the browser's own (empty id) or one attached target's. It keeps the
// commands that wait for an answer, and every one of them is answered exactly once: by the browser,
// or with an error when the session is detached, let go of, its target crashes or the connection
// closes. Its events go to one table from event name to handler.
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

    // The handler of one event; a later one for the same name takes its place.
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
    QHash<QString, Handler> m_handlers;
    std::optional<ProtocolError> m_gone;
};

// A short text of an error for logs and for messages that name the command.
QString describe(const ProtocolError &error);

} // namespace rv
