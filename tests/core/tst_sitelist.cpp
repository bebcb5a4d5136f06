// The addresses of a site run: lists and sitemaps read, shards shared out, folder names given.
#include "core/sitelist.h"
#include "gzipdata.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace rv;

namespace {

// Byte literals keep their embedded NULs.
template <qsizetype N> QByteArray bytes(const char (&text)[N])
{
    // N counts the literal's closing NUL, hence N - 1. Without the length, QByteArray would stop
    // at the first NUL inside the text.
    return QByteArray(text, N - 1);
}

// Ten hexadecimal digits are 40 bits of the hash. With the '-' that joins them to a base, they
// take 11 characters of a folder name.
QString sha1Prefix(const QString &address)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex().left(10));
}

// What a folder name must never be, whatever the address: empty, hidden, "." or "..", a path, too
// long, or made of anything but the portable characters.
QString nameFault(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("empty");
    // This one check covers hidden names as well as "." and "..".
    if (name.startsWith(u'.'))
        return QStringLiteral("starts with a dot");
    if (name.size() > kMaxPageName)
        return QStringLiteral("longer than %1").arg(kMaxPageName);
    for (const QChar c : name) {
        // The ranges are spelled out because QChar::isLetter() and isDigit() also accept letters
        // and digits outside ASCII. A '/' or a backslash fails here too, which is what keeps a
        // name from being a path.
        const bool portable = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                              (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
        if (!portable)
            return QStringLiteral("has '%1'").arg(c);
    }
    return QString();
}

// Empty when every name is acceptable and no two are the same; else the first fault found.
QString namesFault(const QStringList &addresses, const QStringList &names)
{
    // The sizes are compared first because the loop uses one index for both lists.
    if (names.size() != addresses.size())
        return QStringLiteral("%1 names for %2 addresses").arg(names.size()).arg(addresses.size());
    // Maps a name to the position of the address that got it, so that a clash can be reported with
    // both addresses.
    QHash<QString, qsizetype> seen;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString fault = nameFault(names[i]);
        if (!fault.isEmpty())
            return QStringLiteral("\"%1\" for \"%2\": %3").arg(names[i], addresses[i], fault);
        // The comparison minds case: "example.com_About" and "example.com_about" count as two
        // names.
        if (seen.contains(names[i]))
            return QStringLiteral("\"%1\" for both \"%2\" and \"%3\"")
                .arg(names[i], addresses[seen.value(names[i])], addresses[i]);
        seen.insert(names[i], i);
    }
    return QString();
}

} // namespace

class TestSiteList : public QObject
{
    Q_OBJECT

private slots:
    void urlList_data();
    void urlList();
    void sitemap_data();
    void sitemap();
    void sitemapRefused_data();
    void sitemapRefused();
    void sitemapUnpacked_data();
    void sitemapUnpacked();
    void sitemapNotUnpacked_data();
    void sitemapNotUnpacked();
    void shownAddress_data();
    void shownAddress();
    void unique();
    void shard_data();
    void shard();
    void shardsCoverTheList();
    void pageNames_data();
    void pageNames();
    void longNames();
    void namesMeetingAHashedName();
    void namesOfManyLikeAddresses();
};

