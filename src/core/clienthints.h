#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace rv {

// One entry of a browser's brand list ("Google Chrome", "156").
struct BrandVersion
{
    QString brand;
    QString version;
    bool operator==(const BrandVersion &other) const = default;
};

// The user-agent client hints a browser gives besides its user-agent string: what pages read in
// navigator.userAgentData and servers in the Sec-CH-UA headers.
struct ClientHints
{
    QList<BrandVersion> brands;          // major versions
    QList<BrandVersion> fullVersionList; // the same brands with full versions
    QString fullVersion;
    QString platform;     // "Windows", "macOS", "Linux", "Chrome OS", "Android"; empty: not said
    QString architecture; // "x86", "arm"; empty: not said
    QString bitness;      // "64", "32"; empty: not said
    QString formFactor;   // "Desktop", "Mobile", "Tablet"
    bool mobile = false;
    bool wow64 = false;
};

// The brands a browser built on Chromium of this major version lists, in its order: the GREASE
// brand of that version ("Not:A-Brand" at 156), "Chromium" and the browser's own brand (none: a
// Chromium without a brand of its own lists only the first two). The GREASE brand, its version
// and the order follow from the major version, as every Chrome since 110 makes them. full: the
// versions are full ones ("156.0.8078.159", the GREASE brand's "8.0.0.0").
QList<BrandVersion> chromiumBrands(int major, const QString &brand, const QString &version,
                                   bool full = false);

// The hints of a browser sending this identity: Google Chrome's for the user-agent string of
// Chrome (HeadlessChrome's for that of the headless one), with the platform and device its
// parentheses name; none for any other identity (Internet Explorer, Firefox and Safari have no
// such hints; other browsers built on Chromium list a brand of their own that is theirs to know).
// fullVersion: the browser's full version where known (the string's own, reduced one otherwise).
std::optional<ClientHints> clientHintsFor(const QString &userAgent, const QString &fullVersion = QString());

} // namespace rv
