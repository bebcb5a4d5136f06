#pragma once
#include "core/captureoptions.h"
#include "engine/browserview.h"

#include <QJsonObject>
#include <QSize>
#include <functional>
#include <optional>

namespace rv {

// The capture path every engine's view shares, on the shared page scripts: measuring the page,
// the proof that it is laid out at the new size (and its pictures and fonts loaded) before the
// picture, the whole page without scroll bars and with the canvas's colour below the document,
// the identity and the address read. Each engine supplies only its hooks: running a page script,
// a picture of the screen or of the whole page, and what it does in its own way (scroll bars
// hidden by the engine, a picture asked for together with the proof, pictures of its own that a
// capture waits for).
class CaptureView : public BrowserView
{
    Q_OBJECT
public:
    using BrowserView::BrowserView;

    void MeasurePage(std::function<void(std::optional<PageMetrics>)> done) override;
    void Capture(const CaptureOptions &options, std::function<void(PagePicture)> done) override;
    void ReadUserAgent(std::function<void(std::optional<QString>)> done) override;
    void ReadLocation(std::function<void(std::optional<QString>)> done) override;
    void WaitUntilDrawn(int waitMs, std::function<void(bool drawn)> done) override;
    void FindElement(const QString &selector, int waitMs, std::function<void(ElementState)> done) override;

    // The screen the page is laid out for (CSS pixels): Width() x ScreenHeight() when the whole
    // page is shown, else the control's own size.
    QSize screenSize() const;

protected:
    using ScriptDone = std::function<void(const QJsonObject &result, bool ok)>;

    // --- the engine's hooks
    // Runs a page script by name in a world of ours beside the page's own scripts; its object
    // comes back decoded (ok false on any failure).
    virtual void runScript(const QString &name, const QJsonObject &args, ScriptDone done) = 0;
    // The page as laid out now: the screen, or with whole the document from its top, Width() x
    // Height() CSS pixels of it (beyond the screen). JPEG data at the options' quality, or pixels.
    virtual void takePicture(bool whole, const CaptureOptions &options,
                             std::function<void(PagePicture)> done) = 0;
    // Whether a capture can begin (a page is there), and a picture be asked for once the page is
    // laid out.
    virtual bool canCapture() const { return true; }
    virtual bool canTakePicture() const { return true; }
    // The engine hides the page's scroll bars itself whenever the whole page is shown; else a
    // style of ours on the root does while the whole page is measured and taken.
    virtual bool hidesScrollbarsItself() const { return false; }
    // The engine's whole page is as tall as asked, the canvas below the document its own; else the
    // picture ends with the document, and the canvas's colour is filled in below it here.
    virtual bool drawsBelowDocument() const { return false; }
    // A picture of the screen asked for together with the layout proof shows the new layout (the
    // engine draws it in a frame after the page has taken its size): it is taken again only when
    // pictures or fonts were still loading.
    virtual bool picturesWithProof() const { return false; }
    // A capture begins: start() once the engine's own pictures let it (now, or later); endCapture
    // follows its answer.
    virtual void beginCapture(std::function<void()> start) { start(); }
    virtual void endCapture() {}

    // --- for the engine
    bool scrollbarsHidden() const { return m_scrollbarsHidden; }
    // A new document: its scroll bars are its own.
    void newDocument() { m_scrollbarsHidden = false; }
    void ScreenChanged() override;

private:
    // The page without scroll bars, then; again: also when they were hidden already (a document
    // may have come since without a word).
    void withoutScrollbars(bool again, std::function<void()> then);
    void setScrollbarsHidden(bool hidden, std::function<void()> then);
    void captureNow(const CaptureOptions &options, const std::function<void(PagePicture)> &answer);
    // The page held as the options ask for the shot (still, masked, hidden, styled): then with the
    // masks' boxes in device pixels, or with why not.
    void holdStill(const CaptureOptions &options,
                   std::function<void(const QString &problem, const QList<QRect> &masks)> then);
    // The page let go on after the shot.
    void letGo();

    bool m_scrollbarsHidden = false;
    bool m_heldStill = false;
};

} // namespace rv
