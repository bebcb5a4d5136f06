// The protocol clients against stand-ins for the browser's end: a DevTools pipe of the test's own
// (a socket pair, NUL-ended JSON as the browser writes it) and a WebDriver BiDi WebSocket server
// on 127.0.0.1 that answers as each test tells it.
#include "engine/chromium/devtoolsconnection.h"
#include "engine/chromium/devtoolssession.h"
#include "engine/firefox/bidiconnection.h"
#include "engine/firefox/bidicontext.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The browser's end of a DevTools pipe: what the test writes there reaches the connection.
struct FakePipe
{
    int browser[2] = {-1, -1};  // [0]: ours to write the browser's messages, [1]: the connection's
    int commands[2] = {-1, -1}; // [0]: the connection writes its commands, [1]: ours to read them
    bool open()
    {
        return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, browser) == 0 &&
               ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) == 0;
    }
    void say(const QJsonObject &message) const
    {
        const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
        QCOMPARE(::write(browser[0], bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }
    ~FakePipe()
    {
        for (int fd : {browser[0], commands[1]})
            if (fd >= 0)
                ::close(fd);
    }
};

// A BiDi endpoint: every command it gets goes to answer, which may reply at once or keep it.
class FakeBidi : public QObject
{
public:
    using Answer = std::function<void(QWebSocket *socket, const QJsonObject &command)>;

    FakeBidi() : m_server(QStringLiteral("fake"), QWebSocketServer::NonSecureMode)
    {
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                m_socket = socket;
                connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
                    const QJsonObject command = QJsonDocument::fromJson(text.toUtf8()).object();
                    commands << command;
                    if (answer)
                        answer(socket, command);
                });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort())); }
    static void say(QWebSocket *socket, const QJsonObject &message)
    {
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    void event(const QString &method, const QJsonObject &params) const
    {
        say(m_socket, {{QStringLiteral("type"), QStringLiteral("event")},
                       {QStringLiteral("method"), method},
                       {QStringLiteral("params"), params}});
    }
    static void success(QWebSocket *socket, const QJsonObject &command)
    {
        say(socket, {{QStringLiteral("type"), QStringLiteral("success")},
                     {QStringLiteral("id"), command.value(QStringLiteral("id"))},
                     {QStringLiteral("result"), QJsonObject()}});
    }

    Answer answer;
    QList<QJsonObject> commands;

private:
    QWebSocketServer m_server;
    QPointer<QWebSocket> m_socket;
};

QJsonObject inContext(const QString &context)
{
    return {{QStringLiteral("context"), context}};
}

} // namespace

class TstProtocol : public QObject
{
    Q_OBJECT

