/*
 * Collects the page addresses of a site run from a URL list and a sitemap, which may be an index
 * of further sitemaps. readSiteAddresses gathers both into one list; readSitemap walks an index
 * recursively, sharing that list and a set of visited sources between its calls. The first source
 * that fails ends the whole collection, with the reason in *error.
 */
#include "cli/sitesource.h"

#include "cli/tooltexts.h"
#include "core/captureargs.h"
#include "core/sitelist.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <memory>

namespace rv {

namespace {

// Sitemap indexes may name further indexes; this many levels are followed, no more.
constexpr int kMaxSitemapDepth = 3;

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Blocks the caller in a nested event loop until the reply finishes or the time runs out.
bool fetch(const QUrl &url, int timeoutS, QByteArray *data, QString *error)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // This limit counts time without any bytes, so a reply that trickles in could outlast it; the
    // timer below caps the whole wait. With timeoutS = 30 they are 30000 and 31000 ms.
    request.setTransferTimeout(timeoutS * 1000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer::singleShot(timeoutS * 1000 + 1000, &loop, &QEventLoop::quit);
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A reply still running when the timer fires has no error set, hence the separate check for
    // being finished.
    if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
        *error =
            texts::cannotReadSource(url.toString(QUrl::RemoveUserInfo),
                                    reply->isFinished() ? reply->errorString() : texts::timedOut(timeoutS));
        return false;
    }
    *data = reply->readAll();
    return true;
}

bool readFile(const QString &path, QByteArray *data, QString *error)
{
    QFile file;
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *error = texts::cannotReadSource(path, file.errorString());
        return false;
    }
    *data = file.readAll();
    // readAll() returns what it got even when reading broke off; only error() tells that from the
    // end of the file.
    if (file.error() != QFileDevice::NoError) {
        *error = texts::cannotReadSource(path, file.errorString());
        return false;
    }
    return true;
}

// One sitemap (a path, or an address on the web) and the sitemaps it names, depth first.
bool readSitemap(const QString &source, bool fromWeb, int timeoutS, int depth, QSet<QString> *seen,
                 QStringList *addresses, QString *error)
{
    const QUrl url(source);
    const bool web = isWebAddress(url);
    // What a sitemap on the web names stays on the web: it may not have us read files here.
    if (fromWeb && !web) {
        *error = texts::sitemapNamesNonWeb(source);
        return false;
    }
    if (seen->contains(source))
        return true;
    // Entered before reading, so an index that names itself, directly or through others, is
    // skipped with success the second time.
    seen->insert(source);
    QByteArray data;
    if (web ? !fetch(url, timeoutS, &data, error)
            : !readFile(url.isLocalFile() ? url.toLocalFile() : source, &data, error))
        return false;
    Sitemap sitemap;
    QString why;
    if (!parseSitemap(data, &sitemap, &why)) {
        *error = texts::badSitemap(source, why);
        return false;
    }
    if (!sitemap.index) {
        for (const QString &location : std::as_const(sitemap.locations)) {
            if (web && !isWebAddress(QUrl(location))) {
                *error = texts::sitemapNamesNonWeb(location);
                return false;
            }
            addresses->append(location);
        }
        return true;
    }
    // The given source is depth 1, so indexes at 1 and 2 are followed and one at 3 is refused; a
    // plain sitemap at 3 has already returned above.
    if (depth >= kMaxSitemapDepth) {
        *error = texts::sitemapTooDeep(source, kMaxSitemapDepth);
        return false;
    }
    for (const QString &location : std::as_const(sitemap.locations)) {
        // Passing web on carries the restriction down, while a local index may name both files and
        // web addresses.
        if (!readSitemap(location, web, timeoutS, depth + 1, seen, addresses, error))
            return false;
    }
    return true;
}

} // namespace

bool readSiteAddresses(const CaptureArgs &args, QStringList *addresses, QString *error)
{
    // Filled apart from the caller's list, which stays untouched on failure.
    QStringList found;
    if (!args.urlsFile.isEmpty()) {
        QByteArray data;
        if (!readFile(args.urlsFile, &data, error))
            return false;
        found = parseUrlList(data);
    }
    if (!args.sitemap.isEmpty()) {
        QSet<QString> seen;
        if (!readSitemap(args.sitemap, false, args.timeoutS, 1, &seen, &found, error))
            return false;
    }
    if (found.isEmpty()) {
        *error = texts::noAddresses();
        return false;
    }
    *addresses = found;
    return true;
}

} // namespace rv