void TestSiteList::urlList_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("addresses");

    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("one, no final break") << bytes("https://a.org/") << QStringList{"https://a.org/"};
    QTest::newRow("LF") << bytes("https://a.org/\nhttps://b.org/\n")
                        << QStringList{"https://a.org/", "https://b.org/"};
    QTest::newRow("CR LF") << bytes("https://a.org/\r\nhttps://b.org/\r\n")
                           << QStringList{"https://a.org/", "https://b.org/"};
    // A line counts as a comment when '#' is its first character after the blanks, and the last
    // line needs no break to be skipped.
    QTest::newRow("comments and blanks")
        << bytes("# pages\n\nhttps://a.org/\n   \n\t\n  # indented comment\nhttps://b.org/\n#last")
        << QStringList{"https://a.org/", "https://b.org/"};
    QTest::newRow("each trimmed") << bytes("  https://a.org/x \t\r\n\thttps://b.org/\r\n")
                                  << QStringList{"https://a.org/x", "https://b.org/"};
    // Only a '#' that opens the line makes a comment; cutting at any '#' would lose the fragment.
    QTest::newRow("'#' inside an address is kept")
        << bytes("https://a.org/#top\n") << QStringList{"https://a.org/#top"};
    // A hexadecimal escape runs on as long as hexadecimal digits follow. These bytes can stand
    // right before "https" because 'h' is not one; before an 'a' or a digit the literal would have
    // to be split.
    QTest::newRow("byte order mark at the start")
        << bytes("\xef\xbb\xbfhttps://a.org/\r\n") << QStringList{"https://a.org/"};
    // The mark has to go before the test for '#'. Otherwise the line would begin with the mark and
    // be taken for an address.
    QTest::newRow("byte order mark before a comment")
        << bytes("\xef\xbb\xbf# list\nhttps://a.org/\n") << QStringList{"https://a.org/"};
    // Dropping repeats is left to uniqueAddresses(), so the parser reports the lines as they
    // stand.
    QTest::newRow("duplicates kept") << bytes("https://a.org/\nhttps://a.org/\n")
                                     << QStringList{"https://a.org/", "https://a.org/"};
    QTest::newRow("UTF-8") << QStringLiteral("https://пример.рф/страница\n").toUtf8()
                           << QStringList{QStringLiteral("https://пример.рф/страница")};
}

void TestSiteList::urlList()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, addresses);
    QCOMPARE(parseUrlList(content), addresses);
}

void TestSiteList::sitemap_data()
{
    QTest::addColumn<QByteArray>("xml");
    // True when the root is a sitemapindex, whose locations are further sitemaps; false for a
    // urlset, whose locations are pages.
    QTest::addColumn<bool>("index");
    QTest::addColumn<QStringList>("locations");

    // The second address has line breaks and indentation around it, which must be trimmed, and the
    // third has "&amp;", which must come out as a plain '&'.
    QTest::newRow("urlset") << bytes(R"(<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
  <url><loc>https://a.org/</loc><lastmod>2024-01-01</lastmod></url>
  <url>
    <loc>
      https://a.org/about
    </loc>
    <priority>0.5</priority>
  </url>
  <url><loc>https://a.org/?q=1&amp;r=2</loc></url>
</urlset>
)") << false << QStringList{"https://a.org/", "https://a.org/about", "https://a.org/?q=1&r=2"};
    QTest::newRow("sitemap index") << bytes(R"(<?xml version="1.0"?>
<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
  <sitemap><loc>https://a.org/s1.xml</loc></sitemap>
  <sitemap><loc>https://a.org/s2.xml</loc><lastmod>2024-01-01</lastmod></sitemap>
</sitemapindex>)") << true << QStringList{"https://a.org/s1.xml", "https://a.org/s2.xml"};
    QTest::newRow("no namespace") << bytes("<urlset><url><loc>https://a.org/</loc></url></urlset>") << false
                                  << QStringList{"https://a.org/"};
    // The elements are the usual ones under another prefix, so comparing the written names, such
    // as "sm:loc" with "loc", would find nothing.
    QTest::newRow("prefixed namespace")
        << bytes(R"(<sm:urlset xmlns:sm="http://www.sitemaps.org/schemas/sitemap/0.9">
  <sm:url><sm:loc>https://a.org/1</sm:loc></sm:url>
  <sm:url><sm:loc>https://a.org/2</sm:loc></sm:url>
</sm:urlset>)")
        << false << QStringList{"https://a.org/1", "https://a.org/2"};
    // The image locations have the same local name as the page's own and stand both before and
    // after it. A reader that takes the first or the last "loc" within the entry would therefore
    // return a photo.
    QTest::newRow("image:loc is not a page")
        << bytes(R"(<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9"
        xmlns:image="http://www.google.com/schemas/sitemap-image/1.1">
  <url>
    <image:image><image:loc>https://a.org/photo.jpg</image:loc></image:image>
    <loc>https://a.org/gallery</loc>
    <image:image><image:loc>https://a.org/photo2.jpg</image:loc></image:image>
  </url>
</urlset>)")
        << false << QStringList{"https://a.org/gallery"};
    // A location counts when it sits in an entry directly under the root. The first one here has
    // no entry around it, and the second has its entry one level too deep.
    QTest::newRow("loc outside an entry is not a page")
        << bytes("<urlset><loc>https://a.org/stray</loc><other><url><loc>https://a.org/deep</loc></url>"
                 "</other><url><loc>https://a.org/</loc></url></urlset>")
        << false << QStringList{"https://a.org/"};
    // Entries that do not fit the root are passed over without an error, so the result is a
    // success with an empty list.
    QTest::newRow("sitemap entries in a urlset are not pages")
        << bytes("<urlset><sitemap><loc>https://a.org/s.xml</loc></sitemap></urlset>") << false
        << QStringList();
    QTest::newRow("empty urlset") << bytes("<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"/>")
                                  << false << QStringList();
    // The parser does not judge what a location says: "b" is no full address and is still
    // returned, while one made of blanks is left out.
    QTest::newRow("blank loc skipped")
        << bytes("<urlset><url><loc>  </loc></url><url><loc>b</loc></url></urlset>") << false
        << QStringList{"b"};
    // Inside CDATA the '&' is literal and needs no escape; the same text outside it is refused in
    // sitemapRefused_data().
    QTest::newRow("CDATA and byte order mark")
        << bytes("\xef\xbb\xbf<urlset><url><loc><![CDATA[https://a.org/?a=1&b=2]]></loc></url></urlset>")
        << false << QStringList{"https://a.org/?a=1&b=2"};
}

void TestSiteList::sitemap()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, index);
    QFETCH(QStringList, locations);
    Sitemap sitemap;
    // Both fields start out wrong, the flag as the opposite of what is expected and the list with
    // an old entry. The test passes only if parseSitemap() sets the flag and replaces the list
    // instead of adding to it.
    sitemap.index = !index;
    sitemap.locations = QStringList{"left over"};
    QString error;
    QVERIFY2(parseSitemap(xml, &sitemap, &error), qPrintable(error));
    QCOMPARE(sitemap.index, index);
    QCOMPARE(sitemap.locations, locations);
}

