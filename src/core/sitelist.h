#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The addresses of a site run: read from a list or a sitemap, made unique, shared out between
// CI jobs, and each given the folder name its files go in.
namespace rv {

// One address a line (UTF-8; CR LF as LF); lines blank after trimming or starting with '#' are
// skipped; each address trimmed.
QStringList parseUrlList(const QByteArray &content);

// The sitemap protocol's bound on one sitemap, unpacked: 50 MB.
inline constexpr qint64 kMaxSitemapBytes = 52'428'800;

// The XML of a sitemap as read (a file or an answer from the web): unpacked when it is gzip (told
// by its first bytes, whatever its name or type says, so that one the server already unpacked
// reads too). False with the reason when it, or what it unpacks to, holds more than
// kMaxSitemapBytes (inflating stops at the bound) or the gzip data is damaged or cut short.
bool sitemapXml(const QByteArray &data, QByteArray *xml, QString *error);

// A sitemap (<urlset>) or a sitemap index (<sitemapindex>): its <loc> entries in order, trimmed.
struct Sitemap
{
    QStringList locations;
    bool index = false; // the locations are further sitemaps
};
// False with the reason (line and column where the XML breaks, or "not a sitemap") when it does
// not parse.
bool parseSitemap(const QByteArray &xml, Sitemap *sitemap, QString *error);

// The address as the manifest, the report and every message give it: without the user name and
// password it may carry (http://user:secret@host/ gives http://host/), the rest as given. Only the
// load itself uses them.
QString shownAddress(const QString &address);

// The first of each address kept, in order.
QStringList uniqueAddresses(const QStringList &addresses);

// --shard I/N: the addresses whose position (from 0) modulo count is index - 1.
struct Shard
{
    int index = 1; // 1..count
    int count = 1;
    QString text() const; // "I/N"
};
// "I/N" with 1 <= I <= N <= 10000; nullopt otherwise.
std::optional<Shard> parseShard(const QString &text);
// The positions in a list of total addresses that the shard takes, ascending.
QList<int> shardPositions(int total, const Shard &shard);

// The folder name of every address of a run's whole list (same order): host, port and path, with
// every character but ASCII letters, digits, '.', '-' and '_' made '_'; never empty, never starting
// with '.', at most kMaxPageName characters (cut with '-' and a short hash of the whole address);
// addresses whose readable names meet get the hash too, so no two share a name. Depends only on
// the list, so every shard of one list names an address alike.
inline constexpr int kMaxPageName = 80;
QStringList pageNames(const QStringList &addresses);

} // namespace rv
