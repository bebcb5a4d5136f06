#pragma once
#include <QSize>
#include <QString>

// Every text of the browser layer that a person can read (the window's status line and boxes, the
// capture tool's messages), in one place.
namespace rv::texts {

// Finding and starting the browser.
QString browserNotFound(const QString &wanted);
QString noBrowserInstalled();
QString browserCannotPrepare(const QString &cause);
QString folderNotMade(const QString &path);
QString browserCannotStart(const QString &program, const QString &cause);
QString browserSetUpFailed(const QString &command, const QString &cause);
QString browserSilent(const QString &cause);
QString browserEnded();
QString browserEndedWillRestart();
QString remoteBrowserUnreachable(const QString &address, const QString &cause);
QString noAnswerFor(int seconds);
QString remoteBrowserSilent(const QString &address, int seconds);
QString remoteNotDevTools(const QString &address);
QString remoteBrowserLost(const QString &address);
QString remoteAnswerTooLarge(const QString &address, qint64 limit);
QString remoteMessageTooLarge(const QString &address, qint64 limit);
QString remoteNotProtocol(const QString &address, const QString &what);
// What a remote browser's answer is when it is not the protocol's (for remoteNotProtocol).
QString versionStatus(int status);
QString versionNotJson();
QString versionWithoutEndpoint();
QString messageNotJson();
QString messageWithoutIdOrMethod();
QString messageBinary();
QString answerWithout(const QString &command, const QString &field);
QString browserNotRunning();
// Firefox.
QString noFirefoxInstalled();
QString firefoxNotListening(const QString &output);
QString firefoxTakenOver(const QString &cause);
QString firefoxSessionFailed(const QString &cause);
QString engineNotBuilt(const QString &engine);
// WebKit.
QString noWebKitInstalled();
QString webKitHelperBroken(const QString &program, const QString &output);
QString noXvfbInstalled();
QString xvfbFailed(const QString &output);
QString xvfbEnded(const QString &output);
QString webKitHelperEnded(const QString &output);
QString pageNotLoadedIn(const QString &engine, const QString &cause);
QString noPageToLoad();

// The page.
QString badAddress(const QString &address);
QString addressIsNoPage(const QString &address);
QString pageSetUpFailed(const QString &command, const QString &cause);
QString pageNotLoaded();
QString loadInterrupted();
QString pageClosed();
QString rendererCrashed();      // a sentence for the status line
QString rendererCrashedCause(); // the same as the cause of a failed load
// A document the server answered with an error code (404, 500): the window's status line says it,
// the capture tool's load fails with the cause.
QString httpError(int status);
QString httpErrorCause(int status);
QString rendererOutOfMemory(); // a sentence for the status line
QString rendererOutOfMemoryCause();
QString commandFailed(const QString &command, const QString &cause);

// Downloads.
QString downloadCancelled();
QString downloadRefused(const QString &name);
QString downloadSaved(const QString &path);
QString downloadNotSaved(const QString &path, const QString &cause);

// Snapshots.
QString pageSilent(const QString &cause);
QString viewClosed();
QString noView();
QString browserWaitExpired();
QString wrongPictureSize(QSize got, QSize wanted);
QString noPicture();
QString pageNotHeldStill();
QString tooManyMasked(int count, int most);
QString badSelector(const QString &selector, const QString &why);
QString pageNavigated(const QString &loadError);
QString scaleUnavailable(double scale, double least, double most);
QString wholeScaleOnly(const QString &engine, double scale);
QString wholeScaleOnlyReason(const QString &engine);
QString pictureTooLargeFor(const QString &engine, QSize device, int most);
QString pictureTooLargeForReason(const QString &engine, int most);
QString sizeUnavailable(qint64 width, qint64 height, qint64 maxWidth, qint64 maxHeight);
QString areaUnavailable(qint64 width, qint64 height, qint64 maxArea);
QString sizeNotTaken(qint64 width, qint64 height);
QString heightNotRead();
QString pageHeightProblem(const QString &problem);
QString badFileName();
// The same causes without the sizes and files they name, shared by all the sizes of one cause.
QString sizeUnsupported(qint64 maxWidth, qint64 maxHeight, qint64 maxArea);
QString pageTooTall(qint64 maxHeight, qint64 maxArea);
QString fileNotWritten(const QString &cause);

// Readiness of a page (--wait-for).
QString badSelector(const QString &selector);
QString elementNotShown(const QString &selector);

} // namespace rv::texts