void TestSiteList::sitemapRefused_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("place"); // what the message must say

    // On the third line </url> arrives while <loc> is still open, so the document stops being well
    // formed there.
    QTest::newRow("unclosed element, line 3")
        << bytes("<urlset>\n<url><loc>https://a.org/</loc></url>\n<url><loc>https://a.org/b</url>\n</urlset>")
        << QStringLiteral("строке 3,");
    QTest::newRow("cut off") << bytes("<urlset>\n<url><loc>https://a.org/</loc></url>\n<url><lo")
                             << QStringLiteral("строке 3,");
    QTest::newRow("garbage after the root")
        << bytes("<urlset><url><loc>a</loc></url></urlset>\n\n<urlset/>") << QStringLiteral("строке 3,");
    QTest::newRow("unescaped ampersand on line 2")
        << bytes("<urlset>\n<url><loc>https://a.org/?a=1&b=2</loc></url></urlset>")
        << QStringLiteral("строке 2,");
    // Empty input is an error here, whereas parseUrlList() turns it into an empty list.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("строке 1,");
    QTest::newRow("not XML") << bytes("https://a.org/\nhttps://b.org/\n") << QStringLiteral("строке 1,");
    // This is well-formed XML, so the parser gets past the syntax and must refuse it by its root.
    // The message then names that element instead of a line.
    QTest::newRow("HTML page") << bytes("<html><body><a href=\"/\">home</a></body></html>")
                               << QStringLiteral("<html>");
    QTest::newRow("RSS feed") << bytes(
                                     "<rss><channel><item><link>https://a.org/</link></item></channel></rss>")
                              << QStringLiteral("<rss>");
    // An element that is right inside a urlset is still refused as the root.
    QTest::newRow("entry as root") << bytes("<url><loc>https://a.org/</loc></url>")
                                   << QStringLiteral("<url>");
}

