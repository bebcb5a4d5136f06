#include "core/sitelist.h"

#include "core/coretexts.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

#include <zlib.h>

namespace rv {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Stricter than toInt, which also takes a sign and surrounding spaces: "+1/2" must not pass as a
// shard.
bool isAsciiDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool isNameChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'-' || c == u'_';
}

// Only ASCII letters, digits, '.', '-' and '_', one '_' for each run of anything else. A leading
// '.' would hide the folder or make it "." or ".."; a leading '-' reads as an option to the tools
// that meet the folder in scripts.
QString readableName(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (isNameChar(c))
            out.append(c);
        else if (!out.endsWith(u'_'))
            out.append(u'_');
    }
    // Leading '_', '.' and '-' go in any mixture, but at the end only '_' does:
    // "example.com/docs/" becomes "example.com_docs_" and then "example.com_docs".
    qsizetype start = 0;
    while (start < out.size() && (out[start] == u'_' || out[start] == u'.' || out[start] == u'-'))
        ++start;
    qsizetype end = out.size();
    while (end > start && out[end - 1] == u'_')
        --end;
    out = out.mid(start, end - start);
    return out.isEmpty() ? QStringLiteral("page") : out;
}

QString pageBase(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid())
        return readableName(address);
    // The ASCII form of an international host: distinct where its letters would all become '_'.
    QString text = url.host(QUrl::EncodeUnicode).toLower();
    if (url.port() != -1)
        text += u'_' + QString::number(url.port());
    text += url.path();
    return readableName(text);
}

// How much the name of an address must say to stand apart.
enum class Suffix {
    // pageNames moves an address on by adding 1 to its value, so the order must run from the least
    // telling to the most, with Position last.
    None,
    Hash10,
    Hash20,
    Hash40,
    Position, // the last resort: distinct even if two addresses' hashes were the same
};

// The suffix is kept whole and the base gives way: with a hash of 10 characters, a base of up to
// 69 fits in the 80 allowed, and a longer one is cut to 69. Underscores left at the cut are
// dropped, but at least one character of the base stays.
QString nameWith(const QString &base, const QString &suffix)
{
    if (base.size() + 1 + suffix.size() <= kMaxPageName)
        return base + u'-' + suffix;
    QString cut = base.left(kMaxPageName - 1 - suffix.size());
    while (cut.size() > 1 && cut.endsWith(u'_'))
        cut.chop(1);
    return cut + u'-' + suffix;
}

} // namespace

QStringList parseUrlList(const QByteArray &content)
{
    QByteArrayView bytes(content);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));

    QStringList addresses;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView address = line.trimmed();
        if (address.isEmpty() || address.startsWith(u'#'))
            continue;
        addresses.append(address.toString());
    }
    return addresses;
}

bool sitemapXml(const QByteArray &data, QByteArray *xml, QString *error)
{
    const QString tooLarge = texts::sitemapTooLarge(kMaxSitemapBytes);
    if (data.size() > kMaxSitemapBytes) {
        setError(error, tooLarge);
        return false;
    }
    auto isGzip = [](QByteArrayView bytes) { return bytes.startsWith("\x1f\x8b"); };
    if (!isGzip(data)) {
        *xml = data;
        return true;
    }
    z_stream stream{};
    // 16: a gzip wrapper, not zlib's own.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        setError(error, texts::zlibNotReady());
        return false;
    }
    QByteArray out;
    // A chunk at a time, so that the bound is checked before the memory is taken.
    constexpr qsizetype kChunk = 256 * 1024;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QString failure;
    for (;;) {
        const qsizetype before = out.size();
        out.resize(before + kChunk);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        stream.avail_out = uInt(kChunk);
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.resize(before + kChunk - qsizetype(stream.avail_out));
        if (out.size() > kMaxSitemapBytes) {
            failure = tooLarge;
            break;
        }
        if (status == Z_STREAM_END) {
            // Further members (gzip files may be joined) follow; anything else after the data is
            // damage.
            const QByteArrayView left(reinterpret_cast<const char *>(stream.next_in),
                                      qsizetype(stream.avail_in));
            if (left.isEmpty())
                break;
            if (!isGzip(left) || inflateReset(&stream) != Z_OK) {
                failure = texts::gzipTrailing();
                break;
            }
            continue;
        }
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            failure = texts::gzipCut();
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            failure = texts::gzipBroken(QString::fromLatin1(stream.msg ? stream.msg : "zlib"));
            break;
        }
    }
    inflateEnd(&stream);
    if (!failure.isEmpty()) {
        setError(error, failure);
        return false;
    }
    *xml = out;
    return true;
}

bool parseSitemap(const QByteArray &xml, Sitemap *sitemap, QString *error)
{
    QXmlStreamReader reader(xml);
    Sitemap result;
    if (reader.readNextStartElement()) {
        QString entry;
        if (reader.name() == u"urlset") {
            entry = QStringLiteral("url");
        } else if (reader.name() == u"sitemapindex") {
            entry = QStringLiteral("sitemap");
            result.index = true;
        } else {
            setError(error, texts::notASitemap(reader.qualifiedName().toString()));
            return false;
        }
        // Only a <loc> right inside an entry counts: <image:loc> and the like describe something else.
        while (reader.readNextStartElement()) {
            if (reader.name() != entry) {
                reader.skipCurrentElement();
                continue;
            }
            while (reader.readNextStartElement()) {
                if (reader.name() != u"loc") {
                    reader.skipCurrentElement();
                    continue;
                }
                const QString location =
                    reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                if (!location.isEmpty())
                    result.locations.append(location);
            }
        }
    }
    // The rest too: a cut or broken file must not pass for a short one.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        setError(error, texts::xmlError(reader.lineNumber(), reader.columnNumber(), reader.errorString()));
        return false;
    }
    if (sitemap)
        *sitemap = result;
    return true;
}

