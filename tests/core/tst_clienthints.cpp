/*
 * Checks two functions: chromiumBrands, which builds a brand list for a major version, and
 * clientHintsFor, which turns a user agent string into hints or into nothing. The data slots fill
 * tables and the slot of the same name runs once per row. Brand lists are compared as one line of
 * text, so the order of the brands counts as much as their versions. The identities that must give
 * hints and those that must give none have tables of their own.
 */
#include "core/clienthints.h"
#include "core/emulationlevels.h"

#include <QTest>

using namespace rv;
using Brands = QList<BrandVersion>;
Q_DECLARE_METATYPE(Brands)

namespace {

// The version has zeros after the major number, so a more exact one can only come from
// clientHintsFor's second argument.
const QString kLinuxChrome = QStringLiteral(
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36");

// Puts a list into one string, keeping its order, so that a failed comparison prints both lists in
// readable form. Two entries become "Chromium/156, HeadlessChrome/156"; an empty list becomes an
// empty string.
QString brandsText(const Brands &brands)
{
    QStringList out;
    for (const BrandVersion &b : brands)
        out << b.brand + QLatin1Char('/') + b.version;
    return out.join(QStringLiteral(", "));
}

} // namespace

class TestClientHints : public QObject
{
    Q_OBJECT

private slots:
    // The brand lists as the browsers themselves send them (Sec-CH-UA, here brand/version): Chrome's as its
    // releases sent them, the headless shell's and Debian's Chromium's as 156 gives them here.
    void brandsOfVersions_data()
    {
        // The place, the spelling and the version of the made-up brand all depend on the major
        // version: it stands first as "Not_A Brand/8" for 120, but last as "Not_A Brand/24" for
        // 131.
        QTest::addColumn<int>("major");
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("expected");
        const QString chrome = QStringLiteral("Google Chrome");
        QTest::newRow("Chrome 120") << 120 << chrome << "Not_A Brand/8, Chromium/120, Google Chrome/120";
        QTest::newRow("Chrome 122") << 122 << chrome << "Chromium/122, Not(A:Brand/24, Google Chrome/122";
        QTest::newRow("Chrome 124") << 124 << chrome << "Chromium/124, Google Chrome/124, Not-A.Brand/99";
        QTest::newRow("Chrome 131") << 131 << chrome << "Google Chrome/131, Chromium/131, Not_A Brand/24";
        QTest::newRow("headless shell 156")
            << 156 << QStringLiteral("HeadlessChrome") << "Not:A-Brand/8, Chromium/156, HeadlessChrome/156";
        // Without a brand of its own the browser lists two entries instead of three; the made-up
        // one stays.
        QTest::newRow("Chromium 156") << 156 << QString() << "Not:A-Brand/8, Chromium/156";
    }
    void brandsOfVersions()
    {
        QFETCH(int, major);
        QFETCH(QString, brand);
        QFETCH(QString, expected);
        // The major goes in twice: as the number that decides the order and the made-up entry, and
        // as the text that becomes the version of the real brands.
        QCOMPARE(brandsText(chromiumBrands(major, brand, QString::number(major))), expected);
    }

    // Full versions as getHighEntropyValues(["fullVersionList"]) gives them on the headless shell.
    void fullVersions()
    {
        QCOMPARE(
            chromiumBrands(156, QStringLiteral("HeadlessChrome"), QStringLiteral("156.0.8078.159"), true),
            (Brands{{"Not:A-Brand", "8.0.0.0"},
                    {"Chromium", "156.0.8078.159"},
                    {"HeadlessChrome", "156.0.8078.159"}}));
    }