void TestSiteList::sitemapRefused()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, place);
    Sitemap sitemap;
    sitemap.locations = QStringList{"kept"};
    QString error;
    QVERIFY(!parseSitemap(xml, &sitemap, &error));
    QVERIFY2(error.contains(place), qPrintable(error));
    QCOMPARE(sitemap.locations, QStringList{"kept"});
}

// A sitemap as read: gzip (the protocol's .xml.gz) is unpacked, told by its bytes alone; anything
// else passes as it is.
void TestSiteList::sitemapUnpacked_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("xml");
    const QByteArray urlset = bytes("<urlset><url><loc>https://a.org/</loc></url></urlset>");
    QTest::newRow("plain XML") << urlset << urlset;
    QTest::newRow("gzip") << gzipped(urlset) << urlset;
    QTest::newRow("two gzip members joined") << gzipped(urlset.left(20)) + gzipped(urlset.mid(20)) << urlset;
    QTest::newRow("gzip of nothing") << gzipped(QByteArray()) << QByteArray();
    const QByteArray large = urlset + QByteArray(kMaxSitemapBytes - urlset.size(), ' ');
    QTest::newRow("at the bound, unpacked") << gzipped(large) << large;
}

void TestSiteList::sitemapUnpacked()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, xml);
    QByteArray read = "left over";
    QString error;
    QVERIFY2(sitemapXml(data, &read, &error), qPrintable(error));
    QCOMPARE(read.size(), xml.size());
    QVERIFY(read == xml);
}

// More than the protocol's 50 MB, packed or not (a gzip bomb stops at the bound, however far it
// would go), and gzip that is damaged or cut short.
void TestSiteList::sitemapNotUnpacked_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("reason");
    const QByteArray urlset = bytes("<urlset><url><loc>https://a.org/</loc></url></urlset>");
    QTest::newRow("a byte over the bound, unpacked")
        << gzipped(urlset + QByteArray(kMaxSitemapBytes - urlset.size() + 1, ' ')) << QStringLiteral("50 МБ");
    // 128 MiB of zeros in 130 KB, of which no more than the bound is ever unpacked.
    QTest::newRow("gzip bomb") << gzipped(QByteArray(1 << 20, '\0'), 128) << QStringLiteral("50 МБ");
    QTest::newRow("plain, over the bound")
        << urlset + QByteArray(kMaxSitemapBytes, ' ') << QStringLiteral("50 МБ");
    const QByteArray packed = gzipped(urlset);
    QTest::newRow("cut short") << packed.left(packed.size() - 12) << QStringLiteral("обрываются");
    QByteArray damaged = packed;
    damaged[12] = char(0xff);
    damaged[13] = char(0xff);
    QTest::newRow("damaged") << damaged << QStringLiteral("повреждены");
    QTest::newRow("something after the data") << packed + "<urlset/>" << QStringLiteral("после данных");
}

void TestSiteList::sitemapNotUnpacked()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, reason);
    QByteArray read = "kept";
    QString error;
    QVERIFY(!sitemapXml(data, &read, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(read, QByteArray("kept"));
}

// A user name and password in an address go nowhere but into its load: everything else stays as typed.
void TestSiteList::shownAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::newRow("user and password") << "http://user:s3cret@127.0.0.1:8080/a?b=c#d"
                                       << "http://127.0.0.1:8080/a?b=c#d";
    QTest::newRow("user only") << "https://user@example.org/"
                               << "https://example.org/";
    QTest::newRow("password only") << "https://:s3cret@example.org/"
                                   << "https://example.org/";
    QTest::newRow("'@' in the password, no path") << "https://u:p@ss@example.org"
                                                  << "https://example.org";
    QTest::newRow("'@' in the path stays") << "https://example.org/@team"
                                           << "https://example.org/@team";
    QTest::newRow("'@' in the query stays") << "https://example.org/?mail=a@b.org"
                                            << "https://example.org/?mail=a@b.org";
    QTest::newRow("nothing to cut: as typed, not normalised") << "HTTP://Example.ORG/a/../b%7e"
                                                              << "HTTP://Example.ORG/a/../b%7e";
    QTest::newRow("a local path") << "site/me@home.html"
                                  << "site/me@home.html";
    QTest::newRow("a local path with an address in its query") << "site/a.html?from=http://me@home"
                                                               << "site/a.html?from=http://me@home";
    QTest::newRow("file address") << "file:///srv/me@home.html"
                                  << "file:///srv/me@home.html";
}

