#pragma once
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class QPainter;
class QWidget;

namespace rv {

class CaptureView;
class PageSession;

// What the widget of a Chromium page shows: the browser's screencast frames (each acknowledged),
// held back until the page reports the screen it has now; where frames are not at the control's
// own pixels (a pixel ratio above 1, a huge view), pictures of the part in view instead. Showing
// the whole page, the page is scrolled so that its screen covers the part of the control in view,
// and what lies beyond that screen is one picture. The page's viewport follows the view's screen.
// Frames pause while pictures for files are taken, and a picture of a part of the page (which
// resizes the page's view for a moment) is finished before a capture or a new size.
class Screencast : public QObject
{
    Q_OBJECT
public:
    Screencast(CaptureView *view, PageSession *session);

    // The view's screen, scale or whole-page state has changed (or its page was made).
    void pushViewport();
    // Frames are wanted while the view is seen, has a screen and no capture is under way.
    void updateScreencast();
    // The view has been shown (its parent and window are watched from now on), or moved.
    void viewShown();
    void viewMoved();
    void pageCreated();
    void pageLost();
    void loadStarted();
    void loadFinished();
    void paint(QPainter &painter) const;

    // A capture for a file begins: frames stop, and start() runs once no picture of a part is in
    // flight. endCapture() after its answer: frames come back once captures stop for a while.
    void beginCapture(std::function<void()> start);
    void endCapture();

    quint64 framesShown() const { return m_framesShown; }
    quint64 framesDropped() const { return m_framesDropped; }
    quint64 starts() const { return m_castSerial; }
    const QImage &frame() const { return m_frame; }
    QPoint pageScroll() const { return m_pageScroll; }

signals:
    void frameShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Device pixels of a CSS size at the view's scale.
    QSize toDevice(QSize css) const;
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

    CaptureView *m_view;
    PageSession *m_session;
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
};

} // namespace rv
