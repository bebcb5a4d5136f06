/*
 * Joins the parts behind one browser page into a Qt widget: a session that talks to the page, a
 * screencast that supplies its picture, an input forwarder and a popup. The constructor wires
 * their signals to each other and to the signals of the base view. After that, Qt events flow down
 * to the input forwarder or the screencast, while page events come back up through the session.
 * Captures pass through the same session but answer later, through callbacks. Between calls the
 * view itself remembers little: the pending file field, the unanswered downloads and the picture
 * encoding.
 */
#include "engine/chromium/webview.h"

#include "engine/chromium/chromiumprocess.h"
#include "engine/chromium/pageinput.h"
#include "engine/chromium/pagepopup.h"
#include "engine/chromium/pagesession.h"
#include "engine/chromium/screencast.h"
#include "engine/enginetexts.h"
#include "engine/pagescripts.h"

#include <QDir>
#include <QFocusEvent>
#include <QPaintEvent>
#include <QPainter>

WebView::WebView(rv::ChromiumProcess *browser, const QString &userAgent, QWidget *parent)
    : rv::CaptureView(parent), m_session(new rv::PageSession(browser, this)), m_popup(new rv::PagePopup(this))
{
    // The order matters: the screencast is given the session, and the input forwarder takes the
    // session, popup and screencast, so it is made last.
    m_screencast = new rv::Screencast(this, m_session);
    m_input = new rv::PageInput(this, m_session, m_popup, m_screencast);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is held, and hovering would never
    // reach the page.
    setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt no longer clears the background before painting, so paintEvent must cover the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_session->setUserAgent(userAgent);
    // The page gets a size before any resize event arrives; it must agree with the width and
    // height set just below.
    m_session->setViewport(QSize(1024, 768), false, 1.0);
    SetWidth(1024);
    SetHeight(768);

    connect(m_screencast, &rv::Screencast::frameShown, this, &WebView::frameShown);
    connect(m_input, &rv::PageInput::linkHovered, this, &BrowserView::StatusTextChange);
    connect(m_session, &rv::PageSession::loadProgress, this, &BrowserView::ProgressChange);
    // The screencast hears of the finished load before outside listeners do. The HTTP text is sent
    // last, so a status set by a directly connected handler of the two signals does not replace
    // it: 404 gives a text, 399 does not.
    connect(m_session, &rv::PageSession::loadFinished, this, [this] {
        m_screencast->loadFinished();
        emit NavigateComplete2();
        emit DocumentComplete();
        // The page shown is the server's error page, as a browser shows it; the status line says so.
        if (const int status = m_session->httpStatus(); status >= 400)
            emit StatusTextChange(rv::texts::httpError(status));
    });
    // The viewport is pushed only after both helpers know of the new page.
    connect(m_session, &rv::PageSession::pageCreated, this, [this] {
        m_screencast->pageCreated();
        m_input->pageCreated();
        m_screencast->pushViewport();
    });
    connect(m_session, &rv::PageSession::pageLost, this, [this](const QString &reason) {
        m_screencast->pageLost();
        m_input->pageLost();
        m_popup->close();
        update();
        emit StatusTextChange(reason);
    });
    connect(m_session, &rv::PageSession::dialogOpening, this, &BrowserView::PageDialogOpening);
    // The node is kept until ChooseFiles answers; 0 means that no field is waiting. It is set
    // before the signal because a handler may answer from inside it.
    connect(m_session, &rv::PageSession::fileChooserOpened, this, [this](int node, bool multiple) {
        m_fileChooserNode = node;
        emit FileChooserOpened(multiple);
    });
    connect(m_session, &rv::PageSession::downloadRequested, this,
            [this](const QString &guid, const QString &suggestedName) {
                // The question is modal: one asked meanwhile is answered first.
                m_downloadGuids.push_back(guid);
                // Emitted after the guid is stored, since the handler may call SaveDownload before
                // returning. If B arrives while A is being asked, the list is A, B; the first
                // answer takes B, the next one A.
                emit DownloadRequested(suggestedName);
            });
    connect(m_session, &rv::PageSession::downloadRefused, this,
            [this](const QString &name) { emit StatusTextChange(rv::texts::downloadRefused(name)); });
    // An empty error means the file was saved.
    connect(m_session, &rv::PageSession::downloadFinished, this,
            [this](const QString &path, const QString &error) {
                emit StatusTextChange(
                    error.isEmpty() ? rv::texts::downloadSaved(QDir::toNativeSeparators(path))
                                    : rv::texts::downloadNotSaved(QDir::toNativeSeparators(path), error));
            });
    connect(m_session, &rv::PageSession::loadStarted, this, [this] {
        m_screencast->loadStarted();
        m_popup->close();
    });
}

