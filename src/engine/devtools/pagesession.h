#pragma once
#include "engine/browserview.h"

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
#include <vector>

namespace rv {

class BrowserProcess;

// One page (tab) of the browser and the session attached to it. Commands wait until the page
// exists; if the browser dies or the page goes, the next navigation makes a new one with the same
// settings. Tracks the state of the main document's load.
class PageSession : public QObject
{
    Q_OBJECT
public:
    using Reply = std::function<void(const QJsonObject &result, const QString &error)>;

    explicit PageSession(BrowserProcess *browser, QObject *parent = nullptr);
    ~PageSession() override;

    BrowserProcess *browser() const { return m_browser; }

    // Makes the page exist (starting the browser if needed); false with a reason when the browser
    // cannot be started. Commands sent meanwhile wait.
    bool ensurePage(QString *error);
    bool hasPage() const { return !m_sessionId.isEmpty(); }

    // A command to this page. The reply comes exactly once: the answer, or an error when there is
    // no page (the browser could not start, died, or the page went).
    void send(const QString &method, const QJsonObject &params = {}, Reply reply = {});
    // Evaluates a JavaScript expression in a world of our own beside the page's (the page's scripts
    // cannot change what it sees); promises are awaited, the value comes as JSON. ok is false when
    // it threw or the page did not answer.
    void evaluate(const QString &expression, std::function<void(const QJsonValue &value, bool ok)> done);

    // Kept for every page this session makes.
    void setUserAgent(const QString &userAgent); // empty: the browser's own identity
    // size in CSS pixels, scale device pixels per CSS pixel.
    void setViewport(QSize size, bool scrollbarsHidden, double scale);
    QSize viewport() const { return m_viewport; }
    double deviceScale() const { return m_scale; }
    bool scrollbarsHidden() const { return m_scrollbarsHidden; }
    // Dialogs, file choosers are answered by the session itself (dismissed) instead of being reported.
    void setAnswerByItself(bool answer) { m_answerByItself = answer; }
    bool answersByItself() const { return m_answerByItself; }

    // Starts loading a URL. A page whose renderer does not answer (a script that never returns)
    // is ended and the URL loaded in a fresh renderer.
    bool navigate(const QString &url, QString *error);
    void stop();
    void answerDialog(bool accept, const QString &text = QString());
    void setFiles(int backendNodeId, const QStringList &files);

    bool loading() const { return m_loading; }
    bool documentLoaded() const { return m_documentLoaded; }
    quint64 loadGeneration() const { return m_loadGeneration; }
    // Why the last load failed (the browser's reason); empty when it did not.
    const QString &loadError() const { return m_loadError; }

    // False while a script sent to the page a while ago has had no answer and nothing else has
    // answered since (its renderer is busy for good, or waits on a dialog).
    bool answers() const;

signals:
    // A new page has been made and attached (at first, and after the old one went).
    void pageCreated();
    void loadStarted();
    void loadProgress(int done, int total);
    void loadFinished(bool ok);
    void dialogOpening(const PageDialog &dialog);
    void fileChooserOpened(int backendNodeId, bool multiple);
    // The page's renderer crashed or the browser died; the next navigation makes a new one.
    void pageLost(const QString &reason);
    // Every other event of this page.
    void pageEvent(const QString &method, const QJsonObject &params);

private:
    void createPage();
    void attached(const QString &targetId, const QString &sessionId);
    void applySettings();
    void setUpAnswered();
    void sendViewport(bool size, bool scrollbars);
    void flushViewport();
    void onEvent(const QString &sessionId, const QString &method, const QJsonObject &params);
    void dropPage(const QString &reason);
    void finishLoad();
    void withUtilityWorld(std::function<void(int contextId)> done);
    void reallyNavigate(const QString &url, quint64 request);
    void evaluateIn(const QString &expression, bool retried,
                    std::function<void(const QJsonValue &, bool)> finish);
    // Calls back true once the page's renderer has run a trivial script, false when it has not in time.
    void whenRendererAnswers(std::function<void(bool answered)> done);
    // Ends the page's renderer (it may be busy for good), then does `next` in a fresh one.
    void crashThen(std::function<void()> next);
    // Closes this page and makes a new one in its place; commands wait for it.
    void replacePage();
    // Lets go of the page and of what belongs to it, saying nothing.
    void forgetPage();

    QPointer<BrowserProcess> m_browser;
    QString m_targetId;
    QString m_sessionId;
    bool m_creating = false;
    bool m_settingUp = false; // the settings of a new page go out now, ahead of anything queued
    int m_setupReplies = 0;
    struct Pending
    {
        QString method;
        QJsonObject params;
        Reply reply;
    };
    std::vector<Pending> m_queue;

    QString m_userAgent;
    QSize m_viewport = QSize(1024, 768);
    double m_scale = 1.0;
    double m_sentScale = 1.0; // the pixel ratio the page has been given
    bool m_scrollbarsHidden = false;
    bool m_answerByItself = false;
    bool m_viewportPending = false;
    bool m_scrollbarsPending = false;

    int m_utilityContext = 0;
    std::vector<std::function<void(int)>> m_utilityWaiting;
    bool m_utilityAsked = false;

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
    QSet<QString> m_requests;
    int m_requestsDone = 0;
    bool m_dialogOpen = false;
    std::function<void()> m_afterCrash; // the load waiting for a hung renderer to be ended
    bool m_crashAsked = false;          // the next crash report is of our own doing
    int m_evaluating = 0;               // scripts sent and not answered
    QElapsedTimer m_sinceAnswer;        // since the page last answered a script
};

} // namespace rv
