#include "core/sizeentry.h"
#include "enginetest.h"
#include "testwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <algorithm>
#include <memory>

// The window on the real engine: navigation from the address box, the status line, and the
// height of the view following local pages whose heights are known.
class TstWindowViewport : public QObject
{
    Q_OBJECT
    static constexpr int kWaitMs = 30000;

    std::unique_ptr<TestWindow<TestWebView>> m_w;

    WebView *web() const { return qobject_cast<WebView *>(m_w->form.WB.data()); }

    // The way a user picks an entry: select it and report the activation.
    void pick(const QString &entry)
    {
        const int i = m_w->form.SizeCombo->findText(entry);
        QVERIFY2(i >= 0, qPrintable(entry));
        m_w->pick(i);
    }

    // Unchecked box, entry 1024x768 applied.
    void reset()
    {
        if (m_w->form.HeightBox->isChecked())
            m_w->form.HeightBox->click();
        pick(QStringLiteral("1024x768"));
        QCOMPARE(m_w->form.WB->size(), QSize(1024, 768));
    }

    // Waits until the form's own measurement of the current page has answered (the engine runs
    // scripts in order) and returns the height a fit would give: nothing for a page without a body.
    std::optional<qint32> settle()
    {
        const auto metrics = measureNow(m_w->form.WB);
        return metrics ? rv::fittedHeight(*metrics) : std::nullopt;
    }

private slots:
    void initTestCase()
    {
        m_w = std::make_unique<TestWindow<TestWebView>>();
        QVERIFY(m_w->ready());
        QVERIFY(m_w->showAndWaitForStartPage(kWaitMs));
        QVERIFY(web());
    }
    void cleanup()
    {
        QCOMPARE(m_w->dialogs.errors, QStringList());
        QCOMPARE(m_w->dialogs.generalErrors, QStringList());
    }
    void cleanupTestCase() { m_w.reset(); }