void TestSiteList::shownAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QCOMPARE(rv::shownAddress(address), shown);
}

void TestSiteList::unique()
{
    QCOMPARE(uniqueAddresses({}), QStringList());
    // The first appearance fixes the place, giving b, a, c, A. Case matters, so "A" is not a
    // repeat of "a".
    QCOMPARE(uniqueAddresses({"b", "a", "b", "c", "a", "A", "b"}), (QStringList{"b", "a", "c", "A"}));
}

void TestSiteList::shard_data()
{
    QTest::addColumn<QString>("text");
    // Zero can mark a refusal because shard numbers start at 1; "0/3" is itself one of the refused
    // texts.
    QTest::addColumn<int>("index"); // 0: refused
    QTest::addColumn<int>("count");

    QTest::newRow("1/1") << "1/1" << 1 << 1;
    QTest::newRow("2/3") << "2/3" << 2 << 3;
    QTest::newRow("3/3") << "3/3" << 3 << 3;
    QTest::newRow("largest") << "10000/10000" << 10000 << 10000;
    // Accepted, but text() writes the numbers afresh, so shard() expects "1/3" back.
    QTest::newRow("leading zero") << "01/03" << 1 << 3;
    QTest::newRow("index 0") << "0/3" << 0 << 0;
    QTest::newRow("index over count") << "3/2" << 0 << 0;
    QTest::newRow("count 0") << "1/0" << 0 << 0;
    QTest::newRow("count over 10000") << "1/10001" << 0 << 0;
    // The count has twenty digits and does not fit in 64 bits, so it must be refused as a failed
    // conversion and not wrap round to some small number.
    QTest::newRow("overflowing") << "1/99999999999999999999" << 0 << 0;
    QTest::newRow("letters") << "x/y" << 0 << 0;
    QTest::newRow("no index") << "/3" << 0 << 0;
    QTest::newRow("no count") << "1/" << 0 << 0;
    QTest::newRow("three parts") << "1/3/4" << 0 << 0;
    // QString::toInt() takes a plus sign, so a successful conversion is not proof enough that the
    // text has nothing but digits around the slash.
    QTest::newRow("plus sign") << "+1/3" << 0 << 0;
    QTest::newRow("minus sign") << "-1/3" << 0 << 0;
    QTest::newRow("leading space") << " 1/3" << 0 << 0;
    QTest::newRow("space inside") << "1 /3" << 0 << 0;
    QTest::newRow("trailing space") << "1/3 " << 0 << 0;
    QTest::newRow("hexadecimal") << "0x1/3" << 0 << 0;
    QTest::newRow("fraction") << "1.0/3" << 0 << 0;
    // Arabic-Indic digits: QChar::isDigit() says yes to them, so the digits have to be checked
    // against '0' to '9'.
    QTest::newRow("other digits") << QStringLiteral("١/٣") << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
    QTest::newRow("no slash") << "13" << 0 << 0;
}

void TestSiteList::shard()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(int, count);
    const std::optional<Shard> shard = parseShard(text);
    // The row's count is not looked at for a refused text; an empty result is all that is asked.
    if (index == 0) {
        QVERIFY2(!shard, qPrintable(shard->text()));
        return;
    }
    QVERIFY(shard);
    QCOMPARE(shard->index, index);
    QCOMPARE(shard->count, count);
    QCOMPARE(shard->text(), QStringLiteral("%1/%2").arg(index).arg(count));
}

