#pragma once
// A signal's default action while it lives, the previous one after. Tests that send a signal need
// it: a shell starts background commands with SIGINT ignored, and children inherit that.
#include <signal.h>

class DefaultSignalAction
{
public:
    explicit DefaultSignalAction(int signal) : m_signal(signal)
    {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, &m_previous);
    }
    ~DefaultSignalAction() { ::sigaction(m_signal, &m_previous, nullptr); }
    DefaultSignalAction(const DefaultSignalAction &) = delete;
    DefaultSignalAction &operator=(const DefaultSignalAction &) = delete;

private:
    int m_signal;
    struct sigaction m_previous = {};
};
