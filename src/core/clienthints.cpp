/*
 * Works out the client hints that belong to a user-agent string. clientHintsFor first checks the
 * words outside the parentheses and gives nothing unless they all fit Chrome's own form; it then
 * builds the two brand lists and reads the platform and processor from the first parentheses.
 * chromiumBrands derives the made-up brand and the order from the major version alone, so the
 * short list and the full one name the same brands in the same places.
 */
#include "core/clienthints.h"

#include <QRegularExpression>
#include <array>

namespace rv {

// version goes to Chromium and to the browser's own brand as it stands, while full only lengthens
// the GREASE brand's version. The caller has to keep the two in step: a full version with full
// set, a major one without.
QList<BrandVersion> chromiumBrands(int major, const QString &brand, const QString &version, bool full)
{
    // UA Client Hints' GREASE as Chrome seeds it with its major version: a brand nobody has, its
    // version and the place of each brand change from version to version, so that pages cannot
    // rely on either.
    static const std::array<QLatin1String, 11> chars = {
        QLatin1String(" "), QLatin1String("("), QLatin1String(":"), QLatin1String("-"),
        QLatin1String("."), QLatin1String("/"), QLatin1String(")"), QLatin1String(";"),
        QLatin1String("="), QLatin1String("?"), QLatin1String("_")};
    static const std::array<QLatin1String, 3> versions = {QLatin1String("8"), QLatin1String("99"),
                                                          QLatin1String("24")};
    static const std::array<std::array<int, 3>, 6> orders = {
        {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
    // A negative number would give negative remainders and so indexes outside the tables.
    const int seed = std::max(major, 0);
    // For 131: 131 % 11 is 10 and 132 % 11 is 0, which gives "Not_A Brand", and 131 % 3 is 2,
    // which gives version "24".
    const BrandVersion grease{QLatin1String("Not") + chars[seed % 11] + QLatin1String("A") +
                                  chars[(seed + 1) % 11] + QLatin1String("Brand"),
                              versions[seed % 3] + (full ? QLatin1String(".0.0.0") : QLatin1String())};
    const BrandVersion chromium{QStringLiteral("Chromium"), version};
    // With two entries the places simply alternate: GREASE comes first for an even major version
    // and second for an odd one.
    if (brand.isEmpty()) {
        QList<BrandVersion> list(2);
        list[seed % 2] = grease;
        list[(seed + 1) % 2] = chromium;
        return list;
    }
    // A row holds the place of each brand, not the brand at each place. For 131 the row is 5, {2,
    // 1, 0}: GREASE goes last, Chromium in the middle and the browser's own brand first. Each row
    // must use 0, 1 and 2 once, or a place would stay empty.
    const std::array<int, 3> &order = orders[seed % 6];
    QList<BrandVersion> list(3);
    list[order[0]] = grease;
    list[order[1]] = chromium;
    list[order[2]] = BrandVersion{brand, version};
    return list;
}

std::optional<ClientHints> clientHintsFor(const QString &userAgent, const QString &fullVersion)
{
    // Chrome's string names no other product than these (and "Mobile" on phones); Edge, Opera,
    // Samsung's browser, Android's web view and the like add their own.
    static const QRegularExpression parentheses(QStringLiteral("\\([^)]*\\)"));
    static const QRegularExpression chrome(QStringLiteral("^(Chrome|HeadlessChrome)/(\\d+)((?:\\.\\d+)*)$"));
    static const QRegularExpression others(QStringLiteral("^(Mozilla|AppleWebKit|Safari)/[\\d.]+$|^Mobile$"));
    // Only this copy loses its parentheses, as their words are no products; userAgent is still
    // needed whole for the platform below. The space put in keeps the words on either side apart.
    QString products = userAgent;
    products.replace(parentheses, QStringLiteral(" "));
    QRegularExpressionMatch product;
    bool mobile = false;
    for (const QString &word : products.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (const QRegularExpressionMatch m = chrome.match(word); m.hasMatch() && !product.hasMatch())
            product = m;
        else if (others.match(word).hasMatch())
            mobile = mobile || word == QLatin1String("Mobile");
        else
            return std::nullopt;
    }
    if (!product.hasMatch())
        return std::nullopt;
    // The pattern allows any number of digits, so a major version too large for int has to be
    // caught here.
    bool ok = false;
    const int major = product.captured(2).toInt(&ok);
    if (!ok)
        return std::nullopt;
    const QString brand = product.captured(1) == QLatin1String("Chrome") ? QStringLiteral("Google Chrome")
                                                                         : product.captured(1);
    ClientHints hints;
    hints.fullVersion = fullVersion.section(QLatin1Char('.'), 0, 0) == product.captured(2)
                            ? fullVersion
                            : product.captured(2) + product.captured(3);
    hints.brands = chromiumBrands(major, brand, QString::number(major));
    hints.fullVersionList = chromiumBrands(major, brand, hints.fullVersion, true);
    hints.mobile = mobile;

    const QRegularExpressionMatch system =
        QRegularExpression(QStringLiteral("\\(([^)]*)\\)")).match(userAgent); // the first parentheses
    const QString about = system.captured(1);
    auto says = [&about](const char *word) { return about.contains(QLatin1String(word)); };
    // The order matters: Android's strings also say "Linux" and those of Chrome OS also say "X11",
    // so both are tested before Linux.
    if (says("Windows")) {
        hints.platform = QStringLiteral("Windows");
        hints.wow64 = says("WOW64");
    } else if (says("Android")) {
        hints.platform = QStringLiteral("Android");
    } else if (says("Macintosh") || says("Mac OS X")) {
        hints.platform = QStringLiteral("macOS");
    } else if (says("CrOS")) {
        hints.platform = QStringLiteral("Chrome OS");
    } else if (says("Linux") || says("X11")) {
        hints.platform = QStringLiteral("Linux");
    }
    // WOW64 counts as 64 bits because it names a 32-bit browser on a 64-bit Windows. A string that
    // names no processor, as on many phones, leaves both fields empty.
    if (says("x86_64") || says("x64") || says("Win64") || says("WOW64") || says("Intel")) {
        hints.architecture = QStringLiteral("x86");
        hints.bitness = QStringLiteral("64");
    } else if (says("aarch64") || says("arm64") || says("armv8")) {
        hints.architecture = QStringLiteral("arm");
        hints.bitness = QStringLiteral("64");
    } else if (says("i686") || says("i386")) {
        hints.architecture = QStringLiteral("x86");
        hints.bitness = QStringLiteral("32");
    }
    // Android without the word "Mobile" is taken for a tablet; anything else without it, an
    // unknown platform included, is a desktop.
    hints.formFactor = mobile                                       ? QStringLiteral("Mobile")
                       : hints.platform == QLatin1String("Android") ? QStringLiteral("Tablet")
                                                                    : QStringLiteral("Desktop");
    return hints;
}

} // namespace rv