QString shownAddress(const QString &address)
{
    // Cut out of the text as typed, so that the rest stays exactly as given (a baseline pairs by
    // it), and found as browsers find it: the last '@' before the authority's end.
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    const auto schemeChar = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'+' || c == u'-' || c == u'.';
    };
    if (scheme <= 0 || !address[0].isLetter() ||
        !std::all_of(address.cbegin(), address.cbegin() + scheme, schemeChar))
        return address;
    const qsizetype start = scheme + 3;
    qsizetype end = start;
    while (end < address.size() && address[end] != u'/' && address[end] != u'?' && address[end] != u'#' &&
           address[end] != u'\\')
        ++end;
    const qsizetype at = end > start ? address.lastIndexOf(u'@', end - 1) : -1;
    if (at < start)
        return address;
    return address.left(start) + address.mid(at + 1);
}

QStringList uniqueAddresses(const QStringList &addresses)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &address : addresses) {
        if (!seen.contains(address)) {
            seen.insert(address);
            unique.append(address);
        }
    }
    return unique;
}

QString Shard::text() const
{
    return QStringLiteral("%1/%2").arg(index).arg(count);
}

std::optional<Shard> parseShard(const QString &text)
{
    const QList<QStringView> parts = QStringView(text).split(u'/');
    if (parts.size() != 2 || !isAsciiDigits(parts[0]) || !isAsciiDigits(parts[1]))
        return std::nullopt;
    bool indexOk = false;
    bool countOk = false;
    const int index = parts[0].toInt(&indexOk, 10);
    const int count = parts[1].toInt(&countOk, 10);
    // A number too large for int has already failed in toInt. A count of 0 needs no test of its
    // own, since an index of at least 1 is above it.
    if (!indexOk || !countOk || index < 1 || index > count || count > 10000)
        return std::nullopt;
    return Shard{index, count};
}

QList<int> shardPositions(int total, const Shard &shard)
{
    QList<int> positions;
    if (shard.count < 1 || shard.index < 1 || shard.index > shard.count)
        return positions;
    // Shard 2/3 of 10 addresses takes positions 1, 4 and 7. With more shards than addresses, the
    // later ones get an empty list.
    for (int p = shard.index - 1; p < total; p += shard.count)
        positions.append(p);
    return positions;
}

QStringList pageNames(const QStringList &addresses)
{
    const qsizetype n = addresses.size();
    QStringList bases;
    bases.reserve(n);
    QHash<QString, int> baseUses;
    for (const QString &address : addresses) {
        bases.append(pageBase(address));
        ++baseUses[bases.last()];
    }

    // Every address of a shared base starts with a hash, not just the second one, so none of them
    // holds the plain name by coming first. A base over the limit starts with one too, because it
    // has to be cut.
    QList<Suffix> suffixes(n, Suffix::None);
    QStringList hashes(n);
    for (qsizetype i = 0; i < n; ++i) {
        if (baseUses.value(bases[i]) > 1 || bases[i].size() > kMaxPageName)
            suffixes[i] = Suffix::Hash10;
    }

    // A name made with a hash can still meet another address's plain name (or, in theory, its
    // hash): those involved say more until no two names meet. Names ending in "-position" are
    // distinct among themselves, so this ends.
    QStringList names(n);
    // Each round builds all names anew and moves on those that meet. If "example.com_p-" plus ten
    // hash digits is also the plain base of another address, the first goes to 20 digits and the
    // other gets its own 10. An address listed twice has equal hashes at each length and ends with
    // its positions.
    for (;;) {
        QHash<QString, QList<qsizetype>> users;
        for (qsizetype i = 0; i < n; ++i) {
            const QString &base = bases[i];
            switch (suffixes[i]) {
            case Suffix::None:
                names[i] = base;
                break;
            case Suffix::Position:
                names[i] = nameWith(base, QString::number(i));
                break;
            default: {
                // The hash covers the whole address, including the parts the base leaves out. It
                // is computed once, and later rounds take a longer piece of it.
                if (hashes[i].isEmpty())
                    hashes[i] = QString::fromLatin1(
                        QCryptographicHash::hash(addresses[i].toUtf8(), QCryptographicHash::Sha1).toHex());
                const int length = suffixes[i] == Suffix::Hash10   ? 10
                                   : suffixes[i] == Suffix::Hash20 ? 20
                                                                   : 40;
                names[i] = nameWith(base, hashes[i].left(length));
                break;
            }
            }
            users[names[i]].append(i);
        }
        bool clash = false;
        for (const QList<qsizetype> &same : std::as_const(users)) {
            if (same.size() < 2)
                continue;
            clash = true;
            for (const qsizetype i : same) {
                // A name that already carries its position stays as it is; the others in the group
                // move away from it.
                if (suffixes[i] != Suffix::Position)
                    suffixes[i] = Suffix(int(suffixes[i]) + 1);
            }
        }
        if (!clash)
            return names;
    }
}

} // namespace rv
