#include "engine/hosts/processgroup.h"

#include <QProcess>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace rv {

void runInOwnGroup(QProcess *process)
{
    process->setChildProcessModifier([] {
        // In the child, between fork and exec: only async-signal-safe calls.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
}

void endGroup(QProcess *process, qint64 group, int waitMs)
{
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
    if (process->state() != QProcess::NotRunning)
        process->waitForFinished(waitMs);
}

} // namespace rv
