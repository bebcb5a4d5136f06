#pragma once
#include "core/coretexts.h"

#include <QSize>
#include <QString>
#include <QStringList>

// Every text of the capture tool that a person reads (its standard error), in one place; the
// texts of the sizes, options and files are core's (coretexts.h), those of the browser the
// browser layer's.
namespace rv::texts {

QString toolPrefix();
QString helpHint();
QString levelUnsupported(int level);
QString inSizeList(const QString &error, const QString &listPath);
QString sizeListEmpty(const QString &listPath);
QString cannotMakeFolder(const QString &path, const QString &cause = QString());
QString loadTimedOut(const QString &address, int seconds);
QString cannotLoad(const QString &address, const QString &cause);
QString snapshotUnreadable(const QString &path);
QString noMonitorPicture();
QString outOfMemory();
QString pngEncodingFailed();
QString sizeWritten(QSize size, qint64 ms);
QString sizeNotWritten(const QString &error);
QString pageTaken(const QString &name, qint64 ms);
QString pagePartlyTaken(const QString &name);
// A page that did not settle within its time-out: taken as it was then.
QString notSettled(int seconds);
QString pageMoved(const QString &address, const QString &why);
QString pageFailed(const QString &address);
QString noBrowserLeft();
QString browserGone(const QString &engine);
QString runInterrupted(int signal);
QString cannotReadSource(const QString &source, const QString &cause);
QString timedOut(int seconds);
QString badSitemap(const QString &source, const QString &cause);
QString sitemapNamesNonWeb(const QString &location);
QString sitemapTooDeep(const QString &source, int levels);
QString sitemapLoop(const QStringList &chain);
QString noAddresses();
QString localPageOnRemoteBrowser(const QString &address);
QString noBaselineFolder(const QString &path);
QString baselineNotFolder(const QString &path);
QString baselineIsOut(const QString &path);
QString badBaseline(const QString &why);
QString diffPictureNotWritten(const QString &cause);
QString shotChanged(const QString &file, const QString &percent, qint64 pixels, const QString &reason);
QString shotNew(const QString &file);
QString shotMissing(const QString &what);
QString comparisonSummary(int same, int changed, int added, int missing);
QString baselineUpdated(int files, const QString &folder);
QString crossChecked(const QString &file, const QString &percent, const QString &reason);
QString engineMissing(const QString &engine, const QString &why);

} // namespace rv::texts
