#pragma once
#include "engine/browserhost.h"
#include "engine/firefox/bidiconnection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QTemporaryDir;

namespace rv {

class BidiContext;
class ChildProcess;

// The headless Firefox of a run, driven over WebDriver BiDi. Firefox offers BiDi only on a TCP
// port (127.0.0.1, chosen by the system), no pipe: the session is made the moment the port opens,
// and Firefox serves one session at a time, so every other client is refused from then on (a
// second session.new gets "Maximum number of active sessions", and a session's own WebSocket path
// carries a random id). Should someone else's session be there first, the browser is ended and
// the start fails. It runs in a private folder of ours (profile, temporary files, caches) that
// goes with it; it is kept quiet (no updates, telemetry, first-run pages, default-browser check).
class FirefoxProcess : public BrowserHost
{
    Q_OBJECT
public:
    // executable: a path or a name on PATH; empty: RESOLVISTA_FIREFOX, else firefox-esr, firefox.
    explicit FirefoxProcess(const QString &executable = QString(), QObject *parent = nullptr);
    ~FirefoxProcess() override;

    static QString findExecutable(const QString &wanted, QString *error);

    QString engine() const override { return QStringLiteral("firefox"); }
    bool start(QString *error) override;
    bool isRunning() const override;
    void stop() override;
    QString product() const override { return m_product; }

    // A command of the session; answered exactly once (with an error when the browser is not
    // ready or ends first).
    void send(const QString &method, const QJsonObject &params, BidiConnection::Reply reply = {});
    // A browsing context of the session (a view's window, as browsingContext.create named it): its
    // events go to it alone. Null when the browser is not ready.
    BidiContext *context(const QString &id);
    bool isReady() const override { return m_ready; }
    // The browser's own identity (its user-agent string), once it has answered.
    const QString &userAgent() const { return m_userAgent; }
    // The running browser's main process and its private folder (empty when not running).
    qint64 processId() const;
    QString folderPath() const;
    // The BiDi endpoint it listens on (ws://127.0.0.1:PORT), once it does.
    const QString &endpoint() const { return m_endpoint; }

protected:
    void ping(std::function<void(bool)> done) override;
    std::unique_ptr<BrowserView> makeView(const QString &userAgent) override;

private:
    void readOutput();
    void connectTo(const QString &endpoint);
    void newSession();
    void ready(const QString &error);
    void lose(const QString &why);
    // Ends every process of the browser and lets go of it.
    void endProcesses();

    QString m_wanted;
    ChildProcess *m_process = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
    QPointer<BidiConnection> m_connection;
    QString m_endpoint;
    QString m_product;
    QString m_userAgent;
    bool m_ready = false;
    bool m_stopping = false;
    QString m_startError;
};

} // namespace rv
