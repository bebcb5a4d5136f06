/*
 * Builds one HTML page from a template in the program's resources and a run's data as compact
 * JSON, and writes it to disk. writeReport calls reportHtml, which turns each card into an object,
 * escapes the JSON and puts it where the template has its placeholder. Optional values that are
 * not set are left out of the JSON. A template that cannot be read gives an empty page, which
 * writeReport refuses before it touches the target.
 */
#include "core/report.h"
#include "core/atomicfile.h"
#include "core/coretexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace rv {

namespace {

QByteArray reportTemplate()
{
    QFile file(QStringLiteral(":/report/report.html"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QJsonObject cardToJson(const ReportCard &card)
{
    QJsonObject o{{QStringLiteral("title"), card.title}, {QStringLiteral("status"), card.status}};
    auto text = [&o](const char *key, const QString &value) {
        if (!value.isEmpty())
            o.insert(QLatin1String(key), value);
    };
    text("size", card.size);
    text("engine", card.engine);
    text("newFile", card.newFile);
    text("baseFile", card.baseFile);
    text("diffFile", card.diffFile);
    text("note", card.note);
    // A default QSize is -1 by -1, so a card without a picture gets no key; 1280 by 720 gives
    // "1280x720".
    if (card.newSize.isValid() && !card.newSize.isEmpty())
        o.insert(QStringLiteral("newSize"),
                 QStringLiteral("%1x%2").arg(card.newSize.width()).arg(card.newSize.height()));
    // Zero means compared and equal, so it is kept. changedPixels has no mark for "not compared"
    // and follows ratio.
    if (card.ratio >= 0) {
        o.insert(QStringLiteral("ratio"), card.ratio);
        o.insert(QStringLiteral("changedPixels"), card.changedPixels);
    }
    if (card.ms >= 0)
        o.insert(QStringLiteral("ms"), card.ms);
    text("crossFile", card.crossFile);
    if (card.crossRatio >= 0)
        o.insert(QStringLiteral("crossRatio"), card.crossRatio);
    return o;
}

} // namespace

QByteArray reportHtml(const ReportInfo &info, const QList<ReportCard> &cards)
{
    QJsonArray list;
    for (const ReportCard &card : cards)
        list.append(cardToJson(card));
    QJsonObject data{{QStringLiteral("heading"), info.heading},
                     {QStringLiteral("compared"), info.compared},
                     {QStringLiteral("cards"), list}};
    if (!info.baseline.isEmpty())
        data.insert(QStringLiteral("baseline"), info.baseline);
    if (info.threshold >= 0)
        data.insert(QStringLiteral("threshold"), info.threshold);
    if (info.engines.size() > 1)
        data.insert(QStringLiteral("engines"), QJsonArray::fromStringList(info.engines));
    QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Compact);
    // Inside a script element: "</script>" or "<!--" in an address must not end it or change how it
    // is read. JSON allows the escaped forms anywhere in a string.
    json.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026");
    QByteArray page = reportTemplate();
    // Leaves an empty template empty, which writeReport relies on.
    page.replace("/*REPORT_DATA*/", json);
    return page;
}

bool writeReport(const QString &path, const ReportInfo &info, const QList<ReportCard> &cards, QString *cause)
{
    const QByteArray page = reportHtml(info, cards);
    // This word comes with the template, so an unread one stops here and an earlier report stays
    // in place.
    if (!page.contains("report-data")) {
        if (cause)
            *cause = texts::noReportTemplate();
        return false;
    }
    // Made again by every run that writes it; never through a link in its folder's place for it.
    return writeFileAtomically(path, page, cause, Durability::NoWait, QFileInfo(path).path());
}

QString reportPath(const QString &reportFolder, const QString &file)
{
    if (file.isEmpty())
        return QString();
    // With the report in /out, /out/a/b.png becomes a/b.png and /base/b.png becomes ../base/b.png.
    return QDir::fromNativeSeparators(
        QDir(reportFolder).relativeFilePath(QFileInfo(file).absoluteFilePath()));
}

} // namespace rv
