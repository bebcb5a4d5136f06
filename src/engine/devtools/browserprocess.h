#pragma once
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QProcess;
class QTemporaryDir;

namespace rv {

class DevToolsConnection;

// The one headless Chromium of a program run, driven over --remote-debugging-pipe (never a TCP
// port: any local user could take over a browser listening on one). It is started on first use,
// in a private profile folder that goes when the browser goes, and started again after it died.
class BrowserProcess : public QObject
{
    Q_OBJECT
public:
    // executable: a path or a name looked up on PATH; empty: RESOLVISTA_BROWSER, else the usual names.
    explicit BrowserProcess(const QString &executable = QString(), QObject *parent = nullptr);
    ~BrowserProcess() override;

    // The browser to start, or the empty text with a message saying what to install.
    static QString findExecutable(const QString &wanted, QString *error);
    // What the browser is started with (RESOLVISTA_BROWSER_FLAGS last, so they can add to these).
    static QStringList arguments(const QString &profileDir);

    // Starts the browser unless it runs; false with the reason when it cannot be started.
    bool start(QString *error);
    bool isRunning() const;
    // Calls back once the browser has answered (error empty) or could not be started or died
    // first. Starts it when needed.
    void whenReady(QObject *context, std::function<void(const QString &error)> done);
    // Closes the browser (all its processes; by force when it does not close in time) and removes
    // its folder; the next start is a fresh one.
    void stop();

    // A command to the browser (empty sessionId) or to one attached target; the reply comes
    // exactly once, with an error when the browser is not running or ends first.
    void send(const QString &method, const QJsonObject &params = {}, const QString &sessionId = {},
              std::function<void(const QJsonObject &result, const QString &error)> reply = {});
    // The browser's own identity, as a regular (not headless) Chromium presents itself. Empty
    // until the browser has answered.
    const QString &userAgent() const { return m_userAgent; }
    const QString &product() const { return m_product; }
    // The last lines the browser wrote to its error output, for a message when it dies.
    QString lastOutput() const;
    // The running browser's main process, its private profile folder, and the private folder that
    // holds the profile and everything else the browser writes (empty when not running).
    qint64 processId() const;
    QString profilePath() const;
    QString folderPath() const;

signals:
    // Every event of the browser and of its attached targets, whichever process sent it.
    void eventReceived(const QString &sessionId, const QString &method, const QJsonObject &params);
    // The browser has ended by itself (crashed, killed from outside); not sent for stop().
    void died();

private:
    void onVersion(const QString &error);

    QString m_wanted;
    QProcess *m_process = nullptr;
    qint64 m_group = 0;
    QPointer<DevToolsConnection> m_connection;
    std::unique_ptr<QTemporaryDir> m_profile;
    QString m_userAgent;
    QString m_product;
    QByteArray m_output;
    bool m_ready = false;
    QString m_startError;
    std::vector<std::pair<QPointer<QObject>, std::function<void(const QString &)>>> m_waiting;
};

} // namespace rv
