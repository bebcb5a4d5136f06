#pragma once
#include "engine/captureview.h"

#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rv {
class ChromiumProcess;
class PagePopup;
class PageSession;
} // namespace rv

// The browser control on the system's Chromium, driven over its DevTools protocol: one page of
// the program's browser, laid out for exactly this widget's size (or, showing the whole page, for
// its screen). The widget draws the page from the browser's screencast frames and forwards mouse,
// wheel, keyboard, text input and focus to it; its captures take the shared capture path with
// Chromium's own steps.
class WebView : public rv::CaptureView
{
    Q_OBJECT
public:
    // browser: the program's browser, shared by its views. An empty userAgent keeps the browser's
    // own identity.
    explicit WebView(rv::ChromiumProcess *browser, const QString &userAgent = QString(),
                     QWidget *parent = nullptr);
    ~WebView() override;

    bool Navigate(const QString &address, QString *error) override;
    void Stop() override;
    bool DocumentLoaded() const override;
    quint64 LoadGeneration() const override;
    QString LoadError() const override;
    bool PageAnswers() const override;
    void SetAnswerByItself(bool answer) override;
    void AnswerDialog(bool accept, const QString &text) override;
    void ChooseFiles(const QStringList &files) override;
    void SaveDownload(const QString &path) override;

    rv::PageSession *session() const { return m_session; }
    rv::PagePopup *popup() const { return m_popup; }
    // Pictures of the page shown, and frames left out (of an old layout, or not at the control's
    // own pixels) since the view was made (tests, benchmarks).
    quint64 framesShown() const { return m_framesShown; }
    // How often the screencast was started (tests).
    quint64 screencastStarts() const { return m_castSerial; }
    quint64 framesDropped() const { return m_framesDropped; }
    // The picture shown last and the page's scroll offset (CSS pixels) it was drawn at.
    const QImage &shownFrame() const { return m_frame; }
    QPoint pageScroll() const { return m_pageScroll; }
    // Where snapshots are encoded: by the browser (JPEG at the asked quality, the default), or here
    // with libjpeg from lossless pixels (the benchmarks compare both).
    void setEncodeInBrowser(bool inBrowser) { m_encodeInBrowser = inBrowser; }

signals:
    // A new frame of the page is shown.
    void frameShown();

protected:
    // The capture path's hooks: the page's own scripts and pictures; the scroll bars go with the
    // whole page (Emulation.setScrollbarsHidden with the viewport); the picture of the screen
    // goes out with the layout proof; a capture pauses the screencast and waits for a picture of a
    // part in flight.
    void runScript(const QString &name, const QJsonObject &args, ScriptDone done) override;
    void takePicture(bool whole, const rv::CaptureOptions &options,
                     std::function<void(PagePicture)> done) override;
    bool canCapture() const override;
    bool hidesScrollbarsItself() const override { return true; }
    bool drawsBelowDocument() const override { return true; }
    bool picturesWithProof() const override { return true; }
    void beginCapture(std::function<void()> start) override;
    void endCapture() override;

    void ScreenChanged() override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Device pixels of a CSS size at the view's scale.
    QSize toDevice(QSize css) const;
    void pushViewport();
    void updateScreencast();
    // Screencast frames come at the control's own pixels.
    bool exactFrames() const;
    void startScreencast();
    void refreshFrame();
    void onFrame(const QJsonObject &params);
    // Shows a picture of the page at its own size, its top-left at `at`; scroll: the page's scroll
    // offset it was drawn at.
    void showFrame(const QImage &frame, QPoint at, QPoint scroll);
    // Photographs the part in view at the control's pixels (frames cannot show it).
    void fetchLive(QPoint scroll);
    // A picture of a part of the page (beyond the viewport, or the part in view) resizes the
    // page's view for a moment and puts the old size back: size changes and captures wait for it.
    bool pictureOfPartInFlight() const { return m_uncoveredInFlight || m_liveInFlight; }
    void pictureOfPartDone();
    // Frames are held back until the page reports the screen it has now.
    void awaitLayout();
    void syncScroll();
    void fetchUncovered();
    QPoint toPage(QPointF pos) const;
    void sendMouse(const QString &type, QMouseEvent *event, int clickCount);
    void dispatchMouse(const QJsonObject &params);
    void flushMouse();
    QJsonObject dragEvent(const QString &type, QPoint pagePos, int modifiers) const;
    void hitTest(QPoint pagePos);
    void sendKey(QKeyEvent *event, bool down);
    // Shows the pop-up a form field of the page asked for, if one did.
    void checkPopup();

    rv::PageSession *m_session = nullptr;
    rv::PagePopup *m_popup = nullptr;
    QImage m_frame;
    QRect m_frameRect;       // where the frame lies in the control, at the page's size
    QPoint m_pageScroll;     // the page's own scroll offset (CSS pixels) when the frame was drawn
    double m_frameFloor = 0; // frames drawn before this time (ms since the epoch) show an old layout
    quint64 m_layoutSerial = 0;
    bool m_liveInFlight = false;
    bool m_liveAgain = false;
    QString m_lastChange; // the frame that made the view photograph the part in view
    quint64 m_framesShown = 0;
    quint64 m_framesDropped = 0;
    bool m_screencasting = false;
    quint64 m_castSerial = 0;    // counts our starts of the screencast
    int m_lastCast = 0;          // the browser's number of the screencast of the last frame
    int m_refreshAfterCast = -1; // asked for the page as it is: the first frame of a later screencast
    QTimer m_refreshTimer;       // frames have stopped
    int m_wantedScroll = -1;     // whole page: the page scroll that shows the part in view
    bool m_scrollInFlight = false;
    QPointer<QWidget> m_watchedParent;
    QPointer<QWidget> m_watchedWindow; // its minimising stops the frames
    // Whole page on a screen smaller than the part in view: that part as one picture.
    QImage m_uncovered;
    QRect m_uncoveredRect;
    QTimer m_uncoveredTimer;
    bool m_uncoveredInFlight = false;
    std::vector<std::function<void()>> m_afterPicture; // captures waiting for a picture of a part
    int m_capturing = 0;
    bool m_framesPaused = false; // no screencast while pictures for files are taken
    QTimer m_framesBackTimer;
    bool m_pushAfterPicture = false;

    // Mouse and hovering.
    int m_clickCount = 1;
    Qt::MouseButtons m_buttons;
    bool m_hitInFlight = false;
    QPoint m_pendingHit{-1, -1};
    QString m_hoveredLink;
    QPoint m_lastPagePos;
    bool m_moveInFlight = false;
    int m_sentButtons = 0;                 // held in the last mouse event sent
    QJsonObject m_pendingMove;             // the latest move while one is in flight
    std::vector<QJsonObject> m_mouseQueue; // presses and releases (and moves after them) waiting for it
    std::optional<QJsonObject> m_dragData; // a drag of the page in progress

    int m_fileChooserNode = 0;
    QStringList m_downloadGuids; // the downloads whose file is asked for, the latest last
    int m_swallowedKey = 0;      // Ctrl+N: its release is not sent either
    bool m_encodeInBrowser = true;
};
