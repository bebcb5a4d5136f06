#include "engine/hosts/processgroup.h"

#include <QProcess>
#include <sys/prctl.h>
#include <unistd.h>

namespace rv {

void runInOwnGroup(QProcess *process, int deathSignal)
{
    process->setChildProcessModifier([deathSignal] {
        // In the child, between fork and exec: only async-signal-safe calls.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, deathSignal);
    });
}

void endGroup(QProcess *process, qint64 group, int waitMs)
{
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
    if (process->state() != QProcess::NotRunning)
        process->waitForFinished(waitMs);
}

void endGroupPolitely(QProcess *process, qint64 group, int waitMs)
{
    if (group <= 0 || process->state() == QProcess::NotRunning) {
        endGroup(process, group, waitMs);
        return;
    }
    ::kill(-pid_t(group), SIGTERM);
    // The leader not yet collected keeps its number, so the group cannot be someone else's.
    if (!process->waitForFinished(waitMs))
        endGroup(process, group, waitMs);
}

} // namespace rv
