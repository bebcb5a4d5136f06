#pragma once
#include "core/heightfit.h"

#include <QJsonObject>
#include <QSize>
#include <QString>
#include <optional>

// The scripts run in pages (scripts/NAME.js, compiled in as resources), shared by every engine:
// each a function of one argument object that gives an object with named fields; common.js holds
// what they share.
namespace rv {

// The source of one script, read once.
QString pageScript(const QString &name);
// An expression that runs the script with this argument object, the shared helpers first.
QString pageScriptCall(const QString &name, const QJsonObject &args);
// The clock's script (scripts/clock.js) for the page's own world at the start of every document:
// Date at ms since the epoch, Math.random seeded from it.
QString clockScript(qint64 ms);

// The argument object of the scripts that wait until the page is laid out for a screen (CSS
// pixels) at this pixel ratio, waitMs at most.
QJsonObject screenScriptArgs(QSize screen, double ratio, int waitMs);

// The figures of the metrics script's answer; nothing when the script failed or the page was not
// laid out in time. A missing element (no body) stays missing: the measurement then fails.
std::optional<PageMetrics> pageMetricsFrom(const QJsonObject &answer, bool ok);

} // namespace rv