void TestSiteList::shardsCoverTheList()
{
    // Shards are numbered from 1 and positions from 0, so shard 2 of 3 takes the positions that
    // leave 1 when divided by 3. Shard 1 would take 0, 3, 6 and 9, one more than this.
    QCOMPARE(shardPositions(10, Shard{2, 3}), (QList<int>{1, 4, 7}));
    QCOMPARE(shardPositions(0, Shard{1, 1}), QList<int>());

    // The pairs include totals below the shard count. With 2 addresses and 16 shards, shards 3 to
    // 16 must come back empty.
    for (const int count : {1, 2, 3, 7, 16}) {
        for (const int total : {0, 1, 2, 5, 16, 23, 100}) {
            // Counts how often each position is handed out over all shards of this split.
            QList<int> taken(total, 0);
            for (int index = 1; index <= count; ++index) {
                const QList<int> positions = shardPositions(total, Shard{index, count});
                QVERIFY(std::is_sorted(positions.begin(), positions.end()));
                // Shards differ by at most one address: none is left with all the work.
                QVERIFY(positions.size() == total / count || positions.size() == total / count + 1);
                for (const int p : positions) {
                    // The bounds are checked before the position is used as an index into the
                    // counters below.
                    QVERIFY2(p >= 0 && p < total, qPrintable(QStringLiteral("%1 of %2").arg(p).arg(total)));
                    // Dealing the positions out in turn gives neighbouring addresses to different
                    // shards when there is more than one. Blocks of equal size would pass the
                    // other checks but fail this one.
                    QCOMPARE(p % count, index - 1);
                    ++taken[p];
                }
            }
            // A count of 0 would be an address no shard visits, and 2 one visited twice; both
            // differ from a list of ones.
            QVERIFY2(taken == QList<int>(total, 1),
                     qPrintable(QStringLiteral("%1 shards of %2 addresses").arg(count).arg(total)));
        }
    }
}

void TestSiteList::pageNames_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("names");

    // Builds the expected name of an address whose base is not enough. The hash covers the whole
    // address, so parts that the base leaves out, such as scheme and query, still make a
    // difference.
    const auto hashed = [](const QString &base, const QString &address) {
        return base + u'-' + sha1Prefix(address);
    };

    QTest::newRow("site root") << QStringList{"https://example.com/"} << QStringList{"example.com"};
    QTest::newRow("folder path") << QStringList{"https://example.com/about/team/"}
                                 << QStringList{"example.com_about_team"};
    QTest::newRow("port") << QStringList{"http://localhost:8080/a.html"}
                          << QStringList{"localhost_8080_a.html"};
    // There is no host, so the name starts with the path, and the slash before it leaves no '_' in
    // front.
    QTest::newRow("file") << QStringList{"file:///home/u/site/index.html"}
                          << QStringList{"home_u_site_index.html"};
    // The ':' before the port, the slashes and the space each become '_', while everything from
    // '?' on is left out of the base.
    QTest::newRow("space, query and fragment") << QStringList{"https://example.com:8080/docs/a b?x=1#top"}
                                               << QStringList{"example.com_8080_docs_a_b"};
    // Lower case is applied to the host alone. The two bases then differ by the case of one
    // letter, which is enough for neither to be hashed.
    QTest::newRow("host in lower case, path as written")
        << QStringList{"HTTPS://Example.COM/About", "https://example.com/about"}
        << QStringList{"example.com_About", "example.com_about"};
    // "//" becomes one '_', and so does "/%20%20/", escapes included. The run "~!*" at the end is
    // dropped instead of leaving a '_' there.
    QTest::newRow("runs of other characters are one '_'")
        << QStringList{"https://a.org/x//y/%20%20/z~!*"} << QStringList{"a.org_x_y_z"};
    QTest::newRow("the list's order kept")
        << QStringList{"https://b.org/", "https://a.org/", "https://c.org/x"}
        << QStringList{"b.org", "a.org", "c.org_x"};

    const QStringList queries{"https://x.org/?p=1", "https://x.org/?p=2"};
    // The first address is hashed as well as the second, so a name does not depend on which of the
    // two comes first in the list.
    QTest::newRow("same base by the query: both hashed")
        << queries << QStringList{hashed("x.org", queries[0]), hashed("x.org", queries[1])};
    const QStringList schemes{"http://x.org/a", "https://x.org/a", "https://x.org/b"};
    // A clash touches only those who share the base: "x.org_b" stays readable.
    QTest::newRow("same base by the scheme: those two hashed")
        << schemes << QStringList{hashed("x.org_a", schemes[0]), hashed("x.org_a", schemes[1]), "x.org_b"};
    const QStringList slash{"https://x.org/a", "https://x.org/a/"};
    QTest::newRow("same base by a final slash")
        << slash << QStringList{hashed("x.org_a", slash[0]), hashed("x.org_a", slash[1])};

    // Nothing of the address may lead out of the output folder or hide the folder.
    const QStringList dots{"file:///..", "file:///%2e%2e", "file:///.hidden", "https://x.org/../.."};
    // The first two have nothing left once their dots are dropped. Both fall back to "page", which
    // makes them clash, so both are hashed. ".hidden" loses its leading dot. In the last one the
    // dots stay, because they do not begin the name and, with '_' in place of '/', no longer climb
    // to a parent folder.
    QTest::newRow("dots") << dots
                          << QStringList{hashed("page", dots[0]), hashed("page", dots[1]), "hidden",
                                         "x.org_.._.."};
    // The same fallback without a rival: a lone "page" needs no hash.
    QTest::newRow("addresses without a readable part") << QStringList{"file:///"} << QStringList{"page"};
    // With no host, what follows the scheme's colon is used. In the second address ",<" and "</"
    // each shrink to one '_', and the closing '>' is dropped from the end.
    QTest::newRow("scheme-only addresses")
        << QStringList{"javascript:alert(document.cookie)", "data:text/html,<h1>x</h1>", "about:blank"}
        << QStringList{"alert_document.cookie", "text_html_h1_x_h1", "blank"};
    // The ASCII form of the host fits the portable characters as it is. The Cyrillic path has none
    // of them, so nothing of it remains.
    QTest::newRow("unicode host in its ASCII form")
        << QStringList{QStringLiteral("https://пример.испытание/страница")}
        << QStringList{"xn--e1afmkfd.xn--80akhbyknj4f"};
    // Command-line tools would read a name with a leading dash as an option. nameFault() does not
    // look for this, so this row is what checks it.
    QTest::newRow("leading dash dropped") << QStringList{"file:///-rf"} << QStringList{"rf"};
}

