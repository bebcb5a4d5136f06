#pragma once
#include <functional>
#include <iterator>
#include <memory>
#include <signal.h>

class QSocketNotifier;

namespace rv {

// Catches SIGTERM, SIGINT and SIGHUP and hands each to `caught` in the event loop (nested loops
// too), where anything may be done; the C handler itself only writes the number to a socket pair.
// A signal that was ignored when the catcher was made (a program started under nohup) stays
// ignored. One catcher at a time; it needs the application object, and restores the previous
// actions when it goes.
class SignalCatcher
{
public:
    explicit SignalCatcher(std::function<void(int signal)> caught);
    ~SignalCatcher();
    SignalCatcher(const SignalCatcher &) = delete;
    SignalCatcher &operator=(const SignalCatcher &) = delete;

    // Ends the process as the signal does without a handler, so that the shell and the parent see
    // "killed by" it.
    [[noreturn]] static void endBy(int signal);

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

private:
    void readPending();

    std::function<void(int)> m_caught;
    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous[std::size(kSignals)] = {};
};

} // namespace rv
