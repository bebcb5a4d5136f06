#pragma once
#include "core/heightfit.h"

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <optional>

// The browser control as the window sees it. WebView is the real one on Qt WebEngine; tests
// use a stand-in. Every read of the page answers later through a callback, on this thread;
// callbacks may never come if the view is destroyed first.
class BrowserView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The largest width, height and area the view really takes; larger requests are clamped (the
    // height gives way to the area), and negative ones become 0. Width() and Height() report what
    // the view has. Beyond the area the engine runs out of tile memory and leaves parts undrawn,
    // and a snapshot would take gigabytes.
    static constexpr int kMaxWidth = 8192;
    static constexpr int kMaxHeight = 65500;            // what a JPEG file holds
    static constexpr qint64 kMaxArea = qint64(1) << 26; // 67 megapixels: 1024 x 65536
    static int MaxHeightFor(int width)
    {
        return width > 0 ? int(std::min<qint64>(kMaxHeight, kMaxArea / width)) : kMaxHeight;
    }

    // Every wait for the engine ends after this long; a page whose renderer hangs (a script that
    // loops forever) then simply gives no answer.
    static constexpr int kEngineWaitMs = 5000;
    // Drawing a frame takes the engine longer the larger the view: a capture's waits grow by
    // this much per step for a view of the given size (a second per two megapixels).
    static int CaptureExtraWaitMs(QSize size)
    {
        return int(qint64(size.width()) * size.height() / 2000000) * 1000;
    }

    // Starts loading; false with a reason when the address cannot be turned into one to load.
    virtual bool Navigate(const QString &address, QString *error) = 0;
    virtual void Stop() = 0;

    void SetWidth(int width);
    void SetHeight(int height);
    int Width() const { return width(); }
    int Height() const { return height(); }

    // True when an HTML document has finished loading and no new load has started since.
    virtual bool DocumentLoaded() const = 0;
    // Counts loads started; a result measured under an older count belongs to an old page.
    virtual quint64 LoadGeneration() const = 0;

    // Reads the height metrics once the page has been laid out at the view's current width.
    virtual void MeasurePage(std::function<void(std::optional<rv::PageMetrics>)> done) = 0;
    // A picture of exactly Width() x Height() pixels of the page as laid out at that size;
    // a null image when the engine did not give one in time.
    virtual void Capture(std::function<void(QImage)> done) = 0;
    // navigator.userAgent of the loaded page; nothing on any failure.
    virtual void ReadUserAgent(std::function<void(std::optional<QString>)> done) = 0;

signals:
    void StatusTextChange(const QString &text);
    void ProgressChange(int progress, int progressMax);
    void NavigateComplete2();
    void DocumentComplete();
};

namespace rv {

// Runs the event loop until start's callback has answered or timeoutMs have passed; false on
// time-out. The answer may come later or never: the state it touches outlives this call.
bool waitForAnswer(const std::function<void(std::function<void()>)> &start, int timeoutMs);

} // namespace rv