    // A connection to the fake endpoint, open.
    std::unique_ptr<rv::BidiConnection> connectTo(FakeBidi &fake)
    {
        auto connection = std::make_unique<rv::BidiConnection>();
        QSignalSpy connected(connection.get(), &rv::BidiConnection::connected);
        connection->open(fake.url());
        if (!connected.wait(10000))
            return nullptr;
        return connection;
    }

private slots:
    // Every listener of an event hears it, in the order they came: a second one never silences
    // the first (the page's load state and the view both follow the page's events). A target's
    // events go to its own session alone.
    void devToolsEventsReachEveryListener()
    {
        FakePipe pipe;
        QVERIFY(pipe.open());
        rv::DevToolsConnection connection(pipe.browser[1], pipe.commands[0]);
        QStringList heard;
        rv::DevToolsSession *browser = connection.browserSession();
        rv::DevToolsSession *page = connection.session(QStringLiteral("S1"));
        browser->on(QStringLiteral("Page.frameNavigated"), [&](const QJsonObject &p) {
            heard << QStringLiteral("browser first %1").arg(p.value(QStringLiteral("n")).toInt());
        });
        browser->on(QStringLiteral("Page.frameNavigated"), [&](const QJsonObject &p) {
            heard << QStringLiteral("browser second %1").arg(p.value(QStringLiteral("n")).toInt());
        });
        page->on(QStringLiteral("Page.frameNavigated"), [&](const QJsonObject &p) {
            heard << QStringLiteral("page %1").arg(p.value(QStringLiteral("n")).toInt());
        });
        pipe.say({{QStringLiteral("method"), QStringLiteral("Page.frameNavigated")},
                  {QStringLiteral("params"), QJsonObject{{QStringLiteral("n"), 1}}}});
        pipe.say({{QStringLiteral("method"), QStringLiteral("Page.frameNavigated")},
                  {QStringLiteral("sessionId"), QStringLiteral("S1")},
                  {QStringLiteral("params"), QJsonObject{{QStringLiteral("n"), 2}}}});
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 3, 5000);
        QCOMPARE(heard, (QStringList{QStringLiteral("browser first 1"), QStringLiteral("browser second 1"),
                                     QStringLiteral("page 2")}));
    }

    // A BiDi error keeps its code, the word that says what went wrong, beside its message, and
    // the words that mean the context or the session went are told as such.
    void bidiErrorsKeepTheirWord_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::newRow("context gone")
            << "no such frame"
            << "Browsing context with id 7 not found" << int(rv::ProtocolError::Kind::Detached);
        QTest::newRow("session gone") << "invalid session id"
                                      << "" << int(rv::ProtocolError::Kind::Closed);
        QTest::newRow("other") << "unsupported operation"
                               << "not here" << int(rv::ProtocolError::Kind::Protocol);
    }
    void bidiErrorsKeepTheirWord()
    {
        QFETCH(QString, word);
        QFETCH(QString, message);
        QFETCH(int, kind);
        FakeBidi fake;
        QVERIFY(fake.listen());
        fake.answer = [&](QWebSocket *socket, const QJsonObject &command) {
            FakeBidi::say(socket, {{QStringLiteral("type"), QStringLiteral("error")},
                                   {QStringLiteral("id"), command.value(QStringLiteral("id"))},
                                   {QStringLiteral("error"), word},
                                   {QStringLiteral("message"), message}});
        };
        const auto connection = connectTo(fake);
        QVERIFY(connection);
        std::optional<rv::Answer> answer;
        connection->send(QStringLiteral("script.evaluate"), {},
                         [&answer](const rv::Answer &a) { answer = a; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
        QVERIFY(!answer->ok());
        QCOMPARE(int(answer->error->kind), kind);
        QCOMPARE(answer->error->word, word);
        QCOMPARE(answer->error->message, message.isEmpty() ? word : message);
        QVERIFY2(rv::describe(*answer->error).contains(word) ||
                     kind != int(rv::ProtocolError::Kind::Protocol),
                 qPrintable(rv::describe(*answer->error)));
    }

    // Events go to the browsing context they name, and only there; a context the browser destroys
    // answers what it still waited for at once, and the others wait on.
    void bidiEventsGoToTheirContext()
    {
        FakeBidi fake;
        QVERIFY(fake.listen());
        QList<QPair<QWebSocket *, QJsonObject>> kept; // commands left unanswered
        fake.answer = [&kept](QWebSocket *socket, const QJsonObject &command) {
            kept.append({socket, command});
        };
        const auto connection = connectTo(fake);
        QVERIFY(connection);
        rv::BidiContext *a = connection->context(QStringLiteral("A"));
        rv::BidiContext *b = connection->context(QStringLiteral("B"));
        QVERIFY(a && b && a != b);
        QCOMPARE(connection->context(QStringLiteral("A")), a);
        QStringList heard;
        for (rv::BidiContext *context : {a, b}) {
            const QString name = context->id();
            context->on(QStringLiteral("browsingContext.navigationStarted"),
                        [&heard, name](const QJsonObject &p) {
                            heard << name + QLatin1Char(':') + p.value(QStringLiteral("url")).toString();
                        });
        }
        std::optional<rv::Answer> ofA, ofB;
        a->send(QStringLiteral("script.evaluate"), {}, [&ofA](const rv::Answer &answer) { ofA = answer; });
        b->send(QStringLiteral("script.evaluate"), {}, [&ofB](const rv::Answer &answer) { ofB = answer; });
        QTRY_COMPARE_WITH_TIMEOUT(kept.size(), 2, 5000);

        QJsonObject params = inContext(QStringLiteral("B"));
        params.insert(QStringLiteral("url"), QStringLiteral("b.html"));
        fake.event(QStringLiteral("browsingContext.navigationStarted"), params);
        params = inContext(QStringLiteral("C")); // nobody's here
        params.insert(QStringLiteral("url"), QStringLiteral("c.html"));
        fake.event(QStringLiteral("browsingContext.navigationStarted"), params);
        params = inContext(QStringLiteral("A"));
        params.insert(QStringLiteral("url"), QStringLiteral("a.html"));
        fake.event(QStringLiteral("browsingContext.navigationStarted"), params);
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, 5000);
        QCOMPARE(heard, (QStringList{QStringLiteral("B:b.html"), QStringLiteral("A:a.html")}));

        fake.event(QStringLiteral("browsingContext.contextDestroyed"), inContext(QStringLiteral("A")));
        QTRY_VERIFY_WITH_TIMEOUT(ofA.has_value(), 5000);
        QCOMPARE(int(ofA->error->kind), int(rv::ProtocolError::Kind::Detached));
        QVERIFY(!ofB.has_value());
        for (const auto &[socket, command] : kept)
            FakeBidi::success(socket, command); // A's comes too late to count
        QTRY_VERIFY_WITH_TIMEOUT(ofB.has_value(), 5000);
        QVERIFY(ofB->ok());
        QVERIFY(!ofA->ok());
    }

    // A context whose owner goes is closed, and what it waited for is dropped, not called, however
    // the browser answers it afterwards.
    void bidiContextLetGoOf()
    {
        FakeBidi fake;
        QVERIFY(fake.listen());
        QList<QPair<QWebSocket *, QJsonObject>> kept;
        fake.answer = [&kept](QWebSocket *socket, const QJsonObject &command) {
            kept.append({socket, command});
        };
        const auto connection = connectTo(fake);
        QVERIFY(connection);
        QPointer<rv::BidiContext> context = connection->context(QStringLiteral("A"));
        bool called = false;
        context->send(QStringLiteral("script.evaluate"), {},
                      [&called](const rv::Answer &) { called = true; });
        QTRY_COMPARE_WITH_TIMEOUT(kept.size(), 1, 5000);
        context->abandon();
        QVERIFY(!context->isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(kept.size(), 2, 5000);
        QCOMPARE(kept.last().second.value(QStringLiteral("method")).toString(),
                 QStringLiteral("browsingContext.close"));
        QCOMPARE(kept.last().second.value(QStringLiteral("params")).toObject(),
                 inContext(QStringLiteral("A")));
        for (const auto &[socket, command] : kept)
            FakeBidi::success(socket, command);
        fake.event(QStringLiteral("browsingContext.contextDestroyed"), inContext(QStringLiteral("A")));
        bool after = false;
        connection->send(QStringLiteral("session.status"), {},
                         [&after](const rv::Answer &) { after = true; });
        QTRY_COMPARE_WITH_TIMEOUT(kept.size(), 3, 5000);
        FakeBidi::success(kept.last().first, kept.last().second);
        QTRY_VERIFY_WITH_TIMEOUT(after, 5000);
        QVERIFY(!called);
        QTRY_VERIFY_WITH_TIMEOUT(!context, 5000); // it goes
    }

    // A command sent without a reply that fails is said as a warning, unless its failure changes
    // nothing (closing what may be gone).
    void bidiFailureWithoutReplyIsSaid()
    {
        FakeBidi fake;
        QVERIFY(fake.listen());
        fake.answer = [](QWebSocket *socket, const QJsonObject &command) {
            FakeBidi::say(socket, {{QStringLiteral("type"), QStringLiteral("error")},
                                   {QStringLiteral("id"), command.value(QStringLiteral("id"))},
                                   {QStringLiteral("error"), QStringLiteral("no such frame")},
                                   {QStringLiteral("message"), QStringLiteral("gone")}});
        };
        const auto connection = connectTo(fake);
        QVERIFY(connection);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("browsingContext\\.close")));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("browsingContext\\.setViewport.*failed.*gone")));
        connection->send(QStringLiteral("browsingContext.close"), inContext(QStringLiteral("A")));
        connection->send(QStringLiteral("browsingContext.setViewport"), inContext(QStringLiteral("A")));
        QTRY_COMPARE_WITH_TIMEOUT(fake.commands.size(), 2, 5000);
        // Both answered: one more command behind them comes back after them.
        bool after = false;
        connection->send(QStringLiteral("session.status"), {},
                         [&after](const rv::Answer &) { after = true; });
        QTRY_VERIFY_WITH_TIMEOUT(after, 5000);
    }
};

QTEST_GUILESS_MAIN(TstProtocol)
#include "tst_protocol.moc"
