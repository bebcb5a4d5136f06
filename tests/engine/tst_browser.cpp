// The program's browser: started over a pipe (no port), in a private profile that goes with it,
// quiet, and started again after it died; a page whose renderer crashed loads again.
#include "core/emulationlevels.h"
#include "engine/enginetexts.h"
#include "engine/snapshot.h"
#include "enginetest.h"
#include "processsignal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <unistd.h>

namespace {

// Holds every page request while the test says so, and answers them (and every later one) with a
// small page once it is let go of.
class HoldingServer : public QTcpServer
{
public:
    HoldingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().startsWith("GET / "))
                        return;
                    if (m_holding)
                        m_held << socket;
                    else
                        answer(socket);
                });
            }
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }
    void letGo()
    {
        m_holding = false;
        for (const QPointer<QTcpSocket> &socket : std::exchange(m_held, {}))
            if (socket)
                answer(socket);
    }

private:
    static void answer(QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                      "<!doctype html><title>served</title>");
        socket->disconnectFromHost();
    }
    bool m_holding = true;
    QList<QPointer<QTcpSocket>> m_held;
};

// The socket inodes these processes hold.
QSet<QByteArray> socketsOf(const QList<qint64> &pids)
{
    QSet<QByteArray> inodes;
    for (qint64 pid : pids) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char buffer[128] = {};
            const QByteArray path = QFile::encodeName(fds.filePath(fd));
            const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer - 1);
            const QByteArray name(buffer, n > 0 ? int(n) : 0);
            if (name.startsWith("socket:["))
                inodes.insert(name.mid(8, name.size() - 9));
        }
    }
    return inodes;
}

// Inodes of every TCP socket of this network namespace that listens.
QSet<QByteArray> listeningTcpSockets()
{
    QSet<QByteArray> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines.at(i).simplified().split(' ');
            if (f.size() > 9 && f.at(3) == "0A") // LISTEN
                inodes.insert(f.at(9));
        }
    }
    return inodes;
}

} // namespace

