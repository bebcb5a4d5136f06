#pragma once
#include "engine/scriptedview.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <vector>

namespace rv {

class BidiContext;
class FirefoxProcess;
struct Answer;

// A page in Firefox for snapshots, over WebDriver BiDi: a window of the run's Firefox laid out for
// exactly Width() x ScreenHeight() CSS pixels at DeviceScale() (browsingContext.setViewport), on a
// screen of that size (emulation.setScreenSettingsOverride: screen.*, device-width). It is
// never shown: what it offers is what the snapshot routine asks (loading, measuring, pictures
// after the page has reported its new size), with the same page scripts as Chromium's.
class FirefoxView : public ScriptedView
{
    Q_OBJECT
public:
    explicit FirefoxView(FirefoxProcess *browser, const QString &userAgent = QString(),
                         QWidget *parent = nullptr);
    ~FirefoxView() override;

    bool Navigate(const QString &address, QString *error) override;
    void Stop() override;
    void SetClock(qint64 ms) override;
    void AnswerDialog(bool accept, const QString &text) override;

    std::optional<PageRequests> Requests() const override;

    // The tab's browsing context (empty until made); for tests.
    QString contextId() const;

protected:
    void ScreenChanged() override;
    void evaluate(const QString &expression, std::function<void(std::optional<QString>)> done) override;
    bool canTakePicture() const override;
    void takePicture(bool whole, const CaptureOptions &options,
                     std::function<void(PagePicture)> done) override;

private:
    // Runs then with the tab's context, making the tab first when needed; with an empty id when the
    // browser or the tab cannot be had (error says why).
    void withContext(std::function<void(const QString &context, const QString &error)> then);
    void pushViewport();
    // Runs then once the viewport asked for last is in place (a load begun before would see the
    // size before it).
    void whenLaidOut(std::function<void()> then);
    // The tab went: what waits for its viewport goes on (and finds it gone), or is dropped when a
    // new load or the browser's end takes care of it.
    void laidOutAnyway(bool run);
    // Lets go of the tab and of its user context (a page apart's), which goes with every page in it.
    void leaveContext();
    // A command of the tab's context; failed at once when there is none.
    void send(const QString &method, const QJsonObject &params,
              std::function<void(const Answer &)> reply = {});
    // The events of the tab's context, by name.
    void listen();
    void onPromptOpened(const QJsonObject &params);
    void onRequestStarted(const QJsonObject &params);
    void onRequestEnded(const QJsonObject &params);
    // A new document: what the old one still loads is not its own.
    void forgetRequests();
    void forgetContext();

    QPointer<FirefoxProcess> m_browser;
    QString m_userAgent;
    QString m_documentScript; // the clock's, a preload script of the tab's context
    QPointer<BidiContext> m_context;
    QString m_userContext; // the tab's own, when its loads are apart
    bool m_creating = false;
    bool m_screenOverride = true; // the browser knows emulation.setScreenSettingsOverride
    int m_viewportsPending = 0;
    quint64 m_viewportEpoch = 0; // the viewports waited for: answers of an earlier one are not counted
    std::vector<std::function<void()>> m_afterViewport;
    // The last answer to a navigation of the tab: the navigation and its HTTP status.
    QString m_navigation;
    int m_navigationStatus = 0;
    std::vector<std::function<void(const QString &, const QString &)>> m_waitingForContext;
    QSet<QString> m_inFlight; // the document's requests, by their id
    quint64 m_requestsStarted = 0;
    quint64 m_layoutRequestsStarted = 0; // pictures, fonts, media
    QElapsedTimer m_quietFor;
};

} // namespace rv
