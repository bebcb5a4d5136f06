#pragma once
#include "core/manifest.h"
#include "core/report.h"

// report.html of a capture run, from its manifest: a card a shot, and one for each shot of the
// baseline that the run did not take.
namespace rv {

QList<ReportCard> runReportCards(const Manifest &manifest);
// OUT/report.html; the manifest's files are relative to OUT, as the page's pictures are.
bool writeRunReport(const QString &outDir, const Manifest &manifest, QString *path, QString *error);

} // namespace rv
