#include "core/report.h"
#include "core/runreport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace rv;

namespace {

// The data the page carries, as its script reads it.
QJsonObject dataOf(const QByteArray &html)
{
    const QByteArray open = "<script type=\"application/json\" id=\"report-data\">";
    const qsizetype start = html.indexOf(open) + open.size();
    const qsizetype end = html.indexOf("</script>", start);
    return QJsonDocument::fromJson(html.mid(start, end - start)).object();
}

} // namespace

class TstReport : public QObject
{
    Q_OBJECT

private slots:
    // Text from outside (an address) never ends the data's script element or opens another.
    void addressesCannotEndTheScript()
    {
        ReportCard card;
        card.title = QStringLiteral("https://example.org/</script><script>alert(1)</script><!--&amp;");
        card.status = QStringLiteral("changed");
        card.newFile = QStringLiteral("a/1024x768.jpg");
        const QByteArray html =
            reportHtml(ReportInfo{QStringLiteral("Сравнение"), QString(), -1, true, {}}, {card});
        QVERIFY(!html.isEmpty());
        // The template's two script elements, no third.
        QCOMPARE(html.count("<script"), 2);
        QCOMPARE(html.count("</script>"), 2);
        QVERIFY(!html.contains("<!--&amp;"));
        const QJsonArray cards = dataOf(html).value(QStringLiteral("cards")).toArray();
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards.at(0).toObject().value(QStringLiteral("title")).toString(), card.title);
    }

    // The pictures are named relative to the report's folder, as the page finds them.
    void relativePaths_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("relative");
        QTest::newRow("inside") << "/ci/out"
                                << "/ci/out/example.org/1024x768.jpg"
                                << "example.org/1024x768.jpg";
        QTest::newRow("beside") << "/ci/out"
                                << "/ci/baseline/1024x768.jpg"
                                << "../baseline/1024x768.jpg";
        QTest::newRow("none") << "/ci/out"
                              << ""
                              << "";
    }
    void relativePaths()
    {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, relative);
        QCOMPARE(reportPath(folder, file), relative);
    }

    // A run's manifest makes a card a shot: what each shows in the baseline's place, and a card for
    // every shot of the baseline the run did not take.
    void cardsOfARun()
    {
        Manifest m;
        m.compared = true;
        ManifestPage page;
        page.address = QStringLiteral("https://example.org/");
        auto shot = [](const QString &size, const QString &status, const QString &diffStatus) {
            ManifestShot s;
            s.size = size;
            s.file = QStringLiteral("example.org/") + size + QStringLiteral(".jpg");
            s.status = status;
            s.width = 100;
            s.height = 50;
            if (!diffStatus.isEmpty()) {
                ShotDiff d;
                d.status = diffStatus;
                d.ratio = diffStatus == u"changed" ? 0.25 : 0;
                d.changedPixels = diffStatus == u"changed" ? 1250 : 0;
                if (diffStatus == u"changed") {
                    d.file = QStringLiteral("_report/example.org/") + size + QStringLiteral(".diff.png");
                    d.baseline =
                        QStringLiteral("_report/example.org/") + size + QStringLiteral(".baseline.jpg");
                }
                s.diff = d;
            }
            return s;
        };
        page.shots << shot(QStringLiteral("100x50"), QStringLiteral("written"), QStringLiteral("same"))
                   << shot(QStringLiteral("200x50"), QStringLiteral("written"), QStringLiteral("changed"))
                   << shot(QStringLiteral("300x50"), QStringLiteral("written"), QStringLiteral("new"))
                   << shot(QStringLiteral("400x50"), QStringLiteral("failed"), QString());
        m.pages << page;
        m.missing << MissingShot{QStringLiteral("https://example.org/old"), QStringLiteral("100x50"), QString(),
                                 QStringLiteral("example.org_old/100x50.jpg"),
                                 QStringLiteral("_report/example.org_old/100x50.baseline.jpg")};
        const QList<ReportCard> cards = runReportCards(m);
        QCOMPARE(cards.size(), 5);
        QStringList statuses;
        for (const ReportCard &c : cards)
            statuses << c.status;
        QCOMPARE(statuses, (QStringList{"same", "changed", "new", "failed", "missing"}));
        // The same shot shows its own picture for the baseline's (it stays outside the folder).
        QCOMPARE(cards.at(0).baseFile, cards.at(0).newFile);
        QCOMPARE(cards.at(1).baseFile, QStringLiteral("_report/example.org/200x50.baseline.jpg"));
        QCOMPARE(cards.at(1).diffFile, QStringLiteral("_report/example.org/200x50.diff.png"));
        QCOMPARE(cards.at(1).ratio, 0.25);
        QVERIFY(cards.at(2).baseFile.isEmpty());
        QVERIFY(cards.at(2).ratio < 0);
        QVERIFY(cards.at(3).newFile.isEmpty());
        QCOMPARE(cards.at(4).baseFile, QStringLiteral("_report/example.org_old/100x50.baseline.jpg"));
        QCOMPARE(cards.at(4).title, QStringLiteral("https://example.org/old"));
        // Without a comparison every written shot is just taken.
        m.compared = false;
        m.missing.clear();
        for (ManifestShot &s : m.pages[0].shots)
            s.diff.reset();
        QCOMPARE(runReportCards(m).at(0).status, QStringLiteral("taken"));
    }
};

QTEST_GUILESS_MAIN(TstReport)
#include "tst_report.moc"
