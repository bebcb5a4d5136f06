// The window's browser control on the real browser as a user meets it: it shows the page at its
// size, takes mouse, wheel and keyboard, shows the page's cursor, and brings the page's dialogs,
// file fields and new windows to the window, and says the code of a page its server answers with
// an error.
#include "core/emulationlevels.h"
#include "enginetest.h"
#include "sitetest.h"
#include "testwindow.h"
#include "ui/pagecontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>
#include <memory>

namespace {

// A key with Ctrl held, as the window system reports it: the text is a control character.
void ctrlKey(QWidget *target, Qt::Key key, Qt::KeyboardModifiers more = Qt::NoModifier)
{
    const QString text(QChar(char16_t(key - Qt::Key_A + 1)));
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier | more, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier | more, text);
    QApplication::sendEvent(target, &release);
}

// The control made with the identity of an emulation level, as the program does after a restart.
class Ie9View : public WebView
{
public:
    Ie9View() : WebView(testBrowser(), rv::userAgentForLevel(9000)) {}
};

} // namespace

class TstWindowControl : public QObject
{
    Q_OBJECT
    static constexpr int kWaitMs = 30000;
    std::unique_ptr<TestWindow<TestWebView>> m_w;

    WebView *web() const { return qobject_cast<WebView *>(m_w->form.WB.data()); }
    QString pageLog() const { return ::pageLog(web()); }
    static int pageTargets()
    {
        const QJsonObject targets = answerNow<QJsonObject>(
            [](auto done) {
                testBrowser()->send(QStringLiteral("Target.getTargets"), {},
                                    [done](const rv::Answer &answer) { done(answer.result); });
            },
            10000);
        int pages = 0;
        for (const QJsonValue &t : targets.value(QStringLiteral("targetInfos")).toArray())
            pages += t.toObject().value(QStringLiteral("type")).toString() == QLatin1String("page");
        return pages;
    }
    // What the control shows at one point, as painted on the screen. Only that point is painted:
    // a whole-page control is tens of megabytes a grab.
    QRgb shownAt(int x, int y) const { return web()->grab(QRect(x, y, 1, 1)).toImage().pixel(0, 0); }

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
        if (m_w->form.HeightBox->isChecked())
            m_w->form.HeightBox->click();
        m_w->pick(0);
    }

    // The control draws the page laid out at its own size.
    void showsThePage_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("top");
        QTest::newRow("1024x768") << 0 << QSize(1024, 768) << QColor(0, 0, 255);
        QTest::newRow("480x320") << 4 << QSize(480, 320) << QColor(255, 0, 0);
        QTest::newRow("1920x1080") << 3 << QSize(1920, 1080) << QColor(255, 0, 255);
    }
    void showsThePage()
    {
        QFETCH(int, entry);
        QFETCH(QSize, size);
        QFETCH(QColor, top);
        QVERIFY(m_w->go(fixturePage(QStringLiteral("mediaquery.html"))));
        m_w->pick(entry);
        QCOMPARE(web()->size(), size);
        QTRY_VERIFY_WITH_TIMEOUT(nearColour(shownAt(size.width() / 2, 10), top, 16), kWaitMs);
        // The page's own mark in the bottom-right corner is at the control's corner.
        QTRY_VERIFY_WITH_TIMEOUT(nearColour(shownAt(size.width() - 2, size.height() - 2), Qt::white, 40),
                                 kWaitMs);
    }

    // Showing the whole page, every part scrolled into view is drawn, also where the view shows
    // more than the page's screen (a small screen in a large window).
    void wholePageScrolledIntoView_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("below"); // rows of the view above the mark
        QTest::newRow("1024x768") << 0 << 1024 << 100;
        QTest::newRow("480x320, past the screen") << 4 << 480 << 400;
    }
    void wholePageScrolledIntoView()
    {
        QFETCH(int, entry);
        QFETCH(int, width);
        QFETCH(int, below);
        QVERIFY(m_w->go(fixturePage(QStringLiteral("tall.html"))));
        m_w->pick(entry);
        m_w->form.HeightBox->click();
        QTRY_COMPARE_WITH_TIMEOUT(web()->size(), QSize(width, 20020), kWaitMs);
        QVERIFY(m_w->form.ScrollBox1->viewport()->height() > below + 20);
        QScrollBar *bar = m_w->form.ScrollBox1->verticalScrollBar();
        const struct
        {
            int y;
            QColor colour;
        } marks[] = {{19950, QColor(0, 0, 220)}, {10000, QColor(0, 180, 0)}, {50, QColor(220, 0, 0)}};
        for (const auto &mark : marks) {
            bar->setValue(qMax(0, mark.y - below));
            QTRY_VERIFY2_WITH_TIMEOUT(nearColour(shownAt(width / 2, mark.y), mark.colour, 16),
                                      qPrintable(QString::number(mark.y)), kWaitMs);
        }
    }

    // The page moves on while the program is too busy to take its frames (the browser drops
    // frames that wait behind unanswered ones) and then comes to rest: the control still ends on
    // the page as it is.
    void lastStateAfterABusyMoment()
    {
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("busy.html"));
        QVERIFY(writePage(page, "<!doctype html><body style='margin:0;background:rgb(0,0,255)'><script>"
                                "addEventListener('mousedown',function(){var t=performance.now();"
                                "(function f(){var k=performance.now()-t,s=document.body.style;"
                                "if(k<600){s.background='rgb('+(Math.floor(k/20)%2?250:120)+',0,0)';"
                                "requestAnimationFrame(f);}else s.background='rgb(0,200,0)';})();});"
                                "</script></body>"));
        QVERIFY(m_w->go(page));
        QTRY_VERIFY_WITH_TIMEOUT(nearColour(shownAt(500, 300), QColor(0, 0, 255), 16), kWaitMs);
        QTest::mouseClick(web(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QThread::msleep(1500); // busy: the animation runs and ends meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(nearColour(shownAt(500, 300), QColor(0, 200, 0), 16), 10000);
    }

    void typingAndSending()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("controls.html"))));
        QTest::mouseClick(web(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 22));
        type(web(), QStringLiteral("Превью 42"));
        QTest::keyClick(web(), Qt::Key_Backspace);
        QTest::keyClick(web(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(pageLog().contains(QStringLiteral("submit:Превью 4|")), 10000);
        QCOMPARE(evaluateNow(web(), QStringLiteral("document.activeElement.id")).toString(),
                 QStringLiteral("field"));
    }

    // Text from an input method: the composition shows in the field, the committed text stays.
    void inputMethod()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("controls.html"))));
        QTest::mouseClick(web(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 22));
        QInputMethodEvent compose(QStringLiteral("にほ"), {});
        QApplication::sendEvent(web(), &compose);
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluateNow(web(), QStringLiteral("document.getElementById('field').value")).toString(),
            QStringLiteral("にほ"), 10000);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("日本"));
        QApplication::sendEvent(web(), &commit);
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluateNow(web(), QStringLiteral("document.getElementById('field').value")).toString(),
            QStringLiteral("日本"), 10000);
    }

    // Ctrl+N never reaches the page; other Ctrl keys do.
    void ctrlN()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("controls.html"))));
        QTest::mouseClick(web(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 100));
        ctrlKey(web(), Qt::Key_N);
        ctrlKey(web(), Qt::Key_N, Qt::ShiftModifier);
        ctrlKey(web(), Qt::Key_M);
        QTRY_VERIFY_WITH_TIMEOUT(pageLog().contains(QStringLiteral("ctrl+m|")), 10000);
        QVERIFY2(!pageLog().contains(QStringLiteral("ctrl+n|")), qPrintable(pageLog()));
        QVERIFY2(pageLog().contains(QStringLiteral("ctrl+N|")), qPrintable(pageLog()));
    }

    void wheel()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("controls.html"))));
        const QPointF at(500, 400);
        QWheelEvent down(at, web()->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(web(), &down);
        QTRY_VERIFY_WITH_TIMEOUT(evaluateNow(web(), QStringLiteral("scrollY")).toDouble() > 100, 10000);
    }

    void cursorFollowsThePage_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("status");
        QTest::newRow("link") << QPoint(100, 125) << int(Qt::PointingHandCursor)
                              << QUrl::fromLocalFile(fixturePage(QStringLiteral("heights.html"))).toString();
        QTest::newRow("text") << QPoint(40, 170) << int(Qt::IBeamCursor) << QString();
        QTest::newRow("text field") << QPoint(100, 22) << int(Qt::IBeamCursor) << QString();
        QTest::newRow("nothing") << QPoint(700, 100) << int(Qt::ArrowCursor) << QString();
    }
    void cursorFollowsThePage()
    {
        QFETCH(QPoint, at);
        QFETCH(int, shape);
        QFETCH(QString, status);
        if (QTest::currentDataTag() == QByteArray("link"))
            QVERIFY(m_w->go(fixturePage(QStringLiteral("controls.html"))));
        QTest::mouseMove(web(), at + QPoint(3, 3));
        QTest::mouseMove(web(), at);
        QTRY_COMPARE_WITH_TIMEOUT(int(web()->cursor().shape()), shape, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_w->form.StatusText(), status, 10000);
    }

    // The page's alert, confirm and prompt are the window's boxes; the answers reach the page.
    void pageDialogs()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("controls.html"))));
        m_w->dialogs.pageDialogs.clear();
        m_w->dialogs.pageDialogAnswers = {{true}, {false}, {true, QStringLiteral("Оля")}};
        QTest::mouseClick(web(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 75));
        QTRY_VERIFY_WITH_TIMEOUT(pageLog().contains(QStringLiteral("prompt:")), kWaitMs);
        QCOMPARE(pageLog(), QStringLiteral("confirm:false|prompt:Оля|"));
        QCOMPARE(m_w->dialogs.pageDialogs.size(), 3);
        const QStringList types{QStringLiteral("alert"), QStringLiteral("confirm"), QStringLiteral("prompt")};
        const QStringList messages{QStringLiteral("Привет"), QStringLiteral("Продолжить?"),
                                   QStringLiteral("Имя?")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m_w->dialogs.pageDialogs[i].dialog.type, types[i]);
            QCOMPARE(m_w->dialogs.pageDialogs[i].dialog.message, messages[i]);
            QCOMPARE(m_w->dialogs.pageDialogs[i].parent, &m_w->form);
        }
        QCOMPARE(m_w->dialogs.pageDialogs[2].offeredText, QStringLiteral("гость"));
    }

    // A file field asks the window for a file; the page gets the one chosen.
    void fileField()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("controls.html"))));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("отчёт.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        m_w->dialogs.fileChoosers.clear();
        m_w->dialogs.fileAnswers = {{file}};
        QTest::mouseClick(web(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 232));
        QTRY_VERIFY_WITH_TIMEOUT(pageLog().contains(QStringLiteral("file:отчёт.txt|")), kWaitMs);
        QCOMPARE(m_w->dialogs.fileChoosers, QList<bool>{false});
    }

    // A link that opens a new window loads in the control.
    void newWindowLoadsHere()
    {
        QVERIFY(m_w->go(fixturePage(QStringLiteral("controls.html"))));
        QSignalSpy complete(web(), &BrowserView::DocumentComplete);
        QTest::mouseClick(web(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 125));
        QTRY_VERIFY_WITH_TIMEOUT(complete.count() > 0 && web()->DocumentLoaded(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(evaluateNow(web(), QStringLiteral("document.title")).toString(),
                                  QStringLiteral("heights"), kWaitMs);
        // Nothing else of the browser shows a page: the new window was closed.
        QTRY_COMPARE_WITH_TIMEOUT(pageTargets(), 1, 10000);
    }

    // A page its server answers with an error code is shown as the browser shows it; the status
    // line says the code until the next page completes.
    void errorPageSaysItsCode()
    {
        QTemporaryDir site;
        QVERIFY(site.isValid());
        QVERIFY(
            writePage(site.filePath(QStringLiteral("gone.html")),
                      "<!doctype html><body style=\"margin:0;background:rgb(0,0,200)\">Нет такой</body>"));
        QVERIFY(writePage(site.filePath(QStringLiteral("here.html")), "<!doctype html><body>Есть</body>"));
        HttpFolder server(site.path());
        server.answerWith(QStringLiteral("gone.html"), 404);
        const QList<QLabel *> labels = m_w->form.WBStatus->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 1);
        QVERIFY(m_w->go(server.url(QStringLiteral("gone.html"))));
        QTRY_VERIFY_WITH_TIMEOUT(nearColour(shownAt(512, 10), QColor(0, 0, 200), 16), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(labels.front()->text(), QStringLiteral("Сервер ответил кодом HTTP 404."),
                                  kWaitMs);
        QVERIFY(m_w->go(server.url(QStringLiteral("here.html"))));
        QTRY_COMPARE_WITH_TIMEOUT(labels.front()->text(), QString(), kWaitMs);
    }
};

// The identity of a stored emulation level: sent in HTTP and seen by the page, and shown on the
// "О программе" tab.
class TstWindowIdentity : public QObject
{
    Q_OBJECT
private slots:
    void emulatedIdentity()
    {
        TestWindow<Ie9View> w;
        QVERIFY(w.ready());
        QVERIFY(w.showAndWaitForStartPage(30000));
        const QString ie9 = rv::userAgentForLevel(9000);
        QVERIFY(ie9.contains(QStringLiteral("MSIE 9.0")));
        QSignalSpy refreshed(&w.form, &TMainForm::BrowserVersionRefreshed);
        w.form.PageControl1->SetActivePageIndex(2);
        w.form.PageControl1Change();
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 1, 10000);
        QCOMPARE(w.form.BrowserVersion->text(), ie9);

        // The same identity goes with the page's requests.
        QTcpServer server;
        QByteArray request;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, &server, [&server, &request] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &request] {
                request += socket->readAll();
                if (request.contains("\r\n\r\n"))
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello");
            });
        });
        QVERIFY(w.go(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
        QVERIFY2(request.contains("User-Agent: " + ie9.toLatin1() + "\r\n"), request.constData());
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    rv::ChromiumProcess browser;
    testBrowserSlot() = &browser;
    int result = 0;
    {
        TstWindowControl control;
        result |= QTest::qExec(&control, argc, argv);
        TstWindowIdentity identity;
        result |= QTest::qExec(&identity, argc, argv);
    }
    testBrowserSlot() = nullptr;
    return result;
}

#include "tst_window_control.moc"
