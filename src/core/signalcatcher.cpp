#include "core/signalcatcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace rv {

namespace {

// The write end for the handler; -1 while no catcher exists.
volatile sig_atomic_t g_writeFd = -1;

extern "C" void onSignal(int signal)
{
    // Only async-signal-safe calls here; errno belongs to the code that was interrupted.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (::write(g_writeFd, &number, 1) < 0) {
        // A full socket already holds a signal that will be handled.
    }
    errno = saved;
}

} // namespace

SignalCatcher::SignalCatcher(std::function<void(int signal)> caught) : m_caught(std::move(caught))
{
    Q_ASSERT(g_writeFd == -1);
    // Non-blocking both ways: the handler must never wait, and the reader drains what is there.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds) != 0) {
        qWarning("Cannot catch termination signals: socketpair failed (%s)", strerror(errno));
        return;
    }
    g_writeFd = m_fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { readPending(); });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], nullptr, &m_previous[i]);
        if (m_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

SignalCatcher::~SignalCatcher()
{
    if (m_fds[0] < 0)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    g_writeFd = -1;
    m_notifier.reset();
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void SignalCatcher::readPending()
{
    unsigned char numbers[16];
    const ssize_t n = ::read(m_fds[0], numbers, sizeof numbers);
    // The callback may end the process or run an event loop of its own, in which the notifier
    // comes back for whatever is still unread.
    for (ssize_t i = 0; i < n; ++i)
        m_caught(numbers[i]);
}

void SignalCatcher::endBy(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // Not reached: the default action of these signals ends the process.
    ::_exit(128 + signal);
}

} // namespace rv
