#pragma once
#include "engine/browserview.h"

#include <QPointer>
#include <QString>
#include <functional>

class QWebEngineView;
class QWebEngineProfile;
class QQuickWidget;
class QUrl;

// The browser control on Qt WebEngine. The view fills this widget; its size is the viewport.
class WebView : public BrowserView
{
    Q_OBJECT
public:
    // An empty userAgent keeps the engine's own identity.
    explicit WebView(const QString &userAgent = QString(), QWidget *parent = nullptr);
    ~WebView() override;

    bool Navigate(const QString &address, QString *error) override;
    void Stop() override;
    bool DocumentLoaded() const override { return m_documentLoaded; }
    quint64 LoadGeneration() const override { return m_loadGeneration; }
    void MeasurePage(std::function<void(std::optional<rv::PageMetrics>)> done) override;
    void Capture(std::function<void(QImage)> done) override;
    void ReadUserAgent(std::function<void(std::optional<QString>)> done) override;

    QWebEngineView *engineView() const { return m_view; }

signals:
    // The view has drawn a new frame of the page.
    void frameRendered();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void runJs(const QString &script, std::function<void(const QVariant &)> done);
    // Calls probe until it answers true, then done(true); done(false) when kEngineWaitMs pass first.
    // onFrames: look again after each new frame of the view rather than on a short timer.
    void pollUntil(std::function<void(std::function<void(bool)>)> probe, std::function<void(bool)> done,
                   bool onFrames = false, int timeoutMs = kEngineWaitMs);
    void watchFrames();
    void watchForHungRenderer(quint64 request, const QUrl &url);
    // The view's current frame as drawn, at device pixels.
    QImage currentFrame();
    // A frame at exactly the view's size in RGB32.
    QImage toSnapshot(const QImage &frame) const;

    QWebEngineProfile *m_profile = nullptr;
    QWebEngineView *m_view = nullptr;
    QPointer<QQuickWidget> m_watched;
    bool m_loading = false;
    bool m_documentLoaded = false;
    quint64 m_loadGeneration = 0;
    quint32 m_markerSerial = 0;
    quint64 m_navigateSerial = 0;
    quint64 m_loadedSerial = 0; // the last request whose page loaded
    bool m_swallowFailedLoad = false;
};