WebView::~WebView() = default;

// An empty URL from AddressToLoad stops here, and the session is not asked; either step can fill
// in the error.
bool WebView::Navigate(const QString &address, QString *error)
{
    const QString url = AddressToLoad(address, error);
    return !url.isEmpty() && m_session->navigate(url, error);
}

void WebView::SetClock(qint64 ms)
{
    m_session->runInPageOnEveryDocument(rv::clockScript(ms));
}

void WebView::Stop()
{
    m_session->stop();
}

bool WebView::DocumentLoaded() const
{
    return m_session->documentLoaded();
}

quint64 WebView::LoadGeneration() const
{
    return m_session->loadGeneration();
}

QString WebView::LoadError() const
{
    return m_session->loadError();
}

bool WebView::PageAnswers() const
{
    return m_session->answers();
}

int WebView::HttpStatus() const
{
    return m_session->httpStatus();
}

// Both the base class and the session keep this setting, so they must be changed together.
void WebView::SetLoadsApart(bool apart)
{
    CaptureView::SetLoadsApart(apart);
    m_session->setLoadsApart(apart);
}

std::optional<PageRequests> WebView::Requests() const
{
    return m_session->requests();
}

quint64 WebView::framesShown() const
{
    return m_screencast->framesShown();
}

quint64 WebView::screencastStarts() const
{
    return m_screencast->starts();
}

quint64 WebView::framesDropped() const
{
    return m_screencast->framesDropped();
}

const QImage &WebView::shownFrame() const
{
    return m_screencast->frame();
}

QPoint WebView::pageScroll() const
{
    return m_screencast->pageScroll();
}

void WebView::ScreenChanged()
{
    m_popup->close(); // the field has moved
    m_screencast->pushViewport();
    update();
    rv::CaptureView::ScreenChanged();
}

// ---------------------------------------------------------------- capture

void WebView::runScript(const QString &name, const QJsonObject &args, ScriptDone done)
{
    m_session->runScript(name, args, std::move(done));
}

// Asks only for a page to exist, not for its load to be finished.
bool WebView::canCapture() const
{
    return m_session->hasPage();
}

// The screencast decides when start runs, so a capture may begin after this call has returned.
void WebView::beginCapture(std::function<void()> start)
{
    m_screencast->beginCapture(std::move(start));
}

void WebView::endCapture()
{
    m_screencast->endCapture();
}

// Returns at once; done gets the picture when the browser answers. Either the JPEG bytes or the
// decoded image is filled, and on failure neither, but done is still called.
void WebView::takePicture(bool whole, const rv::CaptureOptions &options,
                          std::function<void(PagePicture)> done)
{
    QJsonObject params{
        {QStringLiteral("format"), m_encodeInBrowser ? QStringLiteral("jpeg") : QStringLiteral("png")}};
    // Quality has a meaning only for JPEG. The PNG is decoded again on arrival, so fast encoding
    // matters more than a small size.
    if (m_encodeInBrowser)
        params.insert(QStringLiteral("quality"), options.quality);
    else
        params.insert(QStringLiteral("optimizeForSpeed"), true);
    if (whole) {
        // The whole page at once, laid out for its screen, as the browser's own full-page picture
        // is taken (CSS pixels; the picture comes in device pixels).
        params.insert(QStringLiteral("clip"), QJsonObject{{QStringLiteral("x"), 0},
                                                          {QStringLiteral("y"), 0},
                                                          {QStringLiteral("width"), Width()},
                                                          {QStringLiteral("height"), Height()},
                                                          {QStringLiteral("scale"), 1}});
        // Needed only when the page is taller than the screen: 3000 against 1080 gives true, 768
        // or exactly 1080 gives false.
        params.insert(QStringLiteral("captureBeyondViewport"), Height() > screenSize().height());
    }
    // Copied now, because the setting may change before the answer comes and the data must be read
    // in the format that was requested.
    const bool inBrowser = m_encodeInBrowser;
    m_session->send(QStringLiteral("Page.captureScreenshot"), params,
                    [done = std::move(done), inBrowser](const rv::Answer &shot) {
                        PagePicture picture;
                        if (shot.ok()) {
                            // The protocol carries JSON, so the picture's bytes arrive as base64
                            // text.
                            const QByteArray data = QByteArray::fromBase64(
                                shot.result.value(QStringLiteral("data")).toString().toLatin1());
                            if (inBrowser)
                                picture.jpeg = data;
                            else
                                picture.image = QImage::fromData(data, "PNG");
                        }
                        done(std::move(picture));
                    });
}

