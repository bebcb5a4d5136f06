#pragma once
#include "core/captureoptions.h"
#include "core/heightfit.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <optional>

// A JavaScript dialog of the page: "alert", "confirm", "prompt", or "beforeunload" (the question
// before leaving it).
struct PageDialog
{
    QString type;
    QString message;
    QString defaultPrompt;
    QString url;
};

// A picture of the page: JPEG data as the engine encoded it, or pixels to encode.
struct PagePicture
{
    QByteArray jpeg;
    QImage image;
    // The boxes painted over by the options' masks, in the picture's pixels.
    QList<QRect> masks;
    // Why there is no picture, when the page refused what the options asked (a selector).
    QString problem;
    bool isNull() const { return jpeg.isEmpty() && image.isNull(); }
};

// What a view knows of the network requests of the document it shows, those its scripts begin
// after the load included: how many are in flight, how many have begun in all but pictures, fonts
// and media (started; an engine that cannot tell their kind counts them there too), how many of
// those have begun, which a new size of the screen may ask for (layoutStarted; both counts only
// grow), and for how long none has been in flight (0 while some are).
struct PageRequests
{
    int inFlight = 0;
    quint64 started = 0;
    qint64 quietMs = 0;
    quint64 layoutStarted = 0;
};

// The browser control as the window sees it. WebView is the real one (Chromium over its DevTools
// protocol); tests use a stand-in. Every read of the page answers later through a callback, on this
// thread; callbacks may never come if the view is destroyed first.
//
// Sizes: the page is laid out for a screen of Width() x ScreenHeight() CSS pixels. The control has
// the screen's size, unless it shows the whole page: then it is as tall as SetWholePageHeight()
// says, the page keeps the screen it is laid out for, and the control shows every part of it. At a
// device scale other than 1 the control (and every picture) has DeviceScale() device pixels per CSS
// pixel: size() is in device pixels, Width(), Height() and ScreenHeight() in CSS pixels.
class BrowserView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The largest width, height and area in device pixels the view really takes; larger requests
    // are clamped (the height gives way to the area), and negative ones become 0. Width() and
    // Height() report what the view has. A JPEG file holds 65500 pixels a side; Chromium 156 photographs up
    // to about 520 megapixels, taking half a minute and 8 GB there, so the area stops at half of that.
    static constexpr int kMaxWidth = 65500;
    static constexpr int kMaxHeight = 65500;
    static constexpr qint64 kMaxArea = qint64(1) << 28; // 268 megapixels: 16384 x 16384, 4096 x 65536
    static int MaxHeightFor(int width)
    {
        return width > 0 ? int(std::min<qint64>(kMaxHeight, kMaxArea / width)) : kMaxHeight;
    }

    // Every single wait for the engine ends after this long; a page whose renderer hangs (a script
    // that loops forever) then simply gives no answer.
    static constexpr int kEngineWaitMs = 5000;
    // Drawing a large picture takes the engine longer: waits grow by this much for a view of the
    // given size (a second per two megapixels).
    static int CaptureExtraWaitMs(QSize size)
    {
        return int(qint64(size.width()) * size.height() / 2000000) * 1000;
    }

    // The address to load for what was typed (a URL, a file path); empty, with the reason, when
    // it is none or is a script rather than a page.
    static QString AddressToLoad(const QString &address, QString *error);

    // Starts loading; false with a reason when the address cannot be turned into one to load or
    // the browser cannot be started.
    virtual bool Navigate(const QString &address, QString *error) = 0;
    virtual void Stop() = 0;

    // Device pixels per CSS pixel for everything the view lays out and shows from now (1 to 4); the
    // CSS sizes stay, the control takes their device size.
    void SetDeviceScale(double scale);
    double DeviceScale() const { return m_scale; }
    // Why the engine cannot draw a picture at this device scale (one of 1 to 4) or this size in
    // device pixels, where its bounds are tighter than the view's, with the words that the sizes of
    // that cause share; empty when it can.
    struct Refusal
    {
        QString error;
        QString reason;
    };
    virtual Refusal PictureProblem(double, QSize) const { return {}; }
    // Screen and control width.
    void SetWidth(int width);
    // Screen and control height; the control no longer shows the whole page.
    void SetHeight(int height);
    // The height of the screen the page is laid out for when the whole page is shown; the control
    // keeps its size.
    void SetScreenHeight(int height);
    // The control takes this height and shows the whole page, laid out for the screen.
    void SetWholePageHeight(int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int ScreenHeight() const { return m_screenHeight; }
    bool WholePage() const { return m_wholePage; }

    // True when an HTML document has finished loading and no new load has started since.
    virtual bool DocumentLoaded() const = 0;
    // Counts loads started; a result measured under an older count belongs to an old page.
    virtual quint64 LoadGeneration() const = 0;
    // Why the last load failed; empty when it did not.
    virtual QString LoadError() const { return QString(); }
    // False while the page has not answered for a while (its renderer is busy for good).
    virtual bool PageAnswers() const { return true; }
    // The HTTP status code the server answered the last load's document with (200, 404, 500); 0
    // when it came from no HTTP server (a file, an error page of the browser's) or is not known.
    virtual int HttpStatus() const { return 0; }
    // While set (the capture tool), every load is a visit of its own: the page is loaded in a
    // browser context of its own, with no cookies, storage, caches or service workers of the loads
    // before, and the context of the load before goes.
    virtual void SetLoadsApart(bool apart) { m_loadsApart = apart; }
    bool LoadsApart() const { return m_loadsApart; }

    // The height metrics of the page laid out for the screen (Width() x ScreenHeight()) without
    // scroll bars, as it is when the whole page is shown; the view shows the whole page from now.
    virtual void MeasurePage(std::function<void(std::optional<rv::PageMetrics>)> done) = 0;
    // A picture of exactly Width() x Height() pixels of the page as laid out for the screen, taken
    // as the options say; a null picture when the engine did not give one in time. JPEG data comes
    // at the options' quality.
    virtual void Capture(const rv::CaptureOptions &options, std::function<void(PagePicture)> done) = 0;
    // navigator.userAgent of the loaded page; nothing on any failure.
    virtual void ReadUserAgent(std::function<void(std::optional<QString>)> done) = 0;
    // The address of the document shown (after its redirects and links followed); nothing on any
    // failure, and from views that cannot tell.
    virtual void ReadLocation(std::function<void(std::optional<QString>)> done) { done(std::nullopt); }

    // --- readiness of a loaded page (the run asks these before its pictures)
    // The document's requests; nothing from views that cannot tell (the run takes them as quiet).
    virtual std::optional<PageRequests> Requests() const { return std::nullopt; }
    // Calls back once the page's web fonts have loaded and the pictures in view are decoded (true),
    // or after waitMs (false).
    virtual void WaitUntilDrawn(int waitMs, std::function<void(bool drawn)> done)
    {
        Q_UNUSED(waitMs);
        done(true);
    }
    // Whether an element that a CSS selector matches is in the document and visible (a box of its
    // own, not hidden), waiting up to waitMs for one.
    enum class ElementState { Shown, Missing, BadSelector };
    virtual void FindElement(const QString &selector, int waitMs, std::function<void(ElementState)> done)
    {
        Q_UNUSED(selector);
        Q_UNUSED(waitMs);
        done(ElementState::Shown);
    }
    // From the next document on: Date at this time (ms since the epoch) and Math.random seeded from
    // it, in every document from its start (the capture tool's --clock). Given once, before the
    // first load; views of engines that cannot do it keep their clock.
    virtual void SetClock(qint64 ms) { Q_UNUSED(ms); }

    // While set, dialogs, file choosers and downloads of the page are answered by the view itself
    // (dismissed, leaving the page allowed, refused) instead of being reported.
    virtual void SetAnswerByItself(bool answer) { m_answerByItself = answer; }
    bool AnswersByItself() const { return m_answerByItself; }
    // The answers to PageDialogOpening, FileChooserOpened and DownloadRequested (an empty path
    // refuses the download).
    virtual void AnswerDialog(bool accept, const QString &text) = 0;
    virtual void ChooseFiles(const QStringList &files) = 0;
    virtual void SaveDownload(const QString &path) = 0;

signals:
    void StatusTextChange(const QString &text);
    void ProgressChange(int progress, int progressMax);
    void NavigateComplete2();
    void DocumentComplete();
    // The page waits for an answer to a dialog (AnswerDialog) or for files (ChooseFiles; none when
    // cancelled).
    void PageDialogOpening(const PageDialog &dialog);
    void FileChooserOpened(bool multiple);
    // The page started a download: where to save it is asked (SaveDownload). While the view
    // answers by itself, downloads are refused instead.
    void DownloadRequested(const QString &suggestedName);

protected:
    // The screen size or the whole-page state has changed.
    virtual void ScreenChanged() {}
    // From a measurement on: the whole page is shown (the control keeps its height until told).
    void ShowWholePage();

private:
    // The largest CSS height at this width and the scale.
    int maxHeightFor(int width) const;
    void resizeToDevice();

    int m_width = 0;
    int m_height = 0;
    double m_scale = 1.0;
    int m_screenHeight = 768;
    bool m_wholePage = false;
    bool m_answerByItself = false;
    bool m_loadsApart = false;
};

namespace rv {

// Runs the event loop until start's callback has answered or timeoutMs have passed; false on
// time-out. The answer may come later or never: the state it touches outlives this call.
bool waitForAnswer(const std::function<void(std::function<void()>)> &start, int timeoutMs);

} // namespace rv
