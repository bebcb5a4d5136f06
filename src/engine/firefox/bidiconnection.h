#pragma once
#include "engine/protocol.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QWebSocket;

namespace rv {

class BidiContext;

// One WebDriver BiDi connection (the W3C protocol Firefox speaks) over a WebSocket: commands carry
// an id, and each is answered exactly once, by the browser or with an error when the connection
// closes first (or, for a command of a browsing context, when that context is destroyed). Events
// go to the browsing context they name (a table, see context()); those of contexts nobody made
// here are dropped. Everything arrives on this thread through the event loop; nothing blocks.
class BidiConnection : public QObject
{
    Q_OBJECT
public:
    using Reply = std::function<void(const Answer &answer)>;

    explicit BidiConnection(QObject *parent = nullptr);
    ~BidiConnection() override;

    // connected() or closed() follows.
    void open(const QUrl &url);
    bool isOpen() const;
    // A command of the session. Without a reply, a failure is logged: under the debug category for
    // the commands whose failure does not matter (mayFail), as a warning for any other.
    void send(const QString &method, const QJsonObject &params = {}, Reply reply = {});
    // Commands whose failure changes nothing (closing what may be gone, answering a prompt that
    // may have been answered).
    static bool mayFail(const QString &method);
    // The browsing context of this id, made on first use: its events go to it, and its commands
    // fail when it is destroyed. Null once the connection is closed.
    BidiContext *context(const QString &id);
    // Fails every waiting command; closed() follows once.
    void close(const QString &why = QString());
    // Writes what is queued to the socket before a close that waits on nothing else.
    void flush();

    // The error a BiDi error answer stands for: its code (a word) kept, and the kind the word
    // means ("no such frame": the context went).
    static ProtocolError error(const QString &word, const QString &message);

signals:
    void connected();
    void closed(const QString &why);

private:
    friend class BidiContext;
    void sendFor(const QString &context, const QString &method, const QJsonObject &params, Reply reply);
    // Answers every command of the context with this error; the context goes.
    void dispose(const QString &context, const ProtocolError &why);
    // Drops every command of the context without calling it; the context goes.
    void forget(const QString &context);
    void dispatch(const QString &text);

    QWebSocket *m_socket = nullptr;
    bool m_open = false;
    bool m_closed = false;
    qint64 m_nextId = 1;
    struct Waiting
    {
        Reply reply;
        QString context; // of the context that sent it; empty for the session's own
    };
    QHash<qint64, Waiting> m_waiting;
    QHash<QString, QPointer<BidiContext>> m_contexts;
    // The frames (child contexts) inside ours, by the top-level context they are in: the requests
    // of a frame are its page's.
    QHash<QString, QString> m_frames;
};

} // namespace rv
