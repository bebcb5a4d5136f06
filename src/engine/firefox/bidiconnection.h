#pragma once
#include "engine/chromium/devtoolssession.h" // Answer, ProtocolError

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <functional>

class QWebSocket;

namespace rv {

// One WebDriver BiDi connection (the W3C protocol Firefox speaks) over a WebSocket: commands carry
// an id, and each is answered exactly once, by the browser or with an error when the connection
// closes first; events go to whoever listens to event(). Everything arrives on this thread through
// the event loop; nothing blocks.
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
    void send(const QString &method, const QJsonObject &params = {}, Reply reply = {});
    // Fails every waiting command; closed() follows once.
    void close(const QString &why = QString());
    // Writes what is queued to the socket before a close that waits on nothing else.
    void flush();

signals:
    void connected();
    void closed(const QString &why);
    void event(const QString &method, const QJsonObject &params);

private:
    void dispatch(const QString &text);

    QWebSocket *m_socket = nullptr;
    bool m_open = false;
    bool m_closed = false;
    qint64 m_nextId = 1;
    QHash<qint64, Reply> m_waiting;
};

} // namespace rv
