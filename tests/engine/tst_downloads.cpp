// Files that pages download: nothing reaches the disk that nobody asked for. The capture tool and
// snapshot runs refuse them; the window asks where to save one, as a browser does.
#include "enginetest.h"
#include "testwindow.h"

#include <QDirIterator>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>

namespace {

const QByteArray kFileBody = "a,b\r\n1,2\r\n";

// Pages that start a download in each way a page can, and the download itself.
class DownloadServer : public QTcpServer
{
public:
    DownloadServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
            }
        });
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path));
    }

private:
    static void answer(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        const QByteArray path = request.split(' ').value(1);
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
        QByteArray body;
        if (path == "/report.csv") {
            head = "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\n"
                   "Content-Disposition: attachment; filename=\"report.csv\"\r\n";
            body = kFileBody;
        } else if (path == "/frame") {
            body = "<!doctype html><body style=\"background:#fff\">page<iframe style=\"display:none\" "
                   "src=\"/report.csv\"></iframe></body>";
        } else {
            body = "<!doctype html><body style=\"margin:0\"><a href=\"/report.csv\" style=\"display:block;"
                   "height:300px;background:#00f\">report</a></body>";
        }
        socket->write(head + "Content-Length: " + QByteArray::number(body.size()) +
                      "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
};

// Every file under a folder, relative to it.
QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TstDownloads : public QObject
{
    Q_OBJECT
    DownloadServer m_server;

private slots:
    void initTestCase() { QVERIFY(m_server.listen(QHostAddress::LocalHost)); }

    // The capture tool: the page is taken (or fails to load, as any page that is no page), and no
    // file is written anywhere but the pictures: not in the user's home, not in the temporary
    // folder.
    void captureToolRefuses_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("pictures");
        QTest::newRow("hidden frame")
            << "/frame" << 0
            << QStringList{QStringLiteral("previews/800x600.jpg"), QStringLiteral("previews/manifest.json")};
        QTest::newRow("the address itself") << "/report.csv" << 3 << QStringList();
    }
    void captureToolRefuses()
    {
        QFETCH(QString, path);
        QFETCH(int, exitCode);
        QFETCH(QStringList, pictures);
        QTemporaryDir work, home, tmp, runtime;
        QVERIFY(work.isValid() && home.isValid() && tmp.isValid() && runtime.isValid());
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        // As a desktop session has one (without it, Qt keeps its own in the temporary folder).
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        tool.setProcessEnvironment(env);
        tool.setWorkingDirectory(work.path());
        QSignalSpy finished(&tool, &QProcess::finished);
        tool.start(QStringLiteral(CAPTURE_TOOL),
                   {QStringLiteral("--delay"), QStringLiteral("500"),
                    m_server.url(path.toLatin1().constData()), QStringLiteral("800x600")});
        // The server answers from this event loop while the tool runs.
        QVERIFY(finished.wait(120000));
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == exitCode, qPrintable(err));
        QCOMPARE(filesUnder(work.path()), pictures);
        QCOMPARE(filesUnder(home.path()), QStringList());
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // The window asks where to save the file and saves it only there; cancelled, nothing is
    // saved; during a snapshot run (the view answers by itself) nobody is asked and nothing saved.
    void windowAsks_data()
    {
        QTest::addColumn<bool>("answersByItself");
        QTest::addColumn<bool>("saved");
        QTest::newRow("saved where chosen") << false << true;
        QTest::newRow("cancelled") << false << false;
        QTest::newRow("during a run") << true << false;
    }
    void windowAsks()
    {
        QFETCH(bool, answersByItself);
        QFETCH(bool, saved);
        TestWindow<TestWebView> w;
        QVERIFY(w.ready());
        QVERIFY(w.showAndWaitForStartPage());
        QVERIFY(w.go(m_server.url("/link")));
        QTemporaryDir target;
        const QString chosen = target.filePath(QStringLiteral("saved.csv"));
        if (saved)
            w.dialogs.saveAnswers << chosen;
        w.form.WB->SetAnswerByItself(answersByItself);
        QSignalSpy status(w.form.WB.data(), &BrowserView::StatusTextChange);
        const auto statusSays = [&status](const QString &word) {
            return std::any_of(status.cbegin(), status.cend(), [&word](const QList<QVariant> &args) {
                return args.at(0).toString().contains(word);
            });
        };
        QTest::mouseClick(w.form.WB, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        const QString inBrowser = QDir(testBrowser()->folderPath()).filePath(QStringLiteral("downloads"));
        if (answersByItself) {
            QTRY_VERIFY_WITH_TIMEOUT(statusSays(QStringLiteral("отклонена")), 10000);
            QCOMPARE(w.dialogs.saveQuestions, QStringList());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(w.dialogs.saveQuestions, QStringList{QStringLiteral("report.csv")},
                                      10000);
        }
        if (saved) {
            QTRY_VERIFY_WITH_TIMEOUT(statusSays(QStringLiteral("сохранён")), 10000);
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), kFileBody);
        }
        QCOMPARE(filesUnder(target.path()), saved ? QStringList{QStringLiteral("saved.csv")} : QStringList());
        // Moved, not copied: nothing of it stays in the browser's own folder.
        if (saved)
            QCOMPARE(filesUnder(inBrowser), QStringList());
    }
};

ENGINE_TEST_MAIN(TstDownloads)
#include "tst_downloads.moc"
