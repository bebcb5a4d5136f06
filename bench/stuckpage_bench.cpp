// How long a snapshot run in the window takes on a page that never lets go, and whether the window's
// own events go on meanwhile: one page whose loading never finishes (a local server sends its start
// and then nothing), one whose script loops forever after the load; each run with the fixed height
// and with the page height.
//
//   stuckpage_bench [--sizes 640x480,320x200]
//
// Goals: every run ends within the first size's snapshot budget (plus the fit's wait with the page
// height) and 10 s for the work between; no timer of the window waits 1 s or more. Exit code 0 when
// both hold, 1 when not, 3 when the run could not be done.
#include "core/sizeentry.h"
#include "engine/snapshot.h"
#include "ui/mainform.h"
#include "windowbench.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Sends every request the start of a long page, then nothing more.
class StallingServer : public QTcpServer
{
public:
    StallingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 10000000\r\n\r\n"
                        "<!doctype html><body><p>The rest of this page never comes.</p>");
                    socket->write(QByteArray(4096, ' '));
                });
            }
        });
    }
};

// The longest time the window's event loop went without running a 20 ms timer.
class GapWatch
{
public:
    GapWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = qMax(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start(20);
    }
    qint64 longestMs() const { return qMax(m_longest, m_clock.elapsed() - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({QStringLiteral("sizes"), QStringLiteral("Size entries of each run, comma-separated."),
                   QStringLiteral("list"), QStringLiteral("640x480,320x200")});
    cli.process(app);
    const QStringList sizes = cli.value(QStringLiteral("sizes")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (sizes.isEmpty() || !rv::parseSizeEntry(sizes.first()).ok()) {
        fprintf(stderr, "give size entries such as 640x480,320x200\n");
        return 3;
    }
    const rv::ParsedSize first = rv::parseSizeEntry(sizes.first());

    BenchWindow window;
    if (!window.open(QStringLiteral("stuckpage"), sizes))
        return 3;
    TMainForm &form = *window.form;
    const QString busyPage = window.dir.filePath(QStringLiteral("busy.html"));
    {
        QFile busy(busyPage);
        if (!busy.open(QIODevice::WriteOnly))
            return 3;
        busy.write("<!doctype html><body><p>Busy.</p><script>addEventListener('load',function(){"
                   "setTimeout(function(){for(;;){}},100);});</script></body>");
    }
    StallingServer server;
    if (!server.listen(QHostAddress::LocalHost)) {
        fprintf(stderr, "no local server\n");
        return 3;
    }

    struct Page
    {
        const char *name;
        QString address;
    };
    const Page pages[] = {
        {"loading never finishes", QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())},
        {"script loops forever", busyPage},
    };
    bool met = true;
    printf("%-24s %-12s %10s %10s %14s\n", "page", "height", "run ms", "bound ms", "longest gap ms");
    for (const Page &page : pages) {
        form.AddressBox->setEditText(page.address);
        form.BtnGoClick();
        // The page has begun (or finished) loading and, for the looping one, its loop has started.
        waitFor(form.WB.data(), &BrowserView::NavigateComplete2, 5000);
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
        for (bool fitted : {false, true}) {
            form.HeightBox->setChecked(fitted);
            const qint64 bound = rv::snapshotBudgetMs(QSize(first.width, first.height)) +
                                 (fitted ? TMainForm::kSnapshotWaitMs : 0) + 10000;
            GapWatch gaps;
            QElapsedTimer clock;
            clock.start();
            form.BtnPreviewGenClick();
            const qint64 took = clock.elapsed();
            const qint64 gap = gaps.longestMs();
            met = met && took <= bound && gap < 1000;
            printf("%-24s %-12s %10lld %10lld %14lld\n", page.name, fitted ? "page" : "fixed", took, bound,
                   gap);
            fflush(stdout);
        }
        form.HeightBox->setChecked(false);
    }
    printf("goals (every run within its bound, no gap of 1 s or more): %s\n", met ? "met" : "not met");
    return met ? 0 : 1;
}
