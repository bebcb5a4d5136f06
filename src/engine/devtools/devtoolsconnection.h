#pragma once
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace rv {

// One DevTools protocol connection over a pair of descriptors, as the browser's
// --remote-debugging-pipe speaks it: JSON messages, each ended by a NUL byte. Answers and events
// arrive on this thread through the event loop; nothing here blocks.
class DevToolsConnection : public QObject
{
    Q_OBJECT
public:
    // The answer to one command: its result, or an error text (the protocol's own, or that the
    // connection closed first).
    using Reply = std::function<void(const QJsonObject &result, const QString &error)>;

    // Takes ownership of both descriptors: readFd carries the browser's messages to us, writeFd ours
    // to the browser.
    DevToolsConnection(int readFd, int writeFd, QObject *parent = nullptr);
    ~DevToolsConnection() override;

    bool isOpen() const { return m_readFd >= 0; }
    // Sends a command to the browser (empty sessionId) or to one attached target. The reply, when
    // given, is called exactly once, also when the connection closes before the answer.
    void send(const QString &method, const QJsonObject &params = {}, const QString &sessionId = {},
              Reply reply = {});
    // Fails every pending reply; closed() follows.
    void close();

signals:
    void eventReceived(const QString &sessionId, const QString &method, const QJsonObject &params);
    void closed();

private:
    void readAvailable();
    void writePending();
    void dispatch(const QByteArray &message);

    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_in;
    qsizetype m_scanned = 0; // bytes of m_in already known to hold no NUL
    QByteArray m_out;
    qint64 m_nextId = 1;
    QHash<qint64, Reply> m_pending;
};

} // namespace rv
