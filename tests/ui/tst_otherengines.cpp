// "Генерация превью" in other engines than the one the window shows: the boxes on «О программе»
// (Chromium always, the others when installed, the choice kept per user) and the run that takes the
// page the control shows in each engine ticked, beside Chromium's files.
#include "core/engines.h"
#include "core/progresstext.h"
#include "engine/enginetexts.h"
#include "testwindow.h"
#include "ui/snapshotprogress.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

// A view of another engine whose load ends as the test says.
class OtherView : public FakeBrowser
{
public:
    enum class Load { Loads, Fails, Never };
    Load load = Load::Loads;
    bool Navigate(const QString &address, QString *error) override
    {
        if (!FakeBrowser::Navigate(address, error))
            return false;
        if (load != Load::Never)
            QTimer::singleShot(0, this, [this] { finishLoad(load == Load::Loads); });
        return true;
    }
};

struct Window : TestWindow<>
{
    // The views of other engines the window made, by engine (gone once the run is over).
    QList<QPair<QString, QPointer<FakeBrowser>>> made;
    // What each of them was asked to load, kept when they go.
    QStringList loadedThere;
    bool firefoxLoads = true;
    OtherView::Load firefoxLoad = OtherView::Load::Loads;

    Window() : TestWindow({.sizes = QStringList{"640x480", "320x240@2"}})
    {
        browser->documentLoaded = true;
        browser->location = QStringLiteral("https://example.org/after-redirect");
        form.SetOtherEngines({[](const QString &engine, QString *why) {
                                  if (engine == rv::kFirefox)
                                      return true;
                                  *why = QStringLiteral("WebKit not here");
                                  return false;
                              },
                              [this](const QString &engine) -> std::unique_ptr<BrowserView> {
                                  auto view = std::make_unique<OtherView>();
                                  view->load = firefoxLoad;
                                  view->navigateFails = !firefoxLoads;
                                  view->captureColour = QColor(0, 0, 200);
                                  made.append({engine, view.get()});
                                  FakeBrowser *made = view.get();
                                  QObject::connect(made, &BrowserView::DocumentComplete, made,
                                                   [this, made] { loadedThere = made->navigated; });
                                  return view;
                              }});
    }
    QStringList written() const
    {
        QStringList files;
        QDirIterator it(previews(), QDir::Files);
        while (it.hasNext())
            files << QFileInfo(it.next()).fileName();
        files.sort();
        return files;
    }
};

QImage picture(const QString &path)
{
    rv::JpegImage jpeg;
    return jpeg.load(path) ? jpeg.image() : QImage();
}

} // namespace

