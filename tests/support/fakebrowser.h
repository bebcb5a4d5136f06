#pragma once
#include "core/jpegfile.h"
#include "engine/browserview.h"

#include <QStringList>
#include <QTimer>
#include <functional>

// A stand-in for the browser control: records what the window asks of it and answers page reads
// from what the test has set, synchronously or when the test releases them.
class FakeBrowser : public BrowserView
{
    Q_OBJECT
public:
    explicit FakeBrowser(QWidget *parent = nullptr) : BrowserView(parent)
    {
        SetWidth(1024);
        SetHeight(768);
    }

    // --- what the window did
    QStringList navigated;
    int stops = 0;
    int measures = 0;
    int captures = 0;
    int lastQuality = 0;
    QList<QPair<bool, QString>> dialogAnswers;
    QList<QStringList> chosenFiles;
    QStringList savedDownloads; // the answers to DownloadRequested

    // --- what the page answers
    bool documentLoaded = false;
    quint64 loadGeneration = 0;
    std::optional<rv::PageMetrics> metrics;
    // When false, MeasurePage answers are queued until releaseMeasures().
    bool answerAtOnce = true;
    // Metrics by view width (taken before `metrics` when the width is listed).
    std::function<std::optional<rv::PageMetrics>(int width)> metricsForWidth;
    // Capture answers with a picture of the view's size filled with this colour; an invalid
    // colour gives no answer at all (a hung engine).
    QColor captureColour = Qt::red;
    // When set, Capture answers are queued until releaseCaptures() (an engine that answers late,
    // or never).
    bool holdCaptures = false;
    // Answers captures with JPEG data encoded at the quality asked for, as the real engine does.
    bool captureAsJpeg = false;
    // Run at every measure and capture, before it is answered (the page changing when photographed).
    std::function<void()> onMeasure;
    std::function<void()> onCapture;
    // What PageAnswers() says.
    bool pageAnswers = true;
    std::optional<QString> userAgent = QStringLiteral("FakeAgent/1.0");
    std::optional<QString> location; // what ReadLocation answers
    // Navigate finishes the load by itself, from the event loop, as a page of another engine does.
    bool loadsByItself = false;
    bool navigateFails = false;

    bool Navigate(const QString &address, QString *error) override
    {
        navigated << address;
        if (navigateFails) {
            if (error)
                *error = QStringLiteral("navigation failed");
            return false;
        }
        if (loadsByItself)
            QTimer::singleShot(0, this, [this] { finishLoad(true); });
        return true;
    }
    void Stop() override { ++stops; }
    bool DocumentLoaded() const override { return documentLoaded; }
    bool PageAnswers() const override { return pageAnswers; }
    quint64 LoadGeneration() const override { return loadGeneration; }

    void MeasurePage(std::function<void(std::optional<rv::PageMetrics>)> done) override
    {
        ++measures;
        if (onMeasure)
            onMeasure();
        ShowWholePage();
        const int w = Width(); // pages are laid out in CSS pixels
        auto answer = [this, w, done] { done(metricsForWidth ? metricsForWidth(w) : metrics); };
        if (answerAtOnce)
            answer();
        else
            pending.push_back(answer);
    }
    void releaseMeasures()
    {
        auto queued = std::move(pending);
        pending.clear();
        for (auto &f : queued)
            f();
    }
    void Capture(const rv::CaptureOptions &options, std::function<void(PagePicture)> done) override
    {
        ++captures;
        lastQuality = options.quality;
        if (onCapture)
            onCapture();
        if (!captureColour.isValid())
            return;
        // The picture is of the view as it is when asked, whenever the answer comes.
        PagePicture picture;
        picture.image = QImage(size(), QImage::Format_RGB32);
        picture.image.fill(captureColour);
        if (captureAsJpeg) {
            picture.jpeg = rv::encodeJpeg(picture.image, options.quality, nullptr);
            picture.image = QImage();
        }
        if (holdCaptures)
            heldCaptures.push_back([done, picture] { done(picture); });
        else
            done(picture);
    }
    void releaseCaptures()
    {
        auto queued = std::move(heldCaptures);
        heldCaptures.clear();
        for (auto &f : queued)
            f();
    }
    int heldCaptureCount() const { return int(heldCaptures.size()); }
    void ReadUserAgent(std::function<void(std::optional<QString>)> done) override { done(userAgent); }
    void ReadLocation(std::function<void(std::optional<QString>)> done) override { done(location); }
    void AnswerDialog(bool accept, const QString &text) override { dialogAnswers << qMakePair(accept, text); }
    void ChooseFiles(const QStringList &files) override { chosenFiles << files; }
    void SaveDownload(const QString &path) override { savedDownloads << path; }

    // Simulates the page opening a dialog or a file chooser.
    void openDialog(const PageDialog &dialog) { emit PageDialogOpening(dialog); }
    void openFileChooser(bool multiple) { emit FileChooserOpened(multiple); }
    void startDownload(const QString &suggestedName) { emit DownloadRequested(suggestedName); }

    // Simulates the engine finishing a page.
    void finishLoad(bool ok = true)
    {
        ++loadGeneration;
        documentLoaded = ok;
        emit ProgressChange(100, 100);
        emit NavigateComplete2();
        emit DocumentComplete();
    }

    static rv::PageMetrics page(int bodyHeight, int rootHeight)
    {
        rv::PageMetrics m;
        m.bodyScrollHeight = bodyHeight;
        m.bodyMarginTop = QString();
        m.bodyMarginBottom = QString();
        m.rootScrollHeight = rootHeight;
        m.rootMarginTop = QString();
        m.rootMarginBottom = QString();
        return m;
    }

private:
    std::vector<std::function<void()>> pending;
    std::vector<std::function<void()>> heldCaptures;
};
