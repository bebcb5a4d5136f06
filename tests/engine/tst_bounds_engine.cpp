// The window on pages that never let go: one whose loading never finishes, and one whose script
// loops forever after the load. The engine never gives up on either by itself, so every wait of a
// snapshot run must: the run ends, writes no file it could not take truly, and the window's event
// loop keeps running throughout.

#include "enginetest.h"
#include "testwindow.h"
#include "ui/snapshotprogress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <memory>

namespace {

const QStringList kSizes = {QStringLiteral("640x480"), QStringLiteral("320x200")};

// Answers every page request with the headers and the start of a long page, then sends nothing
// more. The pages tell it when they have got somewhere: a request for /started, counted.
class StallingServer : public QTcpServer
{
public:
    StallingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request[socket] += socket->readAll();
                    const QByteArray &request = m_request[socket];
                    if (!request.contains("\r\n\r\n") || m_answered.contains(socket))
                        return;
                    m_answered << socket;
                    if (request.startsWith("GET /started ") || request.startsWith("POST /started ")) {
                        ++started;
                        socket->write("HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\n"
                                      "Connection: close\r\n\r\n");
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                  "Content-Length: 10000000\r\nCache-Control: no-store\r\n\r\n"
                                  "<!doctype html><html><body style=\"margin:0;background:rgb(0,160,0)\">"
                                  "<p>The rest of this page never comes.</p>"
                                  "<script>navigator.sendBeacon('/started', '');</script>");
                    socket->write(QByteArray(4096, ' '));
                    socket->flush();
                    ++requests;
                });
            }
        });
    }
    QString startedAddress() const { return QStringLiteral("http://127.0.0.1:%1/started").arg(serverPort()); }
    int requests = 0;
    int started = 0;

private:
    QHash<QTcpSocket *, QByteArray> m_request;
    QSet<QTcpSocket *> m_answered;
};

// Counts the runs of a timer of the GUI thread, and the progress box's paints.
class Watch : public QObject
{
public:
    explicit Watch(TMainForm *form) : m_form(form)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { ++m_ticks; });
        m_timer.start(20);
        qApp->installEventFilter(this);
    }
    ~Watch() override { qApp->removeEventFilter(this); }
    int ticks() const { return m_ticks; }
    // Paints of the progress box after it showed the given step.
    int paintsAfter(const QString &labelStart) const { return m_paintsAfter.value(labelStart); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->parent() == m_form) {
            if (auto *progress = qobject_cast<SnapshotProgress *>(watched)) {
                if (auto *label = progress->findChild<QLabel *>())
                    ++m_paintsAfter[label->text().section(QLatin1Char(':'), 0, 0)];
            }
        }
        return false;
    }

private:
    TMainForm *m_form;
    QTimer m_timer;
    int m_ticks = 0;
    QHash<QString, int> m_paintsAfter;
};

} // namespace

class TstBoundsEngine : public QObject
{
    Q_OBJECT
    static constexpr int kWaitMs = 30000;

    std::unique_ptr<TestWindow<TestWebView>> m_w;