class TstOtherEngines : public QObject
{
    Q_OBJECT

private slots:
    // A box an engine of the table, one below the other in its order, each saying where its files
    // go; the note under them names the engine the page is shown in and the others.
    void boxesFromTheTable()
    {
        Window w;
        QVERIFY(w.ready());
        const QStringList texts{QStringLiteral("Chromium"),
                                QStringLiteral("Firefox (файлы РАЗМЕР.firefox.jpg)"),
                                QStringLiteral("WebKit (файлы РАЗМЕР.webkit.jpg)")};
        QCOMPARE(rv::knownEngines().size(), texts.size());
        int above = -1;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QCheckBox *box = w.form.EngineBox(rv::knownEngines().at(i));
            QVERIFY(box);
            QCOMPARE(box->text(), texts.at(i));
            QVERIFY2(box->y() > above, qPrintable(box->text()));
            above = box->y();
        }
        QVERIFY(w.form.EnginesNote->y() > above);
        QCOMPARE(w.form.EnginesNote->text(),
                 QStringLiteral("Страница на вкладке «Предпросмотр» показывается в Chromium;\n"
                                "в Firefox и WebKit она загружается и снимается при генерации превью."));
        QVERIFY(!w.form.EngineBox(QStringLiteral("opera")));
    }

    // Chromium is always ticked; an engine that is not installed cannot be, and says why.
    void boxes()
    {
        Window w;
        QVERIFY(w.ready());
        QVERIFY(w.form.EngineBox(rv::kChromium)->isChecked() &&
                !w.form.EngineBox(rv::kChromium)->isEnabled());
        QVERIFY(w.form.EngineBox(rv::kFirefox)->isEnabled());
        QVERIFY(!w.form.EngineBox(rv::kWebKit)->isEnabled());
        QCOMPARE(w.form.EngineBox(rv::kWebKit)->toolTip(), QStringLiteral("WebKit not here"));
        QVERIFY(!w.form.EngineBox(rv::kFirefox)->isChecked());
        // A click stores the choice; a window started later shows it.
        w.form.EngineBox(rv::kFirefox)->click();
        QCOMPARE(w.settings.snapshotEngines(), QStringList{rv::kFirefox});
        EngineSettings shared(QStringLiteral("resolvista"), w.tmp.filePath(QStringLiteral("engine.ini")));
        QCOMPARE(shared.snapshotEngines(), QStringList{rv::kFirefox});
    }

    // Ticked, the run takes every entry in Firefox too: the page the control shows (the address it
    // ended at), at each entry's size, into SIZE.firefox.jpg beside Chromium's.
    void runInFirefox()
    {
        Window w;
        w.form.EngineBox(rv::kFirefox)->click();
        w.form.BtnPreviewGenClick();
        QCOMPARE(w.written(), (QStringList{"320x240@2.firefox.jpg", "320x240@2.jpg", "640x480.firefox.jpg",
                                           "640x480.jpg"}));
        QCOMPARE(w.made.size(), 1);
        QCOMPARE(w.made.front().first, rv::kFirefox);
        QVERIFY(!w.made.front().second); // the window lets go of the views of a run
        QCOMPARE(w.loadedThere, QStringList{"https://example.org/after-redirect"});
        QCOMPARE(picture(w.preview(QStringLiteral("320x240@2.firefox.jpg"))).size(), QSize(640, 480));
        const QRgb blue = picture(w.preview(QStringLiteral("640x480.firefox.jpg"))).pixel(5, 5);
        QVERIFY(qBlue(blue) > 180 && qRed(blue) < 30);
        QVERIFY(w.dialogs.summaries.isEmpty());
        // Unticked again: Chromium alone.
        w.form.EngineBox(rv::kFirefox)->click();
        QDir(w.previews()).removeRecursively();
        QDir().mkpath(w.previews());
        w.form.BtnPreviewGenClick();
        QCOMPARE(w.written(), (QStringList{"320x240@2.jpg", "640x480.jpg"}));
    }

    // A page that does not load in the other engine: its entries are named in the run's summary,
    // with the engine; Chromium's files are there all the same.
    void pageNotLoadedThere()
    {
        Window w;
        w.firefoxLoads = false;
        w.form.EngineBox(rv::kFirefox)->click();
        w.form.BtnPreviewGenClick();
        QCOMPARE(w.written(), (QStringList{"320x240@2.jpg", "640x480.jpg"}));
        QCOMPARE(w.dialogs.summaries.size(), 1);
        QVERIFY2(w.dialogs.summaries.front().contains(QStringLiteral("640x480 (Firefox)")),
                 qPrintable(w.dialogs.summaries.front()));
    }

    // The page completes in the other engine without loading (an error page): its entries say so,
    // with the engine's reason, and none is photographed there.
    void pageFailsThere()
    {
        Window w;
        w.firefoxLoad = OtherView::Load::Fails;
        w.form.EngineBox(rv::kFirefox)->click();
        w.form.BtnPreviewGenClick();
        QCOMPARE(w.written(), (QStringList{"320x240@2.jpg", "640x480.jpg"}));
        QCOMPARE(w.made.size(), 1);
        QCOMPARE(w.dialogs.summaries.size(), 1);
        const QString reason = rv::texts::pageNotLoadedIn(QStringLiteral("Firefox"), QString());
        QVERIFY2(w.dialogs.summaries.front().endsWith(
                     QStringLiteral("640x480 (Firefox), 320x240@2 (Firefox) — ") + reason),
                 qPrintable(w.dialogs.summaries.front()));
    }

    // "Отмена" ends the wait for a page that does not finish loading in the other engine: the
    // run ends at once, its entries there cancelled, not given up at the end of the wait.
    void cancelWhileLoadingThere()
    {
        Window w;
        w.firefoxLoad = OtherView::Load::Never;
        w.form.EngineBox(rv::kFirefox)->click();
        bool clicked = false;
        // The wait would end by itself after a minute; long before that, the cancel has ended it.
        bool waitedOn = false;
        QTimer late;
        late.setSingleShot(true);
        QObject::connect(&late, &QTimer::timeout, &w.form, [&] { waitedOn = w.form.SnapshotRunning(); });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &w.form, [&] {
            // Chromium's entries are taken: the box now waits for Firefox's load.
            if (clicked || w.made.isEmpty() || !w.made.front().second)
                return;
            if (auto *progress = w.form.findChild<SnapshotProgress *>()) {
                clicked = true;
                progress->cancelButton()->click();
                late.start(15000);
            }
        });
        poll.start(20);
        w.form.BtnPreviewGenClick();
        QVERIFY(clicked);
        QVERIFY(!waitedOn);
        QVERIFY(!w.form.SnapshotRunning());
        QCOMPARE(w.written(), (QStringList{"320x240@2.jpg", "640x480.jpg"}));
        QCOMPARE(w.made.size(), 1);
        QVERIFY(!w.made.front().second);
        QCOMPARE(w.dialogs.summaries.size(), 1);
        QVERIFY2(w.dialogs.summaries.front().endsWith(
                     QStringLiteral("640x480 (Firefox), 320x240@2 (Firefox) — ") + rv::snapshotCancelled()),
                 qPrintable(w.dialogs.summaries.front()));
    }
};

QTEST_MAIN(TstOtherEngines)
#include "tst_otherengines.moc"
