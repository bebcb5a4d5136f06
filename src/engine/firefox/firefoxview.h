#pragma once
#include "engine/scriptedview.h"

#include <QJsonObject>
#include <QPointer>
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
    // A command of the tab's context; failed at once when there is none.
    void send(const QString &method, const QJsonObject &params,
              std::function<void(const Answer &)> reply = {});
    // The events of the tab's context, by name.
    void listen();
    void onPromptOpened(const QJsonObject &params);
    void forgetContext();

    QPointer<FirefoxProcess> m_browser;
    QString m_userAgent;
    QString m_documentScript; // the clock's, a preload script of the tab's context
    QPointer<BidiContext> m_context;
    bool m_creating = false;
    bool m_screenOverride = true; // the browser knows emulation.setScreenSettingsOverride
    std::vector<std::function<void(const QString &, const QString &)>> m_waitingForContext;
};

} // namespace rv
