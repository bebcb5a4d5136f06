#pragma once
#include "engine/browserview.h"
#include "engine/chromium/devtoolssession.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace rv {

class ChromiumProcess;
class PageDownloads;
class UtilityWorld;

// One page (tab) of the browser and the protocol session attached to it. Commands wait until the
// page exists; if the browser dies or the page goes, the next navigation makes a new one with the
// same settings. Every command is answered exactly once: a page that goes, is replaced or crashes
// answers what it still owed with an error. Tracks the state of the main document's load; its
// scripts run in a world of ours (UtilityWorld), its downloads are PageDownloads'.
class PageSession : public QObject
{
    Q_OBJECT
public:
    using Reply = DevToolsSession::Reply;
    using Handler = DevToolsSession::Handler;
    // The named fields a page script gives; ok is false when it threw or the page did not answer.
    using ScriptDone = std::function<void(const QJsonObject &result, bool ok)>;

    explicit PageSession(ChromiumProcess *browser, QObject *parent = nullptr);
    ~PageSession() override;

    // Makes the page exist (starting the browser if needed); false with a reason when the browser
    // cannot be started. Commands sent meanwhile wait.
    bool ensurePage(QString *error);
    bool hasPage() const { return m_page != nullptr; }
    // The page's target (its main frame's id too); empty while there is no page.
    const QString &targetId() const { return m_targetId; }
    // Commands of the page sent and not answered yet, and those waiting for the page to exist.
    int waiting() const { return (m_page ? m_page->waiting() : 0) + int(m_queue.size()); }

    // A command to this page. The reply comes exactly once: the answer, or an error when there is
    // no page (the browser could not start, died, or the page went).
    void send(const QString &method, const QJsonObject &params = {}, Reply reply = {});
    // One more handler of an event of the page, for every page this session makes (called after
    // those given before it).
    void on(const QString &event, Handler handler);
    // Runs one of the engine's page scripts (scripts/NAME.js) with this argument object in a world
    // of our own beside the page's (the page's scripts cannot change what it sees); promises are
    // awaited.
    void runScript(const QString &name, const QJsonObject &args, ScriptDone done);
    // Runs scripts/NAME.js (a plain script, no argument) at the start of every document of every
    // page this session makes, in that world, before the page's own scripts.
    void runOnEveryDocument(const QString &name);
    // Runs this source at the start of every document of every page this session makes, in the
    // page's own world (what it changes the page's scripts see), before the page's own scripts.
    void runInPageOnEveryDocument(const QString &source);
    // Evaluates a JavaScript expression in that world; the value comes as JSON (tests).
    void evaluate(const QString &expression, std::function<void(const QJsonValue &value, bool ok)> done);

    // Kept for every page this session makes.
    void setUserAgent(const QString &userAgent); // empty: the browser's own identity
    // size in CSS pixels, scale device pixels per CSS pixel.
    void setViewport(QSize size, bool scrollbarsHidden, double scale);
    QSize viewport() const { return m_viewport; }
    double deviceScale() const { return m_scale; }
    // Dialogs, file choosers and downloads are answered by the session itself (dismissed,
    // refused) instead of being reported.
    void setAnswerByItself(bool answer);
    // Every page made from now is in a browser context of its own (disposed with the next one),
    // and every navigation makes a new page: no load sees what an earlier one left.
    void setLoadsApart(bool apart) { m_apart = apart; }

    // Starts loading a URL. A page whose renderer does not answer (a script that never returns)
    // is ended and the URL loaded in a fresh renderer.
    bool navigate(const QString &url, QString *error);
    void stop();
    void answerDialog(bool accept, const QString &text = QString());
    void setFiles(int backendNodeId, const QStringList &files);
    // The answer to downloadRequested: the file is saved there once it is complete (an empty path
    // cancels it).
    void saveDownload(const QString &guid, const QString &path);

    bool documentLoaded() const { return m_documentLoaded; }
    quint64 loadGeneration() const { return m_loadGeneration; }
    // Why the last load failed (the browser's reason); empty when it did not.
    const QString &loadError() const { return m_loadError; }
    // The HTTP status of the main document of the load under way or last ended; 0 when it had
    // none (a file, a document of the browser's own).
    int httpStatus() const { return m_httpStatus; }