void TestSiteList::pageNames()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, names);
    // The qualifier is needed: inside the class, plain pageNames would find this test slot, which
    // takes no arguments.
    const QStringList got = rv::pageNames(addresses);
    QCOMPARE(got, names);
    // Holds the result to the general rules too, so a row whose expected names break them fails as
    // well.
    QVERIFY2(namesFault(addresses, got).isEmpty(), qPrintable(namesFault(addresses, got)));
}

void TestSiteList::longNames()
{
    // The base becomes 12 characters for "example.com_", 200 letters and "_1" or "_2", 214 in all,
    // far over the limit.
    const QString prefix = QStringLiteral("https://example.com/") + QString(200, u'a');
    const QStringList addresses{prefix + "/1", prefix + "/2", "https://example.com/" + QString(67, u'b'),
                                "https://example.com/" + QString(68, u'b')};
    const QStringList names = rv::pageNames(addresses);
    QVERIFY2(namesFault(addresses, names).isEmpty(), qPrintable(namesFault(addresses, names)));

    // The part that tells the two addresses apart lies beyond the cut, so their readable parts are
    // alike and the hash alone separates them. The hash must be taken from the whole address, not
    // from the shortened base.
    for (int i = 0; i < 2; ++i) {
        // A shortened name uses the full length: 80 characters, of which the '-' and the hash take
        // 11 and leave 69 to read.
        QCOMPARE(names[i].size(), kMaxPageName);
        QVERIFY2(names[i].startsWith("example.com_aaaa"), qPrintable(names[i]));
        QVERIFY2(names[i].endsWith(u'-' + sha1Prefix(addresses[i])), qPrintable(names[i]));
    }
    // 12 + 67 = 79 and 80 characters fit as they are; one more would not.
    QCOMPARE(names[2], "example.com_" + QString(67, u'b'));
    QCOMPARE(names[3], "example.com_" + QString(68, u'b'));
    // 12 + 69 = 81. The address is alone in its list, so here the hash comes from the length and
    // not from a clash.
    const QStringList longer = rv::pageNames({"https://example.com/" + QString(69, u'b')});
    QCOMPARE(longer.first().size(), kMaxPageName);
    QVERIFY(longer.first().endsWith(u'-' + sha1Prefix("https://example.com/" + QString(69, u'b'))));

    // Cut where a run of other characters became '_': the name does not end its readable part in '_'.
    const QString underscores = "https://example.com/" + QString(66, u'c') + "/////" + QString(40, u'd');
    const QString cut = rv::pageNames({underscores}).first();
    QVERIFY2(!cut.contains(QStringLiteral("_-")), qPrintable(cut));
}

