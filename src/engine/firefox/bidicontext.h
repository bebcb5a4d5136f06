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

class BidiConnection;

// One browsing context (a window of ours) on a WebDriver BiDi connection, the way a DevTools
// session is one page: the commands it sends wait here and are each answered exactly once, by the
// browser, or with an error when the context is destroyed or the connection closes; the events
// that name it go to one table from event name to its handlers.
class BidiContext : public QObject
{
    Q_OBJECT
public:
    using Reply = std::function<void(const Answer &answer)>;
    using Handler = std::function<void(const QJsonObject &params)>;

    const QString &id() const { return m_id; }
    // False once destroyed, closed or its connection went (commands are answered at once).
    bool isOpen() const { return !m_gone && !m_closed && m_connection; }

    // A command of this context (its parameters name the context as the command wants it).
    void send(const QString &method, const QJsonObject &params = {}, Reply reply = {});
    // One more handler of an event of this context, called in the order given.
    void on(const QString &event, Handler handler);
    // Closes the window and listens no more; what it still waits for is answered by the browser,
    // or failed once the browser says it is gone.
    void close();
    // Closes the window for an owner that goes: what it waits for is dropped without being called
    // (it may reach what goes with its owner), and it takes nothing more.
    void abandon();

private:
    friend class BidiConnection;
    BidiContext(BidiConnection *connection, const QString &id);
    void dispatch(const QString &method, const QJsonObject &params);
    void dispose(const ProtocolError &why);

    QPointer<BidiConnection> m_connection;
    QString m_id;
    QHash<QString, std::vector<Handler>> m_handlers;
    std::optional<ProtocolError> m_gone;
    bool m_closed = false;
};

} // namespace rv
