// The control used as a browser tab is: dragging with a button held, the page's pop-ups (lists,
// pickers, suggestions) shown and answered, by mouse and by keys.
#include "engine/chromium/pagepopup.h"
#include "enginetest.h"
#include "testwindow.h"

#include <QCalendarWidget>
#include <QColorDialog>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimeEdit>
#include <memory>

class TstWindowInput : public QObject
{
    Q_OBJECT
    static constexpr int kWaitMs = 30000;
    std::unique_ptr<TestWindow<TestWebView>> m_w;

    WebView *web() const { return qobject_cast<WebView *>(m_w->form.WB.data()); }
    QString pageLog() const { return ::pageLog(web()); }
    QString eval(const QString &js) const { return evaluateNow(web(), js).toVariant().toString(); }
    QListWidget *shownList() const { return qobject_cast<QListWidget *>(web()->popup()->widget()); }
    static QStringList texts(const QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // Opens the list of the <select> by a click, as a user does; null when it did not open.
    QListWidget *openFruit()
    {
        QTest::mouseClick(web(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 180));
        QElapsedTimer t;
        t.start();
        while (!web()->popup()->isOpen() && t.elapsed() < 5000)
            QTest::qWait(10);
        return shownList();
    }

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
        // Tests below change the view's size directly, past the window's list.
        web()->SetDeviceScale(1);
        web()->SetWidth(1024);
        web()->SetHeight(768);
        QVERIFY(m_w->go(fixturePage(QStringLiteral("input.html"))));
        QTRY_COMPARE_WITH_TIMEOUT(eval(QStringLiteral("innerWidth + 'x' + innerHeight")),
                                  QStringLiteral("1024x768"), 10000);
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
        // The thumb is a third of the bar, so the press meets it however the bar is drawn; dragged
        // past the bar's end, the list is at its end.
        QTest::newRow("scroll bar")
            << QPoint(747, 80) << QPoint(747, 250)
            << "(function (s) { return String(s.scrollTop > 0 && s.scrollTop == "
               "s.scrollHeight - s.clientHeight) })(document.getElementById('scroller'))"
            << "true" << false;
    }
    void drag()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        QFETCH(bool, pageHearsMoves);
        // The pointer comes to the start first, as a hand brings it (a scroll bar's thumb may
        // take its hovered shape first). Only the moves of the drag itself are counted: a
        // browser may also tell a new page of a move of its own.
        QTest::mouseMove(web(), from);
        QTest::qWait(100);
        eval(QStringLiteral("delete document.body.dataset.moves, ''"));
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
    // A click on a <select> shows its options under it, the chosen one marked; a click on an
    // option chooses it, and the page hears it as from its own list.
    void selectByMouse()
    {
        QListWidget *list = openFruit();
        QVERIFY(list);
        QCOMPARE(texts(list), QStringList({"Яблоко", "Банан", "Вишня", "Груша"}));
        QCOMPARE(list->currentRow(), 0);
        const QPoint fieldBottom = web()->mapToGlobal(QPoint(10, 170));
        QVERIFY(list->mapToGlobal(QPoint(0, 0)).y() > fieldBottom.y());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(2)).center());
        QTRY_COMPARE_WITH_TIMEOUT(pageLog(), QStringLiteral("input:fruit|change:fruit=Вишня|"), 5000);
        QVERIFY(!web()->popup()->isOpen());
        QCOMPARE(eval(QStringLiteral("document.activeElement.id")), QStringLiteral("fruit"));
    }

    // The keys of a browser: arrows on the closed list change it in the page; Space, Alt+Down
    // open the list, where arrows, a letter and Enter choose and Escape leaves it as it was.
    void selectByKeys_data()
    {
        QTest::addColumn<QList<int>>("keys"); // to the view, then (after a 0) to the open list
        QTest::addColumn<QString>("letter");  // typed in the open list
        QTest::addColumn<QString>("log");
        QTest::newRow("arrow on the closed list")
            << QList<int>{Qt::Key_Down} << QString() << "key:ArrowDown|input:fruit|change:fruit=Банан|";
        QTest::newRow("space, arrows, Enter")
            << QList<int>{Qt::Key_Space, 0, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << QString()
            << "key: |input:fruit|change:fruit=Вишня|";
        QTest::newRow("Alt+Down, a letter, Enter")
            << QList<int>{int(Qt::AltModifier) | Qt::Key_Down, 0, Qt::Key_Return} << "Г"
            << "key:Alt|key:ArrowDown|input:fruit|change:fruit=Груша|";
        QTest::newRow("Escape") << QList<int>{Qt::Key_Space, 0, Qt::Key_Down, Qt::Key_Escape} << QString()
                                << "key: |";
    }
    void selectByKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, letter);
        QFETCH(QString, log);
        // The list focused, as after a click and Escape.
        QListWidget *list = openFruit();
        QVERIFY(list);
        QTest::keyClick(list, Qt::Key_Escape);
        QTRY_VERIFY(!web()->popup()->isOpen());
        // The window's keys are the page's again.
        QTRY_VERIFY(web()->window()->focusWidget() == web());
        evaluateNow(web(), QStringLiteral("document.body.dataset.log = ''"));
        bool inList = false;
        for (const int k : keys) {
            if (k == 0) {
                QTRY_VERIFY_WITH_TIMEOUT(web()->popup()->isOpen(), 5000);
                list = shownList();
                QVERIFY(list);
                if (!letter.isEmpty())
                    type(list, letter);
                inList = true;
                continue;
            }
            QTest::keyClick(inList ? static_cast<QWidget *>(list) : web(),
                            Qt::Key(k & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(k & Qt::KeyboardModifierMask));
        }
        QTRY_COMPARE_WITH_TIMEOUT(pageLog(), log, 5000);
        QTRY_VERIFY(!web()->popup()->isOpen());
    }

    // A list shown as a box in the page is the page's own: clicks with Ctrl choose several.
    void multipleSelect()
    {
        // Rows of equal height fill the box (its options have no boxes of their own).
        auto optionAt = [this](int i) {
            const QJsonObject r =
                evaluateNow(web(),
                            QStringLiteral("(function (s) { var r = s.getBoundingClientRect(); return {x: "
                                           "r.left + 20, y: r.top + s.clientTop + s.clientHeight / s.size * "
                                           "(%1 + 0.5)}; })(document.getElementById('many'))")
                                .arg(i))
                    .toObject();
            return QPoint(qRound(r.value(QStringLiteral("x")).toDouble()),
                          qRound(r.value(QStringLiteral("y")).toDouble()));
        };
        QTest::mouseClick(web(), Qt::LeftButton, Qt::NoModifier, optionAt(1));
        QTest::mouseClick(web(), Qt::LeftButton, Qt::ControlModifier, optionAt(2));

        QTRY_VERIFY_WITH_TIMEOUT(pageLog().endsWith(QLatin1String("change:many=two,three|")), 5000);
        QVERIFY(!web()->popup()->isOpen());
    }

    // Date, time and colour fields open the window's own picker; a datalist's suggestions follow
    // typing. The choice reaches the page as its input and change events.
    void pickers_data()
    {
        QTest::addColumn<QPoint>("at");     // a click there opens the picker
        QTest::addColumn<QString>("typed"); // or typing this into the field does
        QTest::addColumn<QString>("log");
        QTest::newRow("date") << QPoint(120, 270) << QString() << "input:date|change:date=2026-02-14|";
        QTest::newRow("time") << QPoint(290, 270) << QString() << "input:time|change:time=07:45|";
        QTest::newRow("colour") << QPoint(420, 270) << QString() << "input:color|change:color=#00ff00|";
        QTest::newRow("suggestions") << QPoint(60, 310) << QStringLiteral("м")
                                     << "input:city|input:city|change:city=Минск|";
    }
    void pickers()
    {
        QFETCH(QPoint, at);
        QFETCH(QString, typed);
        QFETCH(QString, log);
        QTest::mouseClick(web(), Qt::LeftButton, Qt::NoModifier, at);
        type(web(), typed);
        QTRY_VERIFY_WITH_TIMEOUT(web()->popup()->isOpen(), 5000);
        QWidget *shown = web()->popup()->widget();
        if (auto *calendar = qobject_cast<QCalendarWidget *>(shown)) {
            calendar->setSelectedDate(QDate(2026, 2, 14));
            QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
        } else if (auto *colours = qobject_cast<QColorDialog *>(shown)) {
            colours->setCurrentColor(Qt::green);
            colours->accept();
        } else if (auto *time = shown->findChild<QTimeEdit *>()) {
            time->setTime(QTime(7, 45));
            QTest::keyClick(time, Qt::Key_Return);
        } else {
            auto *list = qobject_cast<QListWidget *>(shown);
            QVERIFY(list);
            QCOMPARE(texts(list), QStringList({"Москва", "Минск"}));
            QTest::keyClick(web(), Qt::Key_Down);
            QTest::keyClick(web(), Qt::Key_Down);
            QTest::keyClick(web(), Qt::Key_Return);
        }
        QTRY_COMPARE_WITH_TIMEOUT(pageLog(), log, 5000);
        QTRY_VERIFY(!web()->popup()->isOpen());
    }

    // Over changes of size, pixel ratio and the whole-page fit, every picture the control shows is
    // of the page laid out for the size it has now, at the control's own pixels: the page's
    // colours for that width and height are where they belong.
    void noFrameAtTheWrongScale()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("mediaquery.html"))));
        struct Step
        {
            double scale;
            QSize css;
            bool whole;
            QColor top, bottom; // mediaquery.html's colours for that width and height
        };
        const QColor red(255, 0, 0), blue(0, 0, 255), lowRed(128, 0, 0), lowGreen(0, 128, 0),
            lowBlue(0, 0, 128);
        const std::vector<Step> steps = {{1, {480, 320}, false, red, lowRed},
                                         {1, {1024, 768}, false, blue, lowGreen},
                                         {3, {390, 844}, false, red, lowBlue},
                                         {1, {1024, 768}, true, blue, lowGreen},
                                         {2, {480, 320}, false, red, lowRed}};
        Step now = steps.front();
        int shown = 0;
        QStringList wrong;
        auto matches = [this, &now] {
            const QRect visible = web()->visibleRegion().boundingRect();
            bool any = false;
            for (const auto &[cssY, colour] :
                 {std::pair{10, now.top}, std::pair{now.css.height() / 2 + 10, now.bottom}}) {
                const QPoint p(qRound(20 * now.scale), qRound(cssY * now.scale));
                if (!visible.contains(p))
                    continue;
                any = true;
                if (!nearColour(web()->grab(QRect(p, QSize(1, 1))).toImage().pixel(0, 0), colour, 24))
                    return false;
            }
            return any;
        };
        connect(web(), &WebView::frameShown, this, [&] {
            ++shown;
            if (!matches())
                wrong << QStringLiteral("%1x%2@%3%4 frame %5")
                                 .arg(now.css.width())
                                 .arg(now.css.height())
                                 .arg(now.scale)
                                 .arg(now.whole ? QStringLiteral(" whole") : QString())
                                 .arg(shown) +
                             QStringLiteral(" (%1, top %2, middle %3)")
                                 .arg(QStringLiteral("%1x%2")
                                          .arg(web()->shownFrame().width())
                                          .arg(web()->shownFrame().height()),
                                      QColor(web()->shownFrame().pixel(20, 10)).name(),
                                      QColor(web()->shownFrame().pixel(
                                                 20, qMin(web()->shownFrame().height() - 1, 170)))
                                          .name());
        });
        for (int round = 0; round < 2; ++round) {
            for (const Step &step : steps) {
                now = step;
                shown = 0;
                web()->SetDeviceScale(step.scale);
                web()->SetWidth(step.css.width());
                web()->SetHeight(step.css.height());
                if (step.whole) {
                    web()->SetScreenHeight(step.css.height());
                    QVERIFY(measureNow(web()));
                    web()->SetWholePageHeight(step.css.height() + 20);
                }
                QTRY_VERIFY2_WITH_TIMEOUT(
                    shown > 0 && matches(),
                    qPrintable(QStringLiteral("%1x%2@%3 shown %4 visible %5,%6 %7x%8")
                                   .arg(step.css.width())
                                   .arg(step.css.height())
                                   .arg(step.scale)
                                   .arg(shown)
                                   .arg(web()->visibleRegion().boundingRect().x())
                                   .arg(web()->visibleRegion().boundingRect().y())
                                   .arg(web()->visibleRegion().boundingRect().width())
                                   .arg(web()->visibleRegion().boundingRect().height())),
                    10000);
            }
        }
        disconnect(web(), &WebView::frameShown, this, nullptr);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

    // At every pixel ratio the control shows the page as sharp as its snapshot: the part in view
    // is the same picture, pixel for pixel (but for the JPEG coding of both).
    void sharpAtEveryRatio_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1") << 1.0;
        QTest::newRow("2") << 2.0;
        QTest::newRow("3") << 3.0;
    }
    void sharpAtEveryRatio()
    {
        QFETCH(double, scale);
        web()->SetDeviceScale(scale);
        web()->SetWidth(300);
        web()->SetHeight(200);
        const QImage file = captureNow(web());
        QCOMPARE(file.size(), QSize(qRound(300 * scale), qRound(200 * scale)));
        const QRect part =
            web()->visibleRegion().boundingRect().intersected(QRect(0, 0, 300 * scale, 100 * scale));
        QVERIFY(!part.isEmpty());
        // The text of the page's first line, compared once the control shows it.
        auto difference = [&] {
            const QImage shown = web()->grab(part).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage taken = file.copy(part).convertToFormat(QImage::Format_RGB32);
            double sum = 0;
            for (int y = 0; y < part.height(); ++y) {
                for (int x = 0; x < part.width(); ++x)
                    sum += qAbs(qGray(shown.pixel(x, y)) - qGray(taken.pixel(x, y)));
            }
            return sum / (part.width() * part.height());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(difference() < 1.5, qPrintable(QString::number(difference())), 10000);
        // A page at rest is not photographed again and again (once more when the frames stop is
        // how its last state is made sure of). It settles first: on a busy machine the last
        // pictures of the change come late.
        QTest::qWait(3000);
        const quint64 shown = web()->framesShown();
        QTest::qWait(2000);
        QVERIFY2(web()->framesShown() - shown <= 2,
                 qPrintable(QString::number(web()->framesShown() - shown)));
        // A change of the page at rest is shown.
        evaluateNow(web(),
                    QStringLiteral("document.getElementById('text').style.background = 'rgb(0, 0, 0)'"));
        const QPoint p(qRound(30 * scale), qRound(20 * scale));
        QTRY_VERIFY_WITH_TIMEOUT(
            nearColour(web()->grab(QRect(p, QSize(1, 1))).toImage().pixel(0, 0), Qt::black, 24), 10000);
    }

    // After a change of size the view follows a moving page with the frames of one screencast:
    // it is started again only to fetch the page once it has come to rest.
    void framesFollowAMovingPage()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("moving.html"))));
        web()->SetWidth(800);
        web()->SetHeight(600);
        QTRY_COMPARE_WITH_TIMEOUT(eval(QStringLiteral("innerWidth + 'x' + innerHeight")),
                                  QStringLiteral("800x600"), 5000);
        QTest::qWait(500);
        const quint64 starts = web()->screencastStarts(), shown = web()->framesShown();
        QTest::qWait(1500);
        QVERIFY(web()->framesShown() > shown + 5);
        QVERIFY2(web()->screencastStarts() - starts <= 1,
                 qPrintable(QString::number(web()->screencastStarts() - starts)));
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