void TestSiteList::namesMeetingAHashedName()
{
    // The host of the third address reads as the hashed name of the first: all three stay apart.
    const QString first = QStringLiteral("https://x.org/?p=1");
    // A '-' is allowed in a host, so an address can have a base equal to another one's hashed
    // name. No two bases clash with this third one, which means that comparing bases alone would
    // miss it.
    const QString looksHashed = "https://x.org-" + sha1Prefix(first) + "/";
    const QStringList addresses{first, "https://x.org/?p=2", looksHashed};
    const QStringList names = rv::pageNames(addresses);
    QVERIFY2(namesFault(addresses, names).isEmpty(), qPrintable(namesFault(addresses, names)));
    // Every shard of the list names it alike.
    QCOMPARE(rv::pageNames(addresses), names);

    // Repeated addresses (not expected) still get folders of their own.
    const QStringList repeated{"https://x.org/", "https://x.org/", "https://x.org/"};
    // Equal addresses have equal hashes, so the hash cannot separate these three and the naming
    // needs a further way to tell them apart.
    QVERIFY(namesFault(repeated, rv::pageNames(repeated)).isEmpty());
}

void TestSiteList::namesOfManyLikeAddresses()
{
    // Many addresses made of few parts, so that bases, cuts and hashed names meet often.
    const QStringList schemes{"http://", "https://", "file://", "", "javascript:", "data:"};
    // Several hosts are chosen to end in the same base, as "x.org" and "X.org" do, or to add
    // nothing, as the empty one and ".." may.
    const QStringList hosts{"x.org", "X.org", "x.org:8080", "", "..", "пример.рф", "a-b.org", "x.org-1"};
    // Mixes separators, escaped and plain dots, text that starts a query or a fragment, and two
    // long runs that push names over the limit.
    const QStringList parts{"",
                            "/",
                            "..",
                            ".",
                            "%2e%2e",
                            "%2F",
                            "a",
                            "A",
                            "a b",
                            "_",
                            "-",
                            "?",
                            "?p=1",
                            "#f",
                            "~",
                            "ж",
                            QString(30, u'z'),
                            "\\",
                            ".a",
                            "//",
                            "%00",
                            "<>",
                            "'",
                            "a.b.c",
                            QString(50, u'.')};
    // The fixed seed gives the same addresses on every run, so a failure can be repeated.
    QRandomGenerator rng(20240611);
    QStringList addresses;
    QSet<QString> seen;
    // Runs until there are 3000 different addresses, not 3000 tries. The parts allow vastly more
    // combinations than that, so the loop comes to an end.
    while (addresses.size() < 3000) {
        QString address = schemes[rng.bounded(int(schemes.size()))] + hosts[rng.bounded(int(hosts.size()))];
        // The upper bound is excluded: an address gets from 0 to 5 parts, each after a slash.
        const int n = rng.bounded(6);
        for (int i = 0; i < n; ++i)
            address += u'/' + parts[rng.bounded(int(parts.size()))];
        // The set makes the test for repeats quick, while the list keeps the order that
        // namesFault() matches against the names.
        if (!seen.contains(address)) {
            seen.insert(address);
            addresses.append(address);
        }
    }
    const QStringList names = rv::pageNames(addresses);
    // No exact names are expected here. The check is that each address gets an acceptable name and
    // no two share one, and the message shows the first that fails.
    QVERIFY2(namesFault(addresses, names).isEmpty(), qPrintable(namesFault(addresses, names)));
}

QTEST_GUILESS_MAIN(TestSiteList)
#include "tst_sitelist.moc"
