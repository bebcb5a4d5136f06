#pragma once
#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// report.html: one page that shows every shot of a run or a comparison, with its baseline and its
// difference picture, for a person to look through. Self-contained (its script and style inside);
// the pictures by paths relative to the page's folder.
namespace rv {

struct ReportCard
{
    QString title;  // the address, or the file's relative path
    QString size;   // the size entry, if any
    QString engine; // the browser engine, if the run had more than one
    // "same", "changed", "new", "missing", "failed" (no picture was taken) or "taken" (no comparison)
    QString status;
    QString newFile, baseFile, diffFile; // relative to the report's folder, '/' separated; empty: none
    QSize newSize;
    double ratio = -1; // the share of changed pixels; below 0: not compared
    qint64 changedPixels = 0;
    qint64 ms = -1; // how long the shot took; below 0: not known
    QString note;   // a change of size, a reason, an error
    // Against Chromium's picture of the same page and size (--cross-check); crossRatio below 0: none.
    QString crossFile;
    double crossRatio = -1;
};

struct ReportInfo
{
    QString heading;
    QString baseline;      // the folder compared with, as given; empty: none
    double threshold = -1; // below 0: not compared
    bool compared = false; // baseline and difference columns
    QStringList engines;   // more than one: the report can put each size's engines side by side
};

// The page, with the data inside it. Text from outside (addresses, paths) cannot end its script.
QByteArray reportHtml(const ReportInfo &info, const QList<ReportCard> &cards);
bool writeReport(const QString &path, const ReportInfo &info, const QList<ReportCard> &cards, QString *cause);

// A path for the page: relative to the report's folder, '/' separated.
QString reportPath(const QString &reportFolder, const QString &file);

} // namespace rv