    void navigation_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain path") << fixturePage(QStringLiteral("heights.html")) << "heights.html"
                                    << "heights";
        QTest::newRow("file url") << QUrl::fromLocalFile(fixturePage(QStringLiteral("links.html"))).toString()
                                  << "links.html"
                                  << "links";
    }
    void navigation()
    {
        QFETCH(QString, address);
        QFETCH(QString, file);
        QFETCH(QString, title);
        reset();
        // What the status line said right after each progress report.
        QStringList shown;
        auto conn = connect(m_w->form.WB.data(), &BrowserView::ProgressChange, this,
                            [&] { shown << m_w->form.StatusText(); });
        const int before = m_w->form.AddressBox->count();
        QVERIFY(m_w->go(address));
        disconnect(conn);

        QCOMPARE(evaluateNow(web(), QStringLiteral("location.href")).toString(),
                 QUrl::fromLocalFile(fixturePage(file)).toString());
        QCOMPARE(evaluateNow(web(), QStringLiteral("document.title")).toString(), title);
        QCOMPARE(m_w->form.AddressBox->count(), before + 1);
        QCOMPARE(m_w->form.AddressBox->itemText(0), address);
        // The loading counter was shown while the page loaded.
        QVERIFY(!shown.isEmpty());
        for (const QString &text : std::as_const(shown))
            QVERIFY2(text.startsWith(QStringLiteral("Загрузка (")), qPrintable(text));
        // Navigation complete comes after the last progress report, and nothing refills the line.
        QCOMPARE(m_w->form.StatusText(), QString());
        QTest::qWait(300);
        QCOMPARE(m_w->form.StatusText(), QString());
        QCOMPARE(m_w->form.WB->size(), QSize(1024, 768));
    }

    void linkHover()
    {
        reset();
        QVERIFY(m_w->go(fixturePage(QStringLiteral("links.html"))));
        QWidget *target = web();
        // The link covers (0,0)-(300,100) of the page; the first move may only enter the view.
        QTest::mouseMove(target, QPoint(600, 500));
        QTest::mouseMove(target, QPoint(50, 50));
        QTRY_COMPARE_WITH_TIMEOUT(m_w->form.StatusText(), QStringLiteral("http://example.invalid/next.html"),
                                  10000);
        QTest::mouseMove(target, QPoint(600, 500));
        QTRY_COMPARE_WITH_TIMEOUT(m_w->form.StatusText(), QString(), 10000);
    }

    void fitOnCheck_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("height");
        // The numbers are worked out in each fixture.
        QTest::newRow("root taller than body") << "heights.html" << 1540;
        QTest::newRow("inline body margins") << "margins.html" << 1040;
        QTest::newRow("style sheet margins") << "stylesheet-margins.html" << 1030;
        QTest::newRow("reflow at 1024") << "reflow.html" << 2420;
    }
    void fitOnCheck()
    {
        QFETCH(QString, page);
        QFETCH(int, height);
        reset();
        QVERIFY(m_w->go(fixturePage(page)));
        QCOMPARE(m_w->form.WB->size(), QSize(1024, 768));

        QSignalSpy fitted(&m_w->form, &TMainForm::HeightFitted);
        m_w->form.HeightBox->click();
        QTRY_COMPARE_WITH_TIMEOUT(fitted.count(), 1, kWaitMs);
        QCOMPARE(fitted.at(0).at(0).toInt(), height);
        QCOMPARE(m_w->form.WB->size(), QSize(1024, height));

        // Checking again after unchecking gives the same height: the fit does not feed on itself.
        m_w->form.HeightBox->click();
        QCOMPARE(m_w->form.WB->size(), QSize(1024, 768));
        m_w->form.HeightBox->click();
        QTRY_COMPARE_WITH_TIMEOUT(fitted.count(), 2, kWaitMs);
        QCOMPARE(m_w->form.WB->size(), QSize(1024, height));

        m_w->form.HeightBox->click();
        QCOMPARE(m_w->form.WB->size(), QSize(1024, 768));
        settle();
        QCOMPARE(m_w->form.WB->size(), QSize(1024, 768));
    }

    // With the box checked each completed page sets the height, shorter pages after taller ones
    // included; a page without a body leaves it.
    void followsNavigations()
    {
        reset();
        QSignalSpy fitted(&m_w->form, &TMainForm::HeightFitted);
        m_w->form.HeightBox->click();
        // The check fits the page already shown; let that answer land first.
        QTRY_COMPARE_WITH_TIMEOUT(fitted.count(), 1, kWaitMs);
        const struct
        {
            const char *page;
            int height;
        } steps[] = {{"reflow.html", 2420},  {"heights.html", 1540},
                     {"margins.html", 1040}, {"stylesheet-margins.html", 1030},
                     {"heights.html", 1540}, {"heights.html", 1540}};
        // A fit of the page before may still answer between the click and the start of the new
        // load (both pages' fits are then right for their page); wait for the new page's height.
        const auto fittedTo = [&fitted](int height) {
            return std::any_of(fitted.cbegin(), fitted.cend(), [height](const QList<QVariant> &args) {
                return args.at(0).toInt() == height;
            });
        };
        for (const auto &step : steps) {
            fitted.clear();
            QVERIFY(m_w->go(fixturePage(QString::fromLatin1(step.page))));
            QTRY_VERIFY_WITH_TIMEOUT(fittedTo(step.height), kWaitMs);
            settle();
            QCOMPARE(m_w->form.WB->size(), QSize(1024, step.height));
        }
    }

    void noBodyKeepsHeight()
    {
        reset();
        m_w->form.HeightBox->click();
        QVERIFY(m_w->go(fixturePage(QStringLiteral("heights.html"))));
        QTRY_COMPARE_WITH_TIMEOUT(m_w->form.WB->Height(), 1540, kWaitMs);
        // The height may have come from the check's fit of the page before, which was the same
        // page: the new page's own fit is answered only by now.
        settle();

        QSignalSpy fitted(&m_w->form, &TMainForm::HeightFitted);
        QVERIFY(m_w->go(fixturePage(QStringLiteral("nobody.svg"))));
        QVERIFY(m_w->form.WB->DocumentLoaded());
        QVERIFY(!settle().has_value());
        QCOMPARE(fitted.count(), 0);
        QCOMPARE(m_w->form.WB->size(), QSize(1024, 1540));

        // Checking the box on it changes nothing either.
        m_w->form.HeightBox->click();
        QCOMPARE(m_w->form.WB->size(), QSize(1024, 768));
        m_w->form.HeightBox->click();
        QVERIFY(!settle().has_value());
        QCOMPARE(fitted.count(), 0);
        QCOMPARE(m_w->form.WB->size(), QSize(1024, 768));
    }

    // The page in the window's view sees a visitor at a desktop size: a mouse, and a screen of the
    // size picked (screen.*, device-width and device-height).
    void desktopVisitor()
    {
        reset();
        QVERIFY(m_w->go(fixturePage(QStringLiteral("visitor.html"))));
        const QString said = QStringLiteral(
            "['(hover: hover)', '(pointer: fine)', '(any-hover: hover)', '(any-pointer: fine)', "
            "'(hover: none)', '(device-width: ' + innerWidth + 'px) and (device-height: ' + innerHeight + "
            "'px)'].map(q => q + ' ' + matchMedia(q).matches).join(', ') + ', screen ' + screen.width + 'x' "
            "+ "
            "screen.height + ', available ' + screen.availWidth + 'x' + screen.availHeight");
        for (const char *entry : {"1024x768", "480x320", "1920x1080"}) {
            pick(QString::fromLatin1(entry));
            const rv::ParsedSize size = rv::parseSizeEntry(QString::fromLatin1(entry));
            QTRY_COMPARE_WITH_TIMEOUT(
                evaluateNow(web(), QStringLiteral("innerWidth + 'x' + innerHeight")).toString(),
                QString::fromLatin1(entry), kWaitMs);
            QCOMPARE(evaluateNow(web(), said).toString(),
                     QStringLiteral("(hover: hover) true, (pointer: fine) true, (any-hover: hover) true, "
                                    "(any-pointer: fine) true, (hover: none) false, (device-width: %1px) and "
                                    "(device-height: %2px) true, screen %1x%2, available %1x%2")
                         .arg(size.width)
                         .arg(size.height));
        }
    }

    // Picking an entry with the box checked: its width, and the height of the page laid out at
    // that width; wider after narrower must shrink again.
    void sizeChoice()
    {
        reset();
        QVERIFY(m_w->go(fixturePage(QStringLiteral("reflow.html"))));
        QSignalSpy fitted(&m_w->form, &TMainForm::HeightFitted);
        m_w->form.HeightBox->click();
        QTRY_COMPARE_WITH_TIMEOUT(fitted.count(), 1, kWaitMs);
        QCOMPARE(m_w->form.WB->size(), QSize(1024, 2420));

        const struct
        {
            const char *entry;
            QSize size;
        } steps[] = {{"480x320", {480, 6020}},
                     {"1920x1080", {1920, 1320}},
                     {"768x1024", {768, 3520}},
                     {"1600x900", {1600, 1520}}};
        for (const auto &step : steps) {
            fitted.clear();
            pick(QString::fromLatin1(step.entry));
            QCOMPARE(m_w->form.WB->Width(), step.size.width());
            QTRY_COMPARE_WITH_TIMEOUT(fitted.count(), 1, kWaitMs);
            QCOMPARE(m_w->form.WB->size(), step.size);
        }
        // Unchecking gives the entry its own height back.
        m_w->form.HeightBox->click();
        QCOMPARE(m_w->form.WB->size(), QSize(1600, 900));
    }
};

ENGINE_TEST_MAIN(TstWindowViewport)
#include "tst_window_viewport.moc"
