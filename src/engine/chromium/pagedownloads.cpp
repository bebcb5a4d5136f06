/*
 * Follows the downloads of one page from the browser's offer to the file in its chosen place. An
 * offer is matched to the page by its frame id, then refused or put to the user. Two things must
 * then happen, in either order: save() names a path and the browser reports completion. Each of
 * them calls finish(), which acts only once both are there, so the file is moved once.
 */
#include "engine/chromium/pagedownloads.h"

#include "engine/chromium/chromiumprocess.h"
#include "engine/chromium/pagesession.h"
#include "engine/enginetexts.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace rv {

namespace {

// A missing key or a value that is not a string reads as an empty string.
QString str(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

} // namespace

PageDownloads::PageDownloads(ChromiumProcess *browser, PageSession *page) : QObject(page), m_browser(browser)
{
    // Downloads of a frame of the page are the page's: its frames are followed as they come.
    page->on(QStringLiteral("Page.frameNavigated"), [this](const QJsonObject &params) {
        const QJsonObject frame = params.value(QStringLiteral("frame")).toObject();
        // A frame without a parent is the page's main frame. Its navigation replaces the document,
        // so the child frames known so far are dropped and new ones are added as they attach.
        if (frame.contains(QStringLiteral("parentId")))
            m_frames.insert(str(frame, "id"));
        else
            m_frames = {m_targetId};
    });
    page->on(QStringLiteral("Page.frameAttached"),
             [this](const QJsonObject &params) { m_frames.insert(str(params, "frameId")); });
    connect(browser, &ChromiumProcess::downloadOffered, this, &PageDownloads::onOffered);
    connect(browser, &ChromiumProcess::targetEvent, this,
            [this](const QString &method, const QJsonObject &params) {
                if (method == QLatin1String("Browser.downloadProgress"))
                    onProgress(params);
            });
}

void PageDownloads::pageAttached(const QString &targetId)
{
    m_targetId = targetId;
    m_frames = {targetId};
}

void PageDownloads::pageGone()
{
    m_targetId.clear();
    m_frames.clear();
}

void PageDownloads::onOffered(const QString &frameId, const QString &guid, const QString &suggestedName,
                              const QString &url)
{
    // The browser's signal carries the offers of other pages too, so the frame check must come
    // before the claim.
    if (!m_frames.contains(frameId) || !m_browser)
        return;
    m_browser->claimDownload();
    // Nothing reaches the user's disk that nobody asked for: during a run, and without a person
    // to ask, it is refused.
    if (m_answerByItself) {
        m_browser->cancelDownload(guid);
        emit refused(suggestedName);
        return;
    }
    // Recorded before the signal, because a slot may call save() at once and save() ignores an
    // unknown guid.
    m_downloads.insert(guid, Download());
    emit requested(guid, suggestedName, url);
}

void PageDownloads::onProgress(const QJsonObject &params)
{
    if (m_targetId.isEmpty())
        return;
    const QString guid = str(params, "guid");
    auto it = m_downloads.find(guid);
    // Progress also comes for downloads of other pages, and for those refused or given up here,
    // which have no entry.
    if (it == m_downloads.end())
        return;
    const QString state = str(params, "state");
    if (state == QLatin1String("completed")) {
        it->complete = true;
        finish(guid);
    } else if (state == QLatin1String("canceled")) {
        // Before a path is chosen nobody waits for a result, so the entry goes without a signal.
        if (it->chosen)
            emit finished(it->path, texts::downloadCancelled());
        m_downloads.erase(it);
    }
}

void PageDownloads::save(const QString &guid, const QString &path)
{
    auto it = m_downloads.find(guid);
    if (it == m_downloads.end())
        return;
    if (path.isEmpty()) {
        // Erased first, so the browser's later "canceled" report finds no entry and nothing is
        // announced.
        m_downloads.erase(it);
        if (m_browser)
            m_browser->cancelDownload(guid);
        return;
    }
    it->path = path;
    it->chosen = true;
    // Moves the file now if the download completed while the user was still choosing. Otherwise
    // onProgress() does it later.
    finish(guid);
}

void PageDownloads::dropAll(const QString &reason)
{
    for (auto it = m_downloads.begin(); it != m_downloads.end();) {
        if (it->chosen)
            emit finished(it->path, reason);
        it = m_downloads.erase(it);
    }
}

void PageDownloads::finish(const QString &guid)
{
    const auto it = m_downloads.constFind(guid);
    if (it == m_downloads.constEnd() || !it->chosen || !it->complete || !m_browser)
        return;
    // Copied because erasing destroys the entry, and erased before the signal so that a slot
    // calling back in cannot finish it twice.
    const Download download = *it;
    m_downloads.erase(it);
    emit finished(download.path, moveFile(m_browser->downloadedFile(guid), download.path));
}

// An empty result means success, and finish() passes it on as the error of finished().
QString PageDownloads::moveFile(const QString &fromPath, const QString &toPath)
{
    const QByteArray from = QFile::encodeName(fromPath);
    const QByteArray to = QFile::encodeName(toPath);
    QString error;
    if (::rename(from.constData(), to.constData()) != 0) {
        // EXDEV means the two paths are on different file systems, which rename() cannot cross.
        // Other errors are final.
        if (errno != EXDEV) {
            error = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            // The partial file lies in the target's own folder, so the second rename stays on one
            // file system and nobody sees a half-written file under the final name.
            const QByteArray partial = to + ".part";
            if (!QFile::copy(QFile::decodeName(from), QFile::decodeName(partial)) ||
                ::rename(partial.constData(), to.constData()) != 0) {
                error = QString::fromLocal8Bit(std::strerror(errno));
                ::unlink(partial.constData());
            }
            ::unlink(from.constData());
        }
    }
    return error;
}

} // namespace rv