    // False while a script sent to the page a while ago has had no answer and nothing else has
    // answered since (its renderer is busy for good, or waits on a dialog).
    bool answers() const;
    // The requests of the document shown, those its scripts make after the load too.
    PageRequests requests() const;

signals:
    // A new page has been made and attached (at first, and after the old one went).
    void pageCreated();
    void loadStarted();
    void loadProgress(int done, int total);
    void loadFinished(bool ok);
    void dialogOpening(const PageDialog &dialog);
    void fileChooserOpened(int backendNodeId, bool multiple);
    // The page started a download: where to save it is asked (saveDownload).
    void downloadRequested(const QString &guid, const QString &suggestedName, const QString &url);
    // A download the session refused by itself.
    void downloadRefused(const QString &suggestedName);
    // A download that was to be saved has ended: saved to path, or not (error says why).
    void downloadFinished(const QString &path, const QString &error);
    // The page's renderer crashed or the browser died; the next navigation makes a new one.
    void pageLost(const QString &reason);

private:
    void createPage();
    // A new page in this browser context (empty: the browser's default one) for the page made with
    // this serial.
    void createTarget(const QString &context, quint64 serial);
    // Attaches to a page of the browser for the page made with this serial; failed: the attach
    // did not succeed while that page was still wanted (the target is closed in any case).
    void attachTo(const QString &targetId, quint64 serial, std::function<void(const Answer &)> failed);
    void attached(const QString &targetId, const QString &sessionId);
    void applySettings();
    void addDocumentScript(const QString &name);
    void setUpAnswered(const QString &method, const Answer &answer);
    void sendViewport(bool size, bool scrollbars);
    void flushViewport();
    void dropPage(const QString &reason);
    void finishLoad();
    void failLoad(const QString &reason);
    void reallyNavigate(const QString &url, quint64 request);
    // Calls back true once the page's renderer has run a trivial script, false when it has not in time.
    void whenRendererAnswers(std::function<void(bool answered)> done);
    // Ends the page's renderer (it may be busy for good), then loads url in a fresh one: in this
    // page once the browser has reported the end, else in a new page in its place.
    void crashThenLoad(const QString &url, quint64 request);
    // Closes this page and makes a new one in its place; commands wait for it.
    void replacePage();
    // Lets go of the page and of what belongs to it, saying nothing; what it owed is answered with
    // `why`.
    void forgetPage(const QString &why);
    QString reason(const QString &command, const ProtocolError &error) const;

    // Events of the page, by name.
    void onFrameStartedLoading(const QJsonObject &params);
    void onFrameNavigated(const QJsonObject &params);
    void onLifecycleEvent(const QJsonObject &params);
    void onFrameStoppedLoading(const QJsonObject &params);
    void onRequestWillBeSent(const QJsonObject &params);
    void onRequestEnded(const QJsonObject &params);
    void onResponseReceived(const QJsonObject &params);
    void onDialogOpening(const QJsonObject &params);
    void onDialogClosed(const QJsonObject &params);
    void onFileChooserOpened(const QJsonObject &params);
    void onWindowOpen(const QJsonObject &params);
    void onInspectorCrashed(const QJsonObject &params);
    void onInspectorDetached(const QJsonObject &params);
    // Events of the browser about targets.
    void onTargetEvent(const QString &method, const QJsonObject &params);
    void crashed(const QString &status);

    QPointer<ChromiumProcess> m_browser;
    QString m_targetId;
    QPointer<DevToolsSession> m_page;
    std::vector<std::pair<QString, Handler>> m_handlers; // every event this session takes, in order
    bool m_creating = false;
    quint64 m_pageSerial = 0; // counts pages asked for and let go of
    bool m_settingUp = false; // the settings of a new page go out now, ahead of anything queued
    int m_setupReplies = 0;
    QString m_setupFailure;
    bool m_setupRetried = false;
    struct Pending
    {
        QString method;
        QJsonObject params;
        Reply reply;
    };
    std::vector<Pending> m_queue;

    QStringList m_documentScripts;
    QStringList m_pageDocumentScripts; // sources, in the page's own world
    QString m_userAgent;
    QSize m_viewport = QSize(1024, 768);
    double m_scale = 1.0;
    double m_sentScale = 1.0; // the pixel ratio the page has been given
    bool m_scrollbarsHidden = false;
    bool m_answerByItself = false;
    bool m_apart = false;
    QString m_contextId; // the page's own browser context, when apart
    bool m_viewportPending = false;
    bool m_scrollbarsPending = false;

    UtilityWorld *m_world = nullptr;
    PageDownloads *m_downloads = nullptr;

    quint64 m_navigateSerial = 0;
    quint64 m_retriedRequest = 0; // a navigation loaded once more after its renderer was ended
    bool m_loading = false;
    bool m_navigationPending = false; // asked for, not committed yet
    QString m_requestLoader;          // the document the navigation asked for makes
    QString m_committedLoader;        // the document shown
    bool m_stopIgnored = false;
    bool m_loadFired = false;
    bool m_errorPage = false;
    bool m_documentLoaded = false;
    bool m_hadDocument = false;
    quint64 m_loadGeneration = 0;
    QString m_loadError;
    int m_httpStatus = 0;
    QSet<QString> m_requests;
    int m_requestsDone = 0;
    QSet<QString> m_inFlight; // of the document shown, whether it is loading or not
    quint64 m_requestsStarted = 0;
    quint64 m_layoutRequestsStarted = 0; // pictures, fonts, media
    QElapsedTimer m_quietFor; // since none has been in flight
    bool m_dialogOpen = false;
    std::function<void()> m_afterCrash; // the load waiting for a hung renderer to be ended
    bool m_crashAsked = false;          // the next crash report is of our own doing
    bool m_crashReported = false;       // this renderer's end has been dealt with
    qint64 m_outputMark = 0;            // the browser's output before this document
};

} // namespace rv