    // Chrome's identity gives Chrome's hints: its brands at the string's version, the platform and
    // device its parentheses name.
    void chromeIdentities_data()
    {
        // fullVersion goes into the call and full is what must come out; they differ when the
        // given version is empty or does not fit the string.
        QTest::addColumn<QString>("userAgent");
        QTest::addColumn<QString>("fullVersion");
        QTest::addColumn<QString>("brands");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<QString>("formFactor");
        QTest::newRow("ours on Linux, the browser's version known")
            << kLinuxChrome << "156.0.8078.159"
            << "Not:A-Brand/8, Chromium/156, Google Chrome/156"
            << "156.0.8078.159"
            << "Linux" << false << "x86"
            << "Desktop";
        QTest::newRow("a version that is not the string's")
            << kLinuxChrome << "157.0.1.2"
            << "Not:A-Brand/8, Chromium/156, Google Chrome/156"
            << "156.0.0.0"
            << "Linux" << false << "x86"
            << "Desktop";
        QTest::newRow("Windows")
            << "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/124.0.6367.91 Safari/537.36"
            << QString() << "Chromium/124, Google Chrome/124, Not-A.Brand/99"
            << "124.0.6367.91"
            << "Windows" << false << "x86"
            << "Desktop";
        // The parentheses name both Linux and Android, and Android must win. A phone reports no
        // architecture.
        QTest::newRow("a phone")
            << "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/131.0.0.0 Mobile Safari/537.36"
            << QString() << "Google Chrome/131, Chromium/131, Not_A Brand/24"
            << "131.0.0.0"
            << "Android" << true << ""
            << "Mobile";
        QTest::newRow("a Mac")
            << "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0.0.0 Safari/537.36"
            << QString() << "Not_A Brand/8, Chromium/120, Google Chrome/120"
            << "120.0.0.0"
            << "macOS" << false << "x86"
            << "Desktop";
        // The brand follows the product token: HeadlessChrome takes the place of Google Chrome in
        // the list.
        QTest::newRow("the headless one")
            << "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "HeadlessChrome/156.0.8078.159 Safari/537.36"
            << QString() << "Not:A-Brand/8, Chromium/156, HeadlessChrome/156"
            << "156.0.8078.159"
            << "Linux" << false << "x86"
            << "Desktop";
    }
    void chromeIdentities()
    {
        QFETCH(QString, userAgent);
        QFETCH(QString, fullVersion);
        QFETCH(QString, brands);
        QFETCH(QString, full);
        QFETCH(QString, platform);
        QFETCH(bool, mobile);
        QFETCH(QString, architecture);
        QFETCH(QString, formFactor);
        const std::optional<ClientHints> hints = clientHintsFor(userAgent, fullVersion);
        // Ends the test when there are no hints, since the lines below dereference the optional.
        QVERIFY(hints);
        QCOMPARE(brandsText(hints->brands), brands);
        QCOMPARE(hints->fullVersion, full);
        // The loop uses one index for both lists, so their lengths must agree first.
        QCOMPARE(hints->fullVersionList.size(), hints->brands.size());
        for (qsizetype i = 0; i < hints->brands.size(); ++i) {
            QCOMPARE(hints->fullVersionList.at(i).brand, hints->brands.at(i).brand);
            // Matches Chromium, Google Chrome and HeadlessChrome but not the made-up brand, whose
            // version is unrelated to the browser's.
            if (hints->brands.at(i).brand.contains(QLatin1String("Chrom")))
                QCOMPARE(hints->fullVersionList.at(i).version, full);
        }
        QCOMPARE(hints->platform, platform);
        QCOMPARE(hints->mobile, mobile);
        QCOMPARE(hints->architecture, architecture);
        QCOMPARE(hints->formFactor, formFactor);
    }

    // Other browsers' identities have no brands: Internet Explorer (every emulation level),
    // Firefox and Safari give no such hints, and the brand of a browser built on Chromium is not
    // ours to make up.
    void noHints_data()
    {
        QTest::addColumn<QString>("userAgent");
        // Levels without a string are skipped here; the empty identity has its own row at the end.
        for (const EmulationLevel &level : emulationLevels()) {
            if (!level.userAgent.isEmpty())
                QTest::newRow(qPrintable(level.caption)) << level.userAgent;
        }
        QTest::newRow("Firefox") << "Mozilla/5.0 (X11; Linux x86_64; rv:153.0) Gecko/20100101 Firefox/153.0";
        QTest::newRow("Safari") << "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
                                   "(KHTML, like Gecko) Version/18.5 Safari/605.1.15";
        QTest::newRow("Chrome on an iPhone")
            << "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) "
               "AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/126.0.6478.54 "
               "Mobile/15E148 Safari/604.1";
        // Edge and the web view below both carry a Chrome/ token, so finding that token is not
        // enough to give hints.
        QTest::newRow("Edge") << "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                                 "Gecko) Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0";
        QTest::newRow("Android's web view") << "Mozilla/5.0 (Linux; Android 10; K; wv) AppleWebKit/537.36 "
                                               "(KHTML, like Gecko) Version/4.0 Chrome/131.0.0.0 Mobile "
                                               "Safari/537.36";
        QTest::newRow("a made-up one") << "Probe/1.0 (Resolvista test)";
        QTest::newRow("nothing") << "";
    }
    void noHints()
    {
        QFETCH(QString, userAgent);
        // A well-formed full version is passed for each row, so it must not bring forth hints by
        // itself.
        QVERIFY(!clientHintsFor(userAgent, QStringLiteral("156.0.8078.159")));
    }
};

QTEST_APPLESS_MAIN(TestClientHints)
#include "tst_clienthints.moc"
