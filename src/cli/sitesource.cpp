#include "cli/sitesource.h"

#include "cli/tooltexts.h"
#include "core/captureargs.h"
#include "core/sitelist.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <algorithm>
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

// The answer of a web address, read as it comes; at most limit + 1 bytes are kept (the rest is not
// asked for), so that a caller can tell an answer that is too large.
bool fetch(const QUrl &url, int timeoutS, qint64 limit, QByteArray *data, QString *error)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutS * 1000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QByteArray body;
    bool cut = false;
    auto take = [&] {
        body += reply->read(limit + 1 - body.size());
        if (body.size() > limit && !cut) {
            cut = true;
            reply->abort();
        }
    };
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer::singleShot(timeoutS * 1000 + 1000, &loop, &QEventLoop::quit);
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!cut)
        take();
    if (!cut && (!reply->isFinished() || reply->error() != QNetworkReply::NoError)) {
        *error =
            texts::cannotReadSource(url.toString(QUrl::RemoveUserInfo),
                                    reply->isFinished() ? reply->errorString() : texts::timedOut(timeoutS));
        return false;
    }
    *data = body;
    return true;
}

// limit: at most this many bytes and one more are read (-1: all).
bool readFile(const QString &path, QByteArray *data, QString *error, qint64 limit = -1)
{
    QFile file;
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *error = texts::cannotReadSource(path, file.errorString());
        return false;
    }
    *data = limit < 0 ? file.readAll() : file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = texts::cannotReadSource(path, file.errorString());
        return false;
    }
    return true;
}

// Where a sitemap is, as loops are told: the absolute path of a file, the address on the web.
QString sitemapKey(const QString &source)
{
    const QUrl url(source);
    if (isWebAddress(url))
        return url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
    return QFileInfo(url.isLocalFile() ? url.toLocalFile() : source).absoluteFilePath();
}

// One sitemap (a path, or an address on the web) and the sitemaps it names, depth first. chain: the
// indexes that led here, the first one given.
bool readSitemap(const QString &source, bool fromWeb, int timeoutS, QStringList chain, QSet<QString> *seen,
                 QStringList *addresses, QString *error)
{
    const QUrl url(source);
    const bool web = isWebAddress(url);
    const QString shown = shownAddress(source);
    // What a sitemap on the web names stays on the web: it may not have us read files here.
    if (fromWeb && !web) {
        *error = texts::sitemapNamesNonWeb(shown);
        return false;
    }
    const QString key = sitemapKey(source);
    if (seen->contains(key))
        return true; // named by two indexes: read once
    seen->insert(key);
    chain << source;
    QByteArray data;
    if (web ? !fetch(url, timeoutS, kMaxSitemapBytes, &data, error)
            : !readFile(url.isLocalFile() ? url.toLocalFile() : source, &data, error, kMaxSitemapBytes))
        return false;
    QByteArray xml;
    Sitemap sitemap;
    QString why;
    if (!sitemapXml(data, &xml, &why) || !parseSitemap(xml, &sitemap, &why)) {
        *error = texts::badSitemap(shown, why);
        return false;
    }
    data.clear();
    xml.clear();
    if (!sitemap.index) {
        for (const QString &location : std::as_const(sitemap.locations)) {
            if (web && !isWebAddress(QUrl(location))) {
                *error = texts::sitemapNamesNonWeb(shownAddress(location));
                return false;
            }
            addresses->append(location);
        }
        return true;
    }
    // An index that names itself, or one that led to it: its addresses would never come.
    for (const QString &location : std::as_const(sitemap.locations)) {
        const QString named = sitemapKey(location);
        const auto loop = std::find_if(chain.cbegin(), chain.cend(),
                                       [&named](const QString &s) { return sitemapKey(s) == named; });
        if (loop == chain.cend())
            continue;
        QStringList shownLoop;
        for (auto it = loop; it != chain.cend(); ++it)
            shownLoop << shownAddress(*it);
        shownLoop << shownAddress(location);
        *error = texts::sitemapLoop(shownLoop);
        return false;
    }
    if (chain.size() >= kMaxSitemapDepth) {
        *error = texts::sitemapTooDeep(shown, kMaxSitemapDepth);
        return false;
    }
    for (const QString &location : std::as_const(sitemap.locations)) {
        if (!readSitemap(location, web, timeoutS, chain, seen, addresses, error))
            return false;
    }
    return true;
}

} // namespace

bool readSiteAddresses(const CaptureArgs &args, QStringList *addresses, QString *error)
{
    QStringList found;
    if (!args.urlsFile.isEmpty()) {
        QByteArray data;
        if (!readFile(args.urlsFile, &data, error))
            return false;
        found = parseUrlList(data);
    }
    if (!args.sitemap.isEmpty()) {
        QSet<QString> seen;
        if (!readSitemap(args.sitemap, false, args.timeoutS, {}, &seen, &found, error))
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
