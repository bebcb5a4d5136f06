#pragma once
#include "engine/browserhost.h"
#include "engine/chromium/devtoolssession.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QTemporaryDir;

namespace rv {

class ChildProcess;
class DevToolsConnection;
class DevToolsSession;

// The one headless Chromium of a program run, driven over --remote-debugging-pipe (never a TCP
// port: any local user could take over a browser listening on one). It is started on first use,
// in a private profile folder that goes when the browser goes, and started again after it died.
class ChromiumProcess : public BrowserHost
{
    Q_OBJECT
public:
    QString engine() const override { return QStringLiteral("chromium"); }
    // executable: a path or a name looked up on PATH; empty: RESOLVISTA_BROWSER, else the usual names.
    explicit ChromiumProcess(const QString &executable = QString(), QObject *parent = nullptr);
    ~ChromiumProcess() override;

    // The browser to start, or the empty text with a message saying what to install.
    static QString findExecutable(const QString &wanted, QString *error);
    // What the browser is started with (RESOLVISTA_BROWSER_FLAGS last, so they can add to these).
    static QStringList arguments(const QString &profileDir);

    // A browser that runs elsewhere instead of one of ours: a DevTools browser endpoint (ws:// or
    // wss://, its query kept as given), or the address of its HTTP end (http:// or https://), which
    // is asked for the endpoint. Nothing is started or closed there: our pages live in a browser
    // context of their own that goes with the connection. Once the connection is lost it is not
    // made again. Set before the first start.
    void setRemote(const QUrl &address);
    bool isRemote() const override { return !m_remote.isEmpty(); }
    // How the remote browser is named in messages and files: its address without the query, which
    // may hold an access token. "local" for a browser of ours.
    QString shownName() const override;
    // Gives up a remote browser that no longer answers, as if its connection had closed.
    void abandon() override;
    QString lostReason() const override;
    // The browser context the pages are made in; empty for the local browser's default one.
    const QString &contextId() const { return m_contextId; }
    // A browser context of a page of its own (its cookies, storage, caches, service workers),
    // with the downloads of the browser's own, gone with the connection at the latest: done with
    // its id, or an empty one and the answer that failed. disposeContext closes every page in it.
    void createContext(std::function<void(const QString &id, const Answer &answer)> done);
    void disposeContext(const QString &id);

    // Starts the browser (connects to a remote one) unless it runs; false with the reason when it
    // cannot be started.
    bool start(QString *error) override;
    bool isRunning() const override;
    // Calls back once the browser has answered (error empty) or could not be started or died
    // first. Starts it when needed.
    bool isReady() const override { return m_ready; }
    // Closes the browser (all its processes; by force when it does not close in time) and removes
    // its folder; the next start is a fresh one.
    void stop() override;

    // A command to the browser itself; the reply comes exactly once, with an error when the browser
    // is not running or ends first.
    void send(const QString &method, const QJsonObject &params = {}, DevToolsSession::Reply reply = {});
    // The session of an attached target (as Target.attachToTarget named it); null when the browser
    // is not running.
    DevToolsSession *attachedSession(const QString &sessionId);

    // Downloads: refused unless asked for before the start; then each one is offered to the pages
    // (downloadOffered), the page it belongs to claims it at once, and one nobody claims is
    // cancelled. Its file grows in the browser's own folder (downloadedFile) until it is moved.
    void setDownloadsAsked(bool asked) { m_downloadsAsked = asked; }
    void claimDownload() { m_claimed = true; }
    void cancelDownload(const QString &guid);
    QString downloadedFile(const QString &guid) const;

    // The page the browser opened at its start, for the first view to take (once); empty when it
    // has been taken or there is none.
    QString takeStartupTarget();
    // A headless browser's user-agent string as the regular browser's.
    static QString regularUserAgent(const QString &userAgent);

    // The browser's own identity, as a regular (not headless) Chromium presents itself. Empty
    // until the browser has answered.
    const QString &userAgent() const { return m_userAgent; }
    QString product() const override { return m_product; }
    // The last lines the browser wrote to its error output, for a message when it dies.
    QString lastOutput() const;
    // How much the browser has written to its error output so far, and whether what it wrote
    // after such a mark says that a process ran out of memory.
    qint64 outputMark() const;
    bool ranOutOfMemorySince(qint64 mark);
    // The running browser's main process, its private profile folder, and the private folder that
    // holds the profile and everything else the browser writes (empty when not running).
    qint64 processId() const;
    QString profilePath() const;
    QString folderPath() const;

signals:
    // Events of the browser about its targets (created, destroyed, crashed) and downloads' progress.
    void targetEvent(const QString &method, const QJsonObject &params);
    void downloadOffered(const QString &frameId, const QString &guid, const QString &suggestedName,
                         const QString &url);

protected:
    void ping(std::function<void(bool)> done) override;
    std::unique_ptr<BrowserView> makeView(const QString &userAgent) override;

private:
    bool connectRemote(QString *error);
    // The endpoint of a browser elsewhere given by the address of its HTTP end.
    bool askEndpoint(QUrl *endpoint, QString *error);
    // A network error's text without the query and password of the address given.
    QString withoutSecrets(QString text) const;
    // Why a browser elsewhere is given up from here (silent, or sending what is not the
    // protocol's); empty when it is not.
    QString lossReason() const;
    void setUp(const QString &downloadFolder);
    void setUpPages(const QString &downloadFolder);
    void lose();
    void onVersion(const QString &error);
    void offerDownload(const QJsonObject &params);

    QString m_wanted;
    QUrl m_remote;
    bool m_remoteLost = false;
    bool m_silent = false; // its set-up went unanswered
    int m_setUps = 0;
    QString m_contextId;
    ChildProcess *m_process = nullptr;
    QPointer<DevToolsConnection> m_connection;
    std::unique_ptr<QTemporaryDir> m_profile;
    QString m_userAgent;
    QString m_product;
    QString m_startupTarget;
    qint64 m_outputBefore = 0; // what the browsers before this one wrote on their error output
    bool m_ready = false;
    bool m_downloadsAsked = false;
    QJsonObject m_downloads; // the behaviour of downloads given to every context
    bool m_claimed = false;
    QString m_startError;
};

} // namespace rv