// ---------------------------------------------------------------- what the page asks

void WebView::SetAnswerByItself(bool answer)
{
    BrowserView::SetAnswerByItself(answer);
    m_session->setAnswerByItself(answer);
}

void WebView::AnswerDialog(bool accept, const QString &text)
{
    m_session->answerDialog(accept, text);
}

void WebView::SaveDownload(const QString &path)
{
    // The newest question is answered first. The path is passed on as it is, and the guid leaves
    // the list whatever the path holds.
    if (!m_downloadGuids.isEmpty())
        m_session->saveDownload(m_downloadGuids.takeLast(), path);
}

void WebView::ChooseFiles(const QStringList &files)
{
    // Cancelled: the field keeps what it had, as in a browser.
    if (!files.isEmpty() && m_fileChooserNode)
        m_session->setFiles(m_fileChooserNode, files);
    // Cleared after a cancel too, so a second call has no effect until another chooser opens.
    m_fileChooserNode = 0;
}

// ---------------------------------------------------------------- the widget

void WebView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // White shows wherever the screencast's picture does not cover the widget.
    painter.fillRect(event->rect(), Qt::white);
    m_screencast->paint(painter);
}

void WebView::showEvent(QShowEvent *event)
{
    BrowserView::showEvent(event);
    m_screencast->viewShown();
}

void WebView::hideEvent(QHideEvent *event)
{
    BrowserView::hideEvent(event);
    m_popup->close();
    m_screencast->updateScreencast();
}

void WebView::moveEvent(QMoveEvent *event)
{
    BrowserView::moveEvent(event);
    m_screencast->viewMoved();
}

void WebView::resizeEvent(QResizeEvent *event)
{
    BrowserView::resizeEvent(event);
    // The page is laid out for the widget's size, so a resize needs a new viewport and not just a
    // repaint.
    m_screencast->pushViewport();
}

bool WebView::event(QEvent *event)
{
    // Keys with a meaning for the window (Tab, shortcuts) go to the page while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which reaches
        // keyPressEvent instead of triggering a window shortcut.
        event->accept();
        return true;
    }
    return BrowserView::event(event);
}

// With false, Qt does not move the focus and hands Tab to keyPressEvent.
bool WebView::focusNextPrevChild(bool)
{
    return false; // Tab moves within the page
}

void WebView::mousePressEvent(QMouseEvent *event)
{
    // Focus is taken first, so that in an active window focusInEvent runs before the press is
    // forwarded.
    setFocus(Qt::MouseFocusReason);
    m_input->mousePress(event);
}

// Qt sends the second press of a double click here instead of to mousePressEvent; if it were
// dropped, the page would get a release with no press before it.
void WebView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_input->mouseDoubleClick(event);
}

void WebView::mouseReleaseEvent(QMouseEvent *event)
{
    m_input->mouseRelease(event);
}

void WebView::mouseMoveEvent(QMouseEvent *event)
{
    m_input->mouseMove(event);
}

// No more moves arrive once the pointer is outside, so the forwarder has to be told separately.
void WebView::leaveEvent(QEvent *event)
{
    BrowserView::leaveEvent(event);
    m_input->mouseLeft();
}

void WebView::wheelEvent(QWheelEvent *event)
{
    m_input->wheel(event);
}

// The base class is left out: QWidget would ignore the key and let it travel on to the parent
// widget.
void WebView::keyPressEvent(QKeyEvent *event)
{
    m_input->keyPress(event);
}

void WebView::keyReleaseEvent(QKeyEvent *event)
{
    m_input->keyRelease(event);
}

void WebView::inputMethodEvent(QInputMethodEvent *event)
{
    m_input->inputMethod(event);
}

// Input methods work only while ImEnabled is true, and they place their candidate window by the
// cursor rectangle.
QVariant WebView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return m_input->cursorRectangle();
    default:
        return BrowserView::inputMethodQuery(query);
    }
}

void WebView::focusInEvent(QFocusEvent *event)
{
    BrowserView::focusInEvent(event);
    m_input->focusIn();
}

// The reason goes along, so that focus lost to a popup can be told from focus lost to a click
// elsewhere.
void WebView::focusOutEvent(QFocusEvent *event)
{
    BrowserView::focusOutEvent(event);
    m_input->focusOut(event->reason());
}
