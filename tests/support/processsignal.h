#pragma once
// Signals sent by tests reach the one process (or group) meant and nothing else. kill() with a pid
// of 0 signals every process of the caller's own group, that is the test itself, ctest and the shell
// that runs them; a QProcess whose child has just ended reports pid 0.
#include <QtGlobal>
#include <signal.h>
#include <sys/types.h>

// True when the signal was sent: the pid named a process (a group's leader when group is set).
inline bool signalProcess(qint64 pid, int signal, bool group = false)
{
    if (pid <= 0)
        return false;
    return ::kill(group ? -pid_t(pid) : pid_t(pid), signal) == 0;
}