class TstBrowser : public QObject
{
    Q_OBJECT
    TestWebView *m_view = nullptr;

private slots:
    void initTestCase()
    {
        m_view = new TestWebView;
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("links.html"))));
    }
    void cleanupTestCase() { delete m_view; }

    // Nothing of the browser listens on a TCP port: anyone on the machine could drive it.
    void noPortOpen()
    {
        const QList<qint64> pids = browserProcesses(testBrowser()->processId());
        QVERIFY(pids.size() > 1);
        const QSet<QByteArray> listening = listeningTcpSockets();
        const QSet<QByteArray> held = socketsOf(pids);
        QVERIFY(!held.isEmpty()); // the pipe to us at least
        QCOMPARE(QSet<QByteArray>(held).intersect(listening), QSet<QByteArray>());
        // The same look finds a port this test opens.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QVERIFY(
            !QSet<QByteArray>(socketsOf({qint64(::getpid())})).intersect(listeningTcpSockets()).isEmpty());
    }

    // The profile folder is the user's own and goes with the browser.
    void privateProfile()
    {
        rv::ChromiumProcess browser;
        QString error;
        QVERIFY2(browser.start(&error), qPrintable(error));
        const QString profile = browser.profilePath();
        const QString folder = browser.folderPath();
        const qint64 leader = browser.processId();
        QVERIFY(!browserProcesses(leader).isEmpty());
        QVERIFY(QFileInfo(profile).isDir());
        QVERIFY(profile.startsWith(folder + QLatin1Char('/')));
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        browser.stop();
        QVERIFY(!QFileInfo::exists(folder));
        // Every process of it ends (the last ones are gathered up by the system a moment later).
        QTRY_VERIFY_WITH_TIMEOUT(browserProcesses(leader).isEmpty(), 5000);
    }

    // Nothing of the browser outside its folder, which goes with it: not its temporary files (the
    // singleton socket), not the crash report a crashed renderer leaves, not settings or caches.
    void leavesNothingBehind()
    {
        QTemporaryDir tmp, home;
        QVERIFY(tmp.isValid() && home.isValid());
        const QByteArray oldTmp = qgetenv("TMPDIR"), oldHome = qgetenv("HOME");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        qputenv("HOME", QFile::encodeName(home.path()));
        {
            rv::ChromiumProcess browser;
            QString error;
            const bool started = browser.start(&error);
            qputenv("TMPDIR", oldTmp);
            qputenv("HOME", oldHome);
            QVERIFY2(started, qPrintable(error));
            WebView view(&browser);
            QVERIFY(loadAndWait(&view, fixturePage(QStringLiteral("links.html"))));
            QSignalSpy status(&view, &BrowserView::StatusTextChange);
            view.session()->send(QStringLiteral("Page.crash"));
            QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 10000);
            QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{QFileInfo(browser.folderPath()).fileName()});
            const qint64 leader = browser.processId();
            browser.stop();
            QTRY_VERIFY_WITH_TIMEOUT(browserProcesses(leader).isEmpty(), 5000);
        }
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // The page the browser opens at its start serves the first view; the browser holds no page
    // that nobody shows.
    void startupPageIsUsed()
    {
        rv::ChromiumProcess browser;
        QString error;
        QVERIFY2(browser.start(&error), qPrintable(error));
        WebView first(&browser), second(&browser);
        QVERIFY(loadAndWait(&first, fixturePage(QStringLiteral("links.html"))));
        QVERIFY(loadAndWait(&second, fixturePage(QStringLiteral("links.html"))));
        const auto pages = answerNow<int>(
            [&browser](std::function<void(int)> done) {
                browser.send(QStringLiteral("Target.getTargets"), {}, [done](const rv::Answer &answer) {
                    int n = 0;
                    for (const QJsonValue &t : answer.result.value(QStringLiteral("targetInfos")).toArray())
                        n += t.toObject().value(QStringLiteral("type")).toString() == QLatin1String("page");
                    done(n);
                });
            },
            10000);
        QCOMPARE(pages, 2);
        QVERIFY(browser.takeStartupTarget().isEmpty());
    }

    void flags()
    {
        const QStringList args = rv::ChromiumProcess::arguments(QStringLiteral("/tmp/p"));
        for (const char *flag : {"--headless", "--remote-debugging-pipe", "--disable-background-networking",
                                 "--disable-component-update", "--disable-sync", "--no-first-run",
                                 "--no-default-browser-check", "--disable-breakpad"})
            QVERIFY2(args.contains(QString::fromLatin1(flag)), flag);
        QVERIFY(args.contains(QStringLiteral("--user-data-dir=/tmp/p")));
        QVERIFY(!args.join(QLatin1Char(' ')).contains(QStringLiteral("remote-debugging-port")));
        // The sandbox is switched off only where Chromium demands it.
        QCOMPARE(args.contains(QStringLiteral("--no-sandbox")), ::geteuid() == 0);
        // Extra flags come last, a quoted one whole.
        const QByteArray old = qgetenv("RESOLVISTA_BROWSER_FLAGS");
        qputenv("RESOLVISTA_BROWSER_FLAGS",
                "--a=1 --host-resolver-rules=\"MAP * ~NOTFOUND , EXCLUDE 127.0.0.1\"");
        const QStringList extra = rv::ChromiumProcess::arguments(QStringLiteral("/tmp/p"));
        qputenv("RESOLVISTA_BROWSER_FLAGS", old);
        // The first page's address after every flag.
        QCOMPARE(extra.mid(extra.size() - 3),
                 (QStringList{QStringLiteral("--a=1"),
                              QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"),
                              QStringLiteral("about:blank")}));
    }

    // Pages see the regular browser's identity, with the reduced version it sends, whichever
    // binary runs.
    void regularUserAgent_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        const QString head =
            QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) ");
        const QString tail = QStringLiteral(" Safari/537.36");
        QTest::newRow("the headless shell")
            << head + "HeadlessChrome/156.0.8078.149" + tail << head + "Chrome/156.0.0.0" + tail;
        QTest::newRow("headless chromium")
            << head + "HeadlessChrome/156.0.0.0" + tail << head + "Chrome/156.0.0.0" + tail;
        QTest::newRow("already regular")
            << head + "Chrome/157.0.0.0" + tail << head + "Chrome/157.0.0.0" + tail;
        QTest::newRow("not Chrome") << QStringLiteral("Mozilla/5.0 Firefox/153.0")
                                    << QStringLiteral("Mozilla/5.0 Firefox/153.0");
    }
    void regularUserAgent()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QCOMPARE(rv::ChromiumProcess::regularUserAgent(given), expected);
    }

    // The brands a page and a server see go with the identity sent, as the browser of that
    // identity gives them: the regular Chrome's (not the headless one's) for the browser's own, the
    // version and platform of a Chrome identity given, none for another browser's (an emulation
    // level's).
    void clientHints_data()
    {
        QTest::addColumn<QString>("userAgent");
        QTest::addColumn<QString>("brands"); // Sec-CH-UA; "own": Chrome's of the browser's version
        QTest::addColumn<QString>("platform");
        QTest::newRow("its own") << QString() << "own"
                                 << "Linux";
        QTest::newRow("Chrome on Windows")
            << "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/124.0.6367.91 Safari/537.36"
            << "\"Chromium\";v=\"124\", \"Google Chrome\";v=\"124\", \"Not-A.Brand\";v=\"99\""
            << "Windows";
        QTest::newRow("IE 9") << rv::userAgentForLevel(9000) << QString() << QString();
    }
    void clientHints()
    {
        QFETCH(QString, userAgent);
        QFETCH(QString, brands);
        QFETCH(QString, platform);
        QTcpServer server;
        QByteArray request;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, &server, [&server, &request] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &request] {
                request += socket->readAll();
                if (request.contains("\r\n\r\n"))
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n"
                                  "Connection: close\r\n\r\nhello");
            });
        });
        WebView view(testBrowser(), userAgent);
        QVERIFY(loadAndWait(&view, QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
        const auto header = [&request](const QByteArray &name) {
            for (const QByteArray &line : request.split('\n')) {
                if (line.toLower().startsWith(name + ':'))
                    return QString::fromLatin1(line.mid(name.size() + 1).trimmed());
            }
            return QString();
        };
        const QString seen =
            evaluateNow(&view, QStringLiteral("navigator.userAgentData.brands.map(b => '\"' + b.brand + "
                                              "'\";v=\"' + b.version + '\"').join(', ')"))
                .toString();
        if (brands == QLatin1String("own")) {
            // Chromium and Google Chrome at the version of the identity, and a GREASE brand.
            const QString major =
                testBrowser()->userAgent().section(QStringLiteral("Chrome/"), 1).section(u'.', 0, 0);
            QVERIFY(!major.isEmpty());
            const QStringList list = seen.split(QStringLiteral(", "));
            QCOMPARE(list.size(), 3);
            QVERIFY2(list.contains(QStringLiteral("\"Chromium\";v=\"%1\"").arg(major)) &&
                         list.contains(QStringLiteral("\"Google Chrome\";v=\"%1\"").arg(major)),
                     qPrintable(seen));
            QVERIFY2(!seen.contains(QLatin1String("Headless")), qPrintable(seen));
            // The full versions are the browser's own.
            const QString full = testBrowser()->product().section(u'/', 1);
            QCOMPARE(evaluateNow(&view, QStringLiteral("navigator.userAgentData.getHighEntropyValues(["
                                                       "'fullVersionList']).then(v => v.fullVersionList.find("
                                                       "b => b.brand === 'Google Chrome').version)"))
                         .toString(),
                     full);
        } else {
            QCOMPARE(seen, brands);
        }
        // The server hears what the page sees.
        QCOMPARE(header("sec-ch-ua"), seen);
        QCOMPARE(header("sec-ch-ua-platform"), platform.isEmpty() ? QString() : u'"' + platform + u'"');
        QCOMPARE(header("sec-ch-ua-mobile"), brands.isEmpty() ? QString() : QStringLiteral("?0"));
        QCOMPARE(evaluateNow(&view, QStringLiteral("navigator.userAgentData.platform")).toString(), platform);
        QCOMPARE(evaluateNow(&view, QStringLiteral("navigator.userAgentData.mobile")).toBool(), false);
    }

    // Text in the browser's default fonts is the full browser's on either binary: the headless
    // shell keeps Blink's own families unless it is given Chrome's. Each generic family's box and
    // size are those Debian's chromium gives the same page by itself, and so is the picture.
    void theBrowsersFonts()
    {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            QSKIP("the full browser (chromium) is not installed here");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString page = QUrl::fromLocalFile(fixturePage(QStringLiteral("fonts.html"))).toString();
        const QString picture = folder.filePath(QStringLiteral("chromium.png"));
        // Chromium by itself, with nothing of ours but a profile of its own and no network.
        const auto chromiumSays = [&](const QStringList &what) {
            QProcess p;
            QStringList args{QStringLiteral("--headless"),
                             QStringLiteral("--user-data-dir=") + folder.filePath(QStringLiteral("profile")),
                             QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"),
                             QStringLiteral("--no-first-run"), QStringLiteral("--force-color-profile=srgb")};
            if (::geteuid() == 0)
                args << QStringLiteral("--no-sandbox");
            p.start(chromium, args + what + QStringList{page});
            p.waitForFinished(60000);
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        const QString dom = chromiumSays({QStringLiteral("--dump-dom")});
        const QString theirs = dom.section(QStringLiteral("data-sizes=\""), 1).section(u'"', 0, 0);
        QVERIFY2(theirs.startsWith(QLatin1String("monospace ")), qPrintable(dom.left(500)));
        chromiumSays({QStringLiteral("--screenshot=") + picture, QStringLiteral("--window-size=1024,768"),
                      QStringLiteral("--hide-scrollbars")});
        const QImage expected(picture);
        QVERIFY2(!expected.isNull(), qPrintable(picture));

        QVERIFY(loadAndWait(m_view, page));
        QCOMPARE(evaluateNow(m_view, QStringLiteral("document.documentElement.dataset.sizes")).toString(),
                 theirs);
        const PagePicture shot = answerNow<PagePicture>(
            [this](auto done) {
                rv::CaptureOptions options;
                options.quality = 100;
                m_view->Capture(options, done);
            },
            30000);
        rv::JpegImage jpeg;
        QVERIFY(jpeg.loadFromData(shot.jpeg));
        const QImage ours = jpeg.image();
        // The texts' part of the page, pixel by pixel, JPEG's small errors aside.
        const QRect texts(0, 0, 800, 250);
        qint64 differing = 0;
        for (int y = texts.top(); y <= texts.bottom(); ++y) {
            for (int x = texts.left(); x <= texts.right(); ++x) {
                if (!nearColour(ours.pixel(x, y), expected.pixel(x, y), 64))
                    ++differing;
            }
        }
        QVERIFY2(differing <= texts.width() * texts.height() / 10000, qPrintable(QString::number(differing)));
    }

    // Without a choice, the headless shell wins over the browser when both are installed.
    void prefersTheHeadlessShell_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("both") << QStringList{"chromium", "chromium-headless-shell"}
                              << "chromium-headless-shell";
        QTest::newRow("the browser only") << QStringList{"chromium"} << "chromium";
        QTest::newRow("the shell only")
            << QStringList{"chromium-headless-shell"} << "chromium-headless-shell";
    }
    void prefersTheHeadlessShell()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, chosen);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        for (const QString &name : installed) {
            QFile program(bin.filePath(name));
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.write("#!/bin/sh\n");
            program.close();
            QVERIFY(program.setPermissions(program.permissions() | QFile::ExeOwner));
        }
        const QByteArray oldPath = qgetenv("PATH");
        const QByteArray oldWanted = qgetenv("RESOLVISTA_BROWSER");
        qunsetenv("RESOLVISTA_BROWSER");
        qputenv("PATH", bin.path().toLocal8Bit());
        const QString program = rv::ChromiumProcess::findExecutable(QString(), nullptr);
        qputenv("PATH", oldPath);
        if (!oldWanted.isEmpty())
            qputenv("RESOLVISTA_BROWSER", oldWanted);
        QCOMPARE(program, bin.filePath(chosen));
    }

    void findsTheBrowser_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("mention");
        QTest::newRow("on the path") << QString() << QString::fromLocal8Bit(qgetenv("PATH")) << true
                                     << QString();
        QTest::newRow("by its path") << "/usr/bin/chromium" << QString() << true << QString();
        QTest::newRow("none on the path") << QString() << "/nonexistent" << false << "chromium";
        QTest::newRow("a file that is not a program")
            << FIXTURES_DIR "/pages/links.html" << QString() << false << "links.html";
    }
    void findsTheBrowser()
    {
        QFETCH(QString, wanted);
        QFETCH(QString, path);
        QFETCH(bool, found);
        QFETCH(QString, mention);
        const QByteArray oldPath = qgetenv("PATH");
        const QByteArray oldWanted = qgetenv("RESOLVISTA_BROWSER");
        qunsetenv("RESOLVISTA_BROWSER");
        if (!path.isEmpty())
            qputenv("PATH", path.toLocal8Bit());
        QString error;
        const QString program = rv::ChromiumProcess::findExecutable(wanted, &error);
        qputenv("PATH", oldPath);
        if (!oldWanted.isEmpty())
            qputenv("RESOLVISTA_BROWSER", oldWanted);
        QCOMPARE(!program.isEmpty(), found);
        if (found)
            QVERIFY(QFileInfo(program).isExecutable());
        else
            QVERIFY2(error.contains(mention), qPrintable(error));
    }

    // A browser that died is started again at the next navigation; the view says what happened.
    void browserThatDies()
    {
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("links.html"))));
        const qint64 first = testBrowser()->processId();
        QSignalSpy status(m_view, &BrowserView::StatusTextChange);
        QVERIFY(signalProcess(first, SIGKILL));
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 10000);
        QVERIFY2(status.last().at(0).toString().contains(QStringLiteral("Браузер завершил работу")),
                 qPrintable(status.last().at(0).toString()));
        QVERIFY(!m_view->DocumentLoaded());
        QVERIFY(captureNow(m_view, 2000).isNull());

        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("mediaquery.html"))));
        QVERIFY(testBrowser()->processId() != first);
        m_view->SetWidth(480);
        m_view->SetHeight(320);
        const QImage image = captureNow(m_view);
        QCOMPARE(image.size(), QSize(480, 320));
        QVERIFY(nearColour(image.pixel(240, 80), QColor(255, 0, 0), 16));
    }

    // A page that holds its renderer in a dialog nobody answers does not hold the next address
    // up: it loads in a new page in place of the old one.
    void pageHeldByADialog()
    {
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("asks.html"));
        QVERIFY(writePage(page, "<!doctype html><body><script>addEventListener('resize',function(){"
                                "alert('resized');});</script></body>"));
        QVERIFY(loadAndWait(m_view, page));
        QSignalSpy asked(m_view, &BrowserView::PageDialogOpening);
        m_view->SetWidth(800); // the page asks, and the question stays open
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 10000);
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("mediaquery.html")), 20000));
        QCOMPARE(evaluateNow(m_view, QStringLiteral("document.title")).toString(),
                 QStringLiteral("media queries"));
        m_view->SetWidth(1024);
    }

    // A renderer that loops forever and ends only well after the engine has asked it to (a machine
    // too loaded to give it any time): the next address loads all the same, in a renderer that
    // works, and the one load that ends is that one, complete. Its server answers as soon as the
    // renderers run again, or a while later.
    void hungRendererSlowToEnd_data()
    {
        QTest::addColumn<int>("answerAfterMs");
        QTest::newRow("address answers at once") << 0;
        QTest::newRow("address answers late") << 1000;
    }
    void hungRendererSlowToEnd()
    {
        QFETCH(int, answerAfterMs);
        HoldingServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("loops.html"));
        QVERIFY(writePage(page, "<!doctype html><body><script>addEventListener('load',function(){"
                                "setTimeout(function(){for(;;){}},0);});</script></body>"));
        QVERIFY(loadAndWait(m_view, page));
        QTRY_VERIFY_WITH_TIMEOUT(!evaluateNow(m_view, QStringLiteral("1"), 500).isDouble(), 10000);
        // Every renderer is held still: none can end, nor draw or load anything, until let go.
        struct Held
        {
            QList<qint64> pids;
            void letGo()
            {
                for (qint64 pid : std::exchange(pids, {}))
                    signalProcess(pid, SIGCONT);
            }
            ~Held() { letGo(); }
        } held{childrenWith(testBrowser()->processId(), "--type=renderer")};
        QVERIFY(!held.pids.isEmpty());
        for (qint64 pid : held.pids)
            QVERIFY(signalProcess(pid, SIGSTOP));
        QSignalSpy complete(m_view, &BrowserView::DocumentComplete);
        QString error;
        QVERIFY2(m_view->Navigate(server.address(), &error), qPrintable(error));
        // Longer than the engine waits for the renderer's answer, and then for its end.
        QTest::qWait(8000);
        held.letGo();
        QTest::qWait(answerAfterMs);
        server.letGo();
        QTRY_VERIFY_WITH_TIMEOUT(!complete.isEmpty(), 30000);
        QVERIFY2(m_view->DocumentLoaded(), qPrintable(m_view->LoadError()));
        QCOMPARE(evaluateNow(m_view, QStringLiteral("document.title")).toString(), QStringLiteral("served"));
        QCOMPARE(complete.count(), 1);
    }

    // A page's event that one more part listens to still reaches the page's own load state: a
    // listener of the document's commits beside the page's, and the loads go on being complete.
    void listenerBesideTheLoad()
    {
        WebView view(testBrowser());
        QStringList committed;
        view.session()->on(QStringLiteral("Page.frameNavigated"), [&committed](const QJsonObject &params) {
            committed
                << params.value(QStringLiteral("frame")).toObject().value(QStringLiteral("url")).toString();
        });
        for (const char *name : {"links.html", "mediaquery.html"}) {
            QVERIFY(loadAndWait(&view, fixturePage(QString::fromLatin1(name))));
            QVERIFY(!committed.isEmpty());
            QVERIFY2(committed.last().endsWith(QLatin1String(name)), qPrintable(committed.last()));
        }
    }

    // A renderer that crashed: the view says so, and the next page loads in a fresh one.
    void rendererThatCrashes()
    {
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("links.html"))));
        QSignalSpy status(m_view, &BrowserView::StatusTextChange);
        m_view->session()->send(QStringLiteral("Page.crash"));
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 10000);
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Процесс страницы аварийно завершился."));
        QVERIFY(!m_view->DocumentLoaded());
        QVERIFY(loadAndWait(m_view, fixturePage(QStringLiteral("mediaquery.html"))));
        QCOMPARE(evaluateNow(m_view, QStringLiteral("document.title")).toString(),
                 QStringLiteral("media queries"));
    }

    // A page lost or replaced while the control waited on it for a script, a scroll and a picture
    // beyond the viewport: all that it owed is answered, and the next snapshot is written at once
    // (not after time-outs, not "the page does not answer").
    void lostPageOwesNothing_data()
    {
        QTest::addColumn<bool>("dialog"); // held by a dialog nobody answers, else by a script that loops
        QTest::addColumn<QString>("loss");
        QTest::newRow("looping script, next address") << false << "next address";
        QTest::newRow("dialog, next address") << true << "next address";
        QTest::newRow("renderer crashed") << false << "crash";
        QTest::newRow("page closed") << false << "close";
    }
    void lostPageOwesNothing()
    {
        QFETCH(bool, dialog);
        QFETCH(QString, loss);
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("held.html"));
        QVERIFY(writePage(page,
                          "<!doctype html><body style=\"margin:0;height:3000px;background:#0a0\"><script>"
                          "addEventListener('resize',function(){if(location.hash=='#ask')alert('resized');});"
                          "</script></body>"));
        const QString address =
            QUrl::fromLocalFile(page).toString() + (dialog ? QStringLiteral("#ask") : QString());
        TestWebView view;
        QVERIFY(loadAndWait(&view, address));
        QSignalSpy asked(&view, &BrowserView::PageDialogOpening);
        // The whole page on a short screen: the part in view below the screen comes as a picture.
        view.SetWidth(800);
        view.SetScreenHeight(300);
        view.SetWholePageHeight(1500);
        bool answered = false;
        if (dialog)
            QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 10000);
        view.session()->evaluate(dialog ? QStringLiteral("1") : QStringLiteral("for(;;){}"),
                                 [&answered](const QJsonValue &, bool) { answered = true; });
        view.show(); // asks for the scroll and, a moment later, for the picture
        QTRY_VERIFY_WITH_TIMEOUT(view.session()->waiting() >= 3, 10000);
        QVERIFY(!answered);

        const QString next = fixtureUrl(QStringLiteral("mediaquery.html"));
        if (loss == QLatin1String("crash")) {
            view.session()->send(QStringLiteral("Page.crash"));
        } else if (loss == QLatin1String("close")) {
            const QJsonObject targets = answerNow<QJsonObject>(
                [](auto done) {
                    testBrowser()->send(QStringLiteral("Target.getTargets"), {},
                                        [done](const rv::Answer &a) { done(a.result); });
                },
                10000);
            QString target;
            for (const QJsonValue &t : targets.value(QStringLiteral("targetInfos")).toArray()) {
                if (t[QStringLiteral("url")].toString() == address)
                    target = t[QStringLiteral("targetId")].toString();
            }
            QVERIFY(!target.isEmpty());
            testBrowser()->send(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), target}});
        }
        if (loss != QLatin1String("next address")) {
            // The control says the page went; what it waited for has been answered by then.
            QSignalSpy status(&view, &BrowserView::StatusTextChange);
            QVERIFY(status.wait(20000));
            QVERIFY(answered);
        }
        QVERIFY(loadAndWait(&view, next));
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);

        rv::SnapshotRequest request;
        request.entry = QStringLiteral("800x300");
        request.width = 800;
        request.height = 300;
        request.fullHeight = true;
        request.path = dir.filePath(QStringLiteral("800x300.jpg"));
        const rv::SnapshotResult result = rv::takeSnapshotNow(&view, request);
        QVERIFY2(result.written, qPrintable(result.error));
        QVERIFY(view.PageAnswers());
    }

    // A renderer that runs out of memory is reported as such, not as a time-out or a plain crash.
    void rendererOutOfMemory()
    {
        const QByteArray old = qgetenv("RESOLVISTA_BROWSER_FLAGS");
        qputenv("RESOLVISTA_BROWSER_FLAGS", old + " --js-flags=--max-old-space-size=32");
        rv::ChromiumProcess browser;
        QString error;
        const bool started = browser.start(&error);
        qputenv("RESOLVISTA_BROWSER_FLAGS", old);
        QVERIFY2(started, qPrintable(error));
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("greedy.html"));
        QVERIFY(writePage(page,
                          "<!doctype html><body><script>var a=[];for(;;)a.push(new Array(1e6).fill(1.5));"
                          "</script></body>"));
        WebView view(&browser);
        QSignalSpy status(&view, &BrowserView::StatusTextChange);
        QVERIFY(!loadAndWait(&view, page));
        QCOMPARE(view.LoadError(), rv::texts::rendererOutOfMemoryCause());
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 10000);
        QCOMPARE(status.last().at(0).toString(), rv::texts::rendererOutOfMemory());
    }
};

ENGINE_TEST_MAIN(TstBrowser)
#include "tst_browser.moc"
