// The control used as a browser tab is: dragging with a button held, the page's pop-ups (lists,
// pickers, suggestions) shown and answered, by mouse and by keys.
#include "enginetest.h"
#include "testwindow.h"

#include <QMouseEvent>
#include <memory>

class TstWindowInput : public QObject
{
    Q_OBJECT
    static constexpr int kWaitMs = 30000;
    std::unique_ptr<TestWindow<TestWebView>> m_w;

    WebView *web() const { return qobject_cast<WebView *>(m_w->form.WB.data()); }
    QString pageLog() const
    {
        return evaluateNow(web(), QStringLiteral("document.body.dataset.log || ''")).toString();
    }
    QString eval(const QString &js) const { return evaluateNow(web(), js).toVariant().toString(); }

private slots:
    void initTestCase()
    {
        m_w = std::make_unique<TestWindow<TestWebView>>();
        QVERIFY(m_w->ready());
        QVERIFY(m_w->showAndWaitForStartPage(kWaitMs));
    }
    void cleanupTestCase() { m_w.reset(); }
    void init()
    {
        m_w->pick(0);
        QVERIFY(m_w->go(fixturePage(QStringLiteral("input.html"))));
    }

    // Dragging with the button held does in the page what it does in a browser, with the button
    // reported on every move the page hears; the moves come in a burst, as from a busy event loop.
    void drag_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QString>("check"); // a script whose value shows the drag's effect
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("pageHearsMoves");
        QTest::newRow("text selection")
            << QPoint(12, 20) << QPoint(300, 20) << "getSelection().toString().slice(0, 16)"
            << "Select this sent" << true;
        QTest::newRow("range") << QPoint(16, 58) << QPoint(250, 58) << "document.body.dataset.log"
                               << "range:100|" << true;
        QTest::newRow("drag and drop") << QPoint(30, 100) << QPoint(250, 110) << "document.body.dataset.log"
                                       << "drop:box|" << true;
        QTest::newRow("scroll bar") << QPoint(742, 76) << QPoint(742, 250)
                                    << "String(document.getElementById('scroller').scrollTop)"
                                    << "865" << false;
    }
    void drag()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        QFETCH(bool, pageHearsMoves);
        QTest::mousePress(web(), Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 20; ++i)
            QTest::mouseMove(web(), from + (to - from) * i / 20);
        QTest::mouseRelease(web(), Qt::LeftButton, Qt::NoModifier, to);
        QTRY_COMPARE_WITH_TIMEOUT(eval(check), expected, 5000);
        const QString heard = eval(QStringLiteral("document.body.dataset.moves || ''"));
        if (pageHearsMoves)
            QVERIFY2(!heard.isEmpty() && !heard.contains(QLatin1String(":0")), qPrintable(heard));
        // After the release the mouse is the page's again, with no button held.
        for (int x = 500; x <= 560; x += 20) {
            QTest::mouseMove(web(), QPoint(x, 400));
            QTest::qWait(50);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            eval(QStringLiteral("document.body.dataset.moves")).endsWith(QLatin1String("560:0 ")), 5000);
    }
    // The page's own menu on the right button.
    void contextMenu()
    {
        QTest::mouseClick(web(), Qt::RightButton, Qt::NoModifier, QPoint(450, 190));
        QTRY_COMPARE_WITH_TIMEOUT(pageLog(), QStringLiteral("contextmenu|"), 5000);
    }
};

ENGINE_TEST_MAIN(TstWindowInput)
#include "tst_window_input.moc"
