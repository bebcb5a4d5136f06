// The report of a comparison, as a person uses it in a browser: the cards, the "changed only"
// filter, the keys to the next and previous change, the overlay with its slider; no script error,
// no picture that does not load, and thumbnails that load only when they come into view.
#include "core/jpegfile.h"
#include "core/picturediff.h"
#include "core/runreport.h"
#include "enginetest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

namespace {

QImage pagePicture(int width, int height, QColor accent)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(244, 245, 247));
    QPainter p(&image);
    p.fillRect(0, 0, width, height / 5, accent);
    p.fillRect(width / 10, height / 3, width / 2, height / 8, QColor(31, 45, 61));
    return image;
}

bool writePicture(const QString &path, const QImage &image)
{
    QString error;
    return QDir().mkpath(QFileInfo(path).absolutePath()) && rv::writeJpegFile(image, path, 90, &error);
}

} // namespace

class TstReport : public QObject
{
    Q_OBJECT
    static constexpr int kWaitMs = 30000;
    TestWebView *m_view = nullptr;
    QStringList m_errors; // what the page reported as errors since the last load

    QJsonValue eval(const QString &js) { return evaluateNow(m_view, js); }
    // The middle of an element of the report, in the view's pixels.
    QPoint centreOf(const QString &selector)
    {
        const QString quoted =
            QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact));
        const QJsonObject r =
            eval(QStringLiteral("(() => { const r = document.querySelector(%1[0]).getBoundingClientRect();"
                                " return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()")
                     .arg(quoted))
                .toObject();
        return QPoint(int(r.value(QStringLiteral("x")).toDouble()),
                      int(r.value(QStringLiteral("y")).toDouble()));
    }
    int visibleCards()
    {
        return eval(QStringLiteral("document.querySelectorAll('.card:not([hidden])').length")).toInt(-1);
    }
    QString current()
    {
        return eval(QStringLiteral("document.querySelector('.card.current')?.dataset.index ?? ''"))
            .toString();
    }
    bool viewerOpen() { return !eval(QStringLiteral("document.getElementById('viewer').hidden")).toBool(); }

    bool open(const QString &report)
    {
        m_errors.clear();
        return loadAndWait(m_view, QUrl::fromLocalFile(report).toString(), kWaitMs);
    }

    // A run against its baseline as the capture tool writes it: `changed` changed shots among
    // `pages` pages of two sizes, one new shot, one shot of the baseline the run did not take. The
    // pictures are `shrink` times smaller than their sizes say, for runs of many pages.
    QString makeRun(const QString &out, int pages, const QList<int> &changed, int shrink = 1)
    {
        rv::Manifest m;
        m.sizes = {QStringLiteral("1024x768"), QStringLiteral("480x320")};
        m.compared = true;
        m.baselineFolder = out + QStringLiteral("/../baseline");
        m.threshold = 0.1;
        const QImage wide = pagePicture(1024 / shrink, 768 / shrink, QColor(74, 144, 226));
        const QImage narrow = pagePicture(480 / shrink, 320 / shrink, QColor(74, 144, 226));
        for (int i = 0; i < pages; ++i) {
            rv::ManifestPage page;
            page.address = QStringLiteral("https://example.org/page-%1#a?b").arg(i);
            page.name = QStringLiteral("example.org_page-%1").arg(i);
            page.position = i;
            page.status = QStringLiteral("ok");
            page.browser = QStringLiteral("local");
            for (const QString &size : m.sizes) {
                const bool isWide = size == u"1024x768";
                rv::ManifestShot shot;
                shot.size = size;
                // A name that needs escaping in an address: '#' and '%' stay part of it.
                shot.file = page.name + QStringLiteral("/%1 #%.jpg").arg(size);
                shot.status = QStringLiteral("written");
                shot.width = isWide ? 1024 : 480;
                shot.height = isWide ? 768 : 320;
                shot.ms = 120;
                rv::ShotDiff diff;
                diff.status = QStringLiteral("same");
                const int index = i * 2 + (isWide ? 0 : 1);
                if (changed.contains(index)) {
                    diff.status = QStringLiteral("changed");
                    diff.changedPixels = 5000;
                    diff.ratio = 0.0064;
                    diff.file = QStringLiteral("_report/%1/%2 #%.diff.png").arg(page.name, size);
                    diff.baseline = QStringLiteral("_report/%1/%2 #%.baseline.jpg").arg(page.name, size);
                    const QImage before = isWide ? wide : narrow;
                    const QImage after = pagePicture(before.width(), before.height(), QColor(200, 60, 60));
                    if (!writePicture(QDir(out).filePath(shot.file), after) ||
                        !writePicture(QDir(out).filePath(diff.baseline), before))
                        return QString();
                    rv::DiffPicture picture;
                    QString error;
                    rv::comparePictures(
                        rv::PictureSource::fromFile(QDir(out).filePath(diff.baseline), &error),
                        rv::PictureSource::fromFile(QDir(out).filePath(shot.file), &error), {}, &picture);
                    if (!rv::writeDiffPicture(picture, QDir(out).filePath(diff.file), &error))
                        return QString();
                } else if (!writePicture(QDir(out).filePath(shot.file), isWide ? wide : narrow)) {
                    return QString();
                }
                if (i == pages - 1 && !isWide)
                    diff.status = QStringLiteral("new");
                shot.diff = diff;
                page.shots << shot;
            }
            m.pages << page;
        }
        rv::MissingShot missing{QStringLiteral("https://example.org/gone"), QStringLiteral("1024x768"), QString(),
                                QStringLiteral("example.org_gone/1024x768.jpg"),
                                QStringLiteral("_report/example.org_gone/1024x768.baseline.jpg")};
        if (!writePicture(QDir(out).filePath(missing.copy), wide))
            return QString();
        m.missing << missing;
        QString path, error;
        if (!rv::writeRunReport(out, m, &path, &error))
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        m_view = new TestWebView;
        m_view->SetWidth(1280);
        m_view->SetHeight(900);
        m_view->show();
        // Script errors, console errors and pictures that fail to load, of every page of the view.
        auto *session = m_view->session();
        session->on(QStringLiteral("Runtime.exceptionThrown"), [this](const QJsonObject &params) {
            m_errors << params.value(QStringLiteral("exceptionDetails"))
                            .toObject()
                            .value(QStringLiteral("text"))
                            .toString();
        });
        session->on(QStringLiteral("Runtime.consoleAPICalled"), [this](const QJsonObject &params) {
            if (params.value(QStringLiteral("type")).toString() == u"error")
                m_errors << QString::fromUtf8(
                    QJsonDocument(params.value(QStringLiteral("args")).toArray()).toJson());
        });
        session->on(QStringLiteral("Log.entryAdded"), [this](const QJsonObject &params) {
            const QJsonObject entry = params.value(QStringLiteral("entry")).toObject();
            if (entry.value(QStringLiteral("level")).toString() == u"error")
                m_errors << entry.value(QStringLiteral("text")).toString() + u' ' +
                                entry.value(QStringLiteral("url")).toString();
        });
        QVERIFY(loadAndWait(m_view, QStringLiteral("about:blank")));
        session->send(QStringLiteral("Runtime.enable"));
        session->send(QStringLiteral("Log.enable"));
    }
    void cleanupTestCase() { delete m_view; }

    void cardsFilterKeysAndSlider()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out"));
        // 6 pages of two sizes: shots 1, 4 and 9 changed, the last one new, one missing.
        const QString report = makeRun(out, 6, {1, 4, 9});
        QVERIFY(!report.isEmpty());
        QVERIFY(open(report));

        QCOMPARE(eval(QStringLiteral("document.querySelectorAll('.card').length")).toInt(), 13);
        // With changes to look at, the page opens on them: 3 changed, 1 new, 1 missing.
        QTRY_COMPARE_WITH_TIMEOUT(visibleCards(), 5, 5000);
        QVERIFY(eval(QStringLiteral("document.getElementById('changedOnly').checked")).toBool());
        QVERIFY2(
            eval(QStringLiteral("document.getElementById('summary').textContent"))
                .toString()
                .contains(QStringLiteral("3 изменено")),
            qPrintable(eval(QStringLiteral("document.getElementById('summary').textContent")).toString()));
        // The figures of a change are on its card.
        const QString card =
            eval(QStringLiteral("document.querySelector('.card.changed').textContent")).toString();
        QVERIFY2(card.contains(QStringLiteral("0,64")) && card.contains(QStringLiteral("480x320")),
                 qPrintable(card));

        // A click on the filter shows every card again.
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, centreOf(QStringLiteral("#changedOnly")));
        QTRY_COMPARE_WITH_TIMEOUT(visibleCards(), 13, 5000);

        // J and K go from change to change, past the cards that did not change.
        QTest::keyClick(m_view, Qt::Key_J);
        QTRY_COMPARE_WITH_TIMEOUT(current(), QStringLiteral("1"), 5000);
        QTest::keyClick(m_view, Qt::Key_J);
        QTRY_COMPARE_WITH_TIMEOUT(current(), QStringLiteral("4"), 5000);
        QTest::keyClick(m_view, Qt::Key_K);
        QTRY_COMPARE_WITH_TIMEOUT(current(), QStringLiteral("1"), 5000);

        // Enter opens the baseline and the new picture laid over each other; the slider moves the
        // edge between them.
        QTest::keyClick(m_view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(viewerOpen(), 5000);
        const QString clip = QStringLiteral("document.querySelector('#overlay img.top').style.clipPath");
        QCOMPARE(eval(clip).toString(), QStringLiteral("inset(0px 0px 0px 50%)"));
        QTRY_VERIFY_WITH_TIMEOUT(
            eval(QStringLiteral("document.querySelector('#overlay img.under').complete && "
                                "document.querySelector('#overlay img.under').naturalWidth"))
                    .toInt() == 480,
            5000);
        const QPoint slider = centreOf(QStringLiteral("#slider"));
        const int width =
            eval(QStringLiteral("document.getElementById('slider').getBoundingClientRect().width")).toInt();
        const QString edge = QStringLiteral("parseFloat(%1.split(' ').pop())").arg(clip);
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, slider + QPoint(width / 2 - 2, 0));
        QTRY_VERIFY_WITH_TIMEOUT(
            eval(QStringLiteral("Number(document.getElementById('slider').value)")).toInt() > 90, 5000);
        QVERIFY2(eval(edge).toDouble() > 90, qPrintable(eval(clip).toString()));
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, slider - QPoint(width / 2 - 2, 0));
        QTRY_VERIFY_WITH_TIMEOUT(
            eval(QStringLiteral("Number(document.getElementById('slider').value)")).toInt() < 10, 5000);
        QVERIFY2(eval(edge).toDouble() < 10, qPrintable(eval(clip).toString()));
        // In the overlay J goes on to the next change and shows it.
        QTest::keyClick(m_view, Qt::Key_J);
        QTRY_COMPARE_WITH_TIMEOUT(current(), QStringLiteral("4"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(eval(QStringLiteral("document.querySelector('#overlay img.under').src"))
                                     .toString()
                                     .contains(QStringLiteral("example.org_page-2")),
                                 5000);
        QTest::keyClick(m_view, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!viewerOpen(), 5000);

        // Every picture of the page loads from its folder: scrolled through, none fails.
        eval(QStringLiteral("window.scrollTo(0, document.body.scrollHeight)"));
        QTRY_VERIFY_WITH_TIMEOUT(
            eval(QStringLiteral("[...document.images].every(i => i.complete && i.naturalWidth > 0)"))
                .toBool(),
            10000);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    }

    // Two thousand cards open at once; the thumbnails load as they come into view.
    void manyCardsLoadLazily()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out"));
        const QString report = makeRun(out, 1000, {7, 1500}, 16);
        QVERIFY(!report.isEmpty());
        QVERIFY(open(report));
        QCOMPARE(eval(QStringLiteral("document.querySelectorAll('.card').length")).toInt(), 2001);
        // Show them all, as a person looking through every shot would.
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, centreOf(QStringLiteral("#changedOnly")));
        QTRY_COMPARE_WITH_TIMEOUT(visibleCards(), 2001, 5000);
        QTest::qWait(500);
        const QString loaded =
            QStringLiteral("[...document.images].filter(i => i.complete && i.naturalWidth > 0).length");
        const int first = eval(loaded).toInt();
        QVERIFY2(first > 0 && first < 200, qPrintable(QString::number(first)));
        eval(QStringLiteral("window.scrollTo(0, document.body.scrollHeight / 2)"));
        QTRY_VERIFY_WITH_TIMEOUT(eval(loaded).toInt() > first, 10000);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    }
};

ENGINE_TEST_MAIN(TstReport)
#include "tst_report.moc"
