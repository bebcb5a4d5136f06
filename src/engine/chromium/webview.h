#pragma once
#include "engine/captureview.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace rv {
class ChromiumProcess;
class PageInput;
class PagePopup;
class PageSession;
class Screencast;
} // namespace rv

// The browser control on the system's Chromium, driven over its DevTools protocol: one page of
// the program's browser, laid out for exactly this widget's size (or, showing the whole page, for
// its screen). The widget draws the page from the browser's screencast (rv::Screencast) and
// forwards mouse, wheel, keyboard, text input and focus to it (rv::PageInput); its captures take
// the shared capture path with Chromium's own steps.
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
    int HttpStatus() const override;
    void SetLoadsApart(bool apart) override;
    std::optional<PageRequests> Requests() const override;
    void SetAnswerByItself(bool answer) override;
    void AnswerDialog(bool accept, const QString &text) override;
    void ChooseFiles(const QStringList &files) override;
    void SaveDownload(const QString &path) override;

    rv::PageSession *session() const { return m_session; }
    void SetClock(qint64 ms) override;
    rv::PagePopup *popup() const { return m_popup; }
    // Pictures of the page shown, and frames left out (of an old layout, or not at the control's
    // own pixels) since the view was made (tests, benchmarks).
    quint64 framesShown() const;
    // How often the screencast was started (tests).
    quint64 screencastStarts() const;
    quint64 framesDropped() const;
    // The picture shown last and the page's scroll offset (CSS pixels) it was drawn at.
    const QImage &shownFrame() const;
    QPoint pageScroll() const;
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
    rv::PageSession *m_session = nullptr;
    rv::PagePopup *m_popup = nullptr;
    rv::Screencast *m_screencast = nullptr;
    rv::PageInput *m_input = nullptr;
    int m_fileChooserNode = 0;
    QStringList m_downloadGuids; // the downloads whose file is asked for, the latest last
    bool m_encodeInBrowser = true;
};
