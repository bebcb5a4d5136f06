#pragma once
#include "engine/browserview.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace rv {
class FirefoxProcess;
} // namespace rv

// A page in Firefox for snapshots, over WebDriver BiDi: a tab of the run's Firefox laid out for
// exactly Width() x ScreenHeight() CSS pixels at DeviceScale() (browsingContext.setViewport). It is
// never shown: what it offers is what the snapshot routine asks (loading, measuring, pictures
// after the page has reported its new size), with the same page scripts as Chromium's. The whole
// page is taken as Chromium takes it: laid out for the screen, without scroll bars, as tall as
// asked (the canvas's colour below the document, where Firefox's picture of the document ends).
class FirefoxView : public BrowserView
{
    Q_OBJECT
public:
    explicit FirefoxView(rv::FirefoxProcess *browser, const QString &userAgent = QString(),
                         QWidget *parent = nullptr);
    ~FirefoxView() override;

    bool Navigate(const QString &address, QString *error) override;
    void Stop() override;
    bool DocumentLoaded() const override { return m_loaded; }
    quint64 LoadGeneration() const override { return m_generation; }
    QString LoadError() const override { return m_loadError; }
    bool PageAnswers() const override;
    void MeasurePage(std::function<void(std::optional<rv::PageMetrics>)> done) override;
    void Capture(int quality, std::function<void(PagePicture)> done) override;
    void ReadUserAgent(std::function<void(std::optional<QString>)> done) override;
    void ReadLocation(std::function<void(std::optional<QString>)> done) override;
    void AnswerDialog(bool accept, const QString &text) override;
    void ChooseFiles(const QStringList &) override {}
    void SaveDownload(const QString &) override {}

    // The tab's browsing context (empty until made); for tests.
    const QString &contextId() const { return m_context; }

protected:
    void ScreenChanged() override;

private:
    // Runs then with the tab's context, making the tab first when needed; with an empty id when the
    // browser or the tab cannot be had (error says why).
    void withContext(std::function<void(const QString &context, const QString &error)> then);
    void pushViewport();
    // A page script in a sandbox of ours beside the page's own scripts; its object comes back as JSON.
    void runScript(const QString &name, const QJsonObject &args,
                   std::function<void(const QJsonObject &, bool)> done);
    void setScrollbarsHidden(bool hidden, std::function<void()> then);
    void onEvent(const QString &method, const QJsonObject &params);
    void forgetContext();
    QJsonObject screenArgs(int waitMs) const;

    QPointer<rv::FirefoxProcess> m_browser;
    QString m_userAgent;
    QString m_context;
    bool m_creating = false;
    std::vector<std::function<void(const QString &, const QString &)>> m_waitingForContext;
    bool m_loaded = false;
    quint64 m_generation = 0; // loads started
    quint64 m_loadSerial = 0; // the load an answer belongs to (a stop ends it too)
    QString m_loadError;
    bool m_scrollbarsHidden = false;
    int m_scriptsWaiting = 0;
    QElapsedTimer m_sinceAnswer;
};
