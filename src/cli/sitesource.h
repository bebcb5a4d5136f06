#pragma once
#include <QString>
#include <QStringList>

namespace rv {

struct CaptureArgs;

// The addresses of a site run as given: --urls first (a file, or standard input for "-"), then
// --sitemap (a file or an http(s) address; a sitemap index brings its sitemaps in order).
// Duplicates are kept; false with the reason when a source cannot be read or does not parse, or
// gives no address at all. Needs the application object for sitemaps on the network.
bool readSiteAddresses(const CaptureArgs &args, QStringList *addresses, QString *error);

} // namespace rv