    QStringList written() const
    {
        QStringList names = QDir(m_w->previews()).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }
    void clearPreviews()
    {
        for (const QString &name : written())
            QFile::remove(m_w->previews() + QLatin1Char('/') + name);
    }
    // Presses the button and checks what any run on a page that never answers must show.
    // steps: how many entries the run gets to (a page that answers nothing stops it at the first).
    void runAndWatch(bool fitted, int steps)
    {
        m_w->form.HeightBox->setChecked(fitted);
        Watch watch(&m_w->form);
        m_w->form.BtnPreviewGen->click();
        // The run ended (how long it took and the longest wait of a timer: bench/stuckpage_bench).
        QVERIFY(!m_w->form.SnapshotRunning());
        // The window's own events went on: timers ran and the progress box was drawn at each step.
        QVERIFY(watch.ticks() > 0);
        for (int i = 1; i <= steps; ++i) {
            const QString step = QStringLiteral("Снимок %1 из %2").arg(i).arg(kSizes.size());
            QVERIFY2(watch.paintsAfter(step) > 0, qPrintable(step));
        }
        QCOMPARE(m_w->form.SizeCombo->currentIndex(), 0);
        QVERIFY(m_w->dialogs.errors.isEmpty());
        QVERIFY(m_w->dialogs.generalErrors.isEmpty());
        m_w->form.HeightBox->setChecked(false);
    }

private slots:
    void initTestCase()
    {
        m_w = std::make_unique<TestWindow<TestWebView>>(WindowSetup{.sizes = kSizes});
        QVERIFY(m_w->ready());
        QVERIFY(m_w->showAndWaitForStartPage(kWaitMs));
        QCOMPARE(m_w->form.SizeCombo->count(), kSizes.size() + 1);
    }
    void cleanupTestCase() { m_w.reset(); }
    void cleanup() { clearPreviews(); }

    void pageThatNeverFinishesLoading_data()
    {
        QTest::addColumn<bool>("fitted");
        QTest::newRow("fixed height") << false;
        QTest::newRow("page height") << true;
    }
    void pageThatNeverFinishesLoading()
    {
        QFETCH(bool, fitted);
        StallingServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
        QSignalSpy complete(m_w->form.WB.data(), &BrowserView::DocumentComplete);
        m_w->form.AddressBox->setEditText(address);
        m_w->form.BtnGo->click();
        QTRY_VERIFY_WITH_TIMEOUT(server.started > 0, kWaitMs); // the engine runs the start of the page
        QVERIFY(!m_w->form.WB->DocumentLoaded());

        runAndWatch(fitted, int(kSizes.size()));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(complete.count(), 0); // still loading
        // What it took, it took at the entry's size: a picture of the part that came.
        for (const QString &name : written()) {
            QImageReader reader(m_w->previews() + QLatin1Char('/') + name);
            QCOMPARE(QStringLiteral("%1x%2.jpg").arg(reader.size().width()).arg(reader.size().height()),
                     name);
        }

        // Stop ends the load, and the window goes on to other pages.
        m_w->form.BtnStop->click();
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, kWaitMs);
        QVERIFY(!m_w->form.WB->DocumentLoaded());
        QVERIFY(m_w->go(fixturePage(QStringLiteral("tall.html"))));
        QVERIFY(m_w->form.WB->DocumentLoaded());
        // A renderer that waits for data is healthy: it was not ended, the page never asked twice.
        QCOMPARE(server.requests, 1);
    }

    // The engine never lets go of the page by itself; the next address replaces its renderer.
    void scriptThatLoopsForever()
    {
        StallingServer server; // hears when the loop starts
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString page = m_w->tmp.filePath(QStringLiteral("busy.html"));
        QVERIFY(writePage(
            page,
            QStringLiteral("<!doctype html><html><body style=\"margin:0;background:rgb(0,96,255)\">"
                           "<p>Busy.</p><script>addEventListener('load',function(){setTimeout(function(){"
                           "navigator.sendBeacon('%1', '');for(;;){}},100);});</script></body></html>")
                .arg(server.startedAddress())
                .toUtf8()));
        QVERIFY(m_w->go(page));
        QTRY_VERIFY_WITH_TIMEOUT(server.started > 0, kWaitMs);

        for (bool fitted : {false, true}) {
            runAndWatch(fitted, 1);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(written(), QStringList());
        }
        QVERIFY(m_w->go(fixturePage(QStringLiteral("tall.html"))));
        QVERIFY(m_w->form.WB->DocumentLoaded());
        QVERIFY(m_w->go(page));
        QVERIFY(m_w->go(fixturePage(QStringLiteral("mediaquery.html"))));
        QVERIFY(m_w->form.WB->DocumentLoaded());
    }
};

ENGINE_TEST_MAIN(TstBoundsEngine)
#include "tst_bounds_engine.moc"
