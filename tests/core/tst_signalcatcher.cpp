// Termination signals reach the program in its event loop, whichever loop runs, and end it as the
// signal would have.
#include "core/signalcatcher.h"
#include "defaultsignal.h"

#include <QEventLoop>
#include <QList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <sys/wait.h>
#include <unistd.h>

using rv::SignalCatcher;

namespace {

struct Caught
{
    int signal;
    int loopLevel; // how many event loops ran when it was handed over
    bool operator==(const Caught &other) const = default;
};

// The action the process has for a signal now.
void (*actionOf(int signal))(int)
{
    struct sigaction current = {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

} // namespace

Q_DECLARE_METATYPE(Caught)

namespace QTest {
template <> char *toString(const Caught &c)
{
    return qstrdup(QByteArray("signal " + QByteArray::number(c.signal) + " at loop level " +
                              QByteArray::number(c.loopLevel))
                       .constData());
}
} // namespace QTest

class TestSignalCatcher : public QObject
{
    Q_OBJECT

private slots:
    void caughtInANestedLoop_data() { signalRows(); }
    void caughtInANestedLoop();
    void actionsRestored();
    void ignoredStaysIgnored();
    void endBy_data() { signalRows(); }
    void endBy();

private:
    static void signalRows()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
};

// Raised inside a loop that runs inside another (as the capture tool waits for the browser), the
// signal comes to the callback there, with its number, and not from within the handler.
void TestSignalCatcher::caughtInANestedLoop()
{
    QFETCH(int, signal);
    const DefaultSignalAction fresh(signal);
    QList<Caught> caught;
    QEventLoop outer, inner;
    SignalCatcher catcher([&](int number) {
        caught.append({number, QThread::currentThread()->loopLevel()});
        inner.quit();
    });
    bool handedOverInHandler = true;
    QTimer::singleShot(0, &outer, [&] {
        QTimer::singleShot(0, &inner, [&] {
            ::raise(signal); // the handler has run when raise returns
            handedOverInHandler = !caught.isEmpty();
        });
        inner.exec();
        outer.quit();
    });
    // Only if the callback never comes: the loops end instead of hanging the test.
    QTimer::singleShot(30000, &outer, [&] {
        inner.quit();
        outer.quit();
    });
    outer.exec();
    QVERIFY(!handedOverInHandler);
    QCOMPARE(caught, (QList<Caught>{{signal, 2}}));
}

// The catcher takes the three signals while it lives and gives back what was there before.
void TestSignalCatcher::actionsRestored()
{
    const DefaultSignalAction term(SIGTERM), interrupt(SIGINT), hangUp(SIGHUP);
    auto previous = [](int) {};
    struct sigaction own = {};
    own.sa_handler = +previous;
    sigemptyset(&own.sa_mask);
    QCOMPARE(::sigaction(SIGTERM, &own, nullptr), 0);
    {
        SignalCatcher catcher([](int) {});
        for (const int signal : SignalCatcher::kSignals) {
            QVERIFY(actionOf(signal) != SIG_DFL);
            QVERIFY(actionOf(signal) != SIG_IGN);
            QVERIFY(actionOf(signal) != +previous);
        }
    }
    QVERIFY(actionOf(SIGTERM) == +previous);
    QVERIFY(actionOf(SIGINT) == SIG_DFL);
    QVERIFY(actionOf(SIGHUP) == SIG_DFL);
}

// Started under nohup: a hang-up must not end the program.
void TestSignalCatcher::ignoredStaysIgnored()
{
    const DefaultSignalAction term(SIGTERM), hangUp(SIGHUP);
    ::signal(SIGHUP, SIG_IGN);
    {
        SignalCatcher catcher([](int) {});
        QVERIFY(actionOf(SIGHUP) == SIG_IGN);
        QVERIFY(actionOf(SIGTERM) != SIG_DFL);
    }
    QVERIFY(actionOf(SIGHUP) == SIG_IGN);
}

// A child that has the catcher's handler and the signal blocked still ends by the signal itself.
void TestSignalCatcher::endBy()
{
    QFETCH(int, signal);
    SignalCatcher catcher([](int) {});
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only async-signal-safe calls in the child of a threaded process.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        SignalCatcher::endBy(signal);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("exit status %1").arg(WEXITSTATUS(status))));
    QCOMPARE(WTERMSIG(status), signal);
}

QTEST_GUILESS_MAIN(TestSignalCatcher)
#include "tst_signalcatcher.moc"
