#include "engine/hosts/childprocess.h"

#include "engine/enginetexts.h"

#include <sys/prctl.h>
#include <unistd.h>

namespace rv {

ChildProcess::ChildProcess(qsizetype keptOutput, QObject *parent) : QProcess(parent), m_kept(keptOutput)
{
    connect(this, &QProcess::readyReadStandardError, this, &ChildProcess::readErrors);
}

bool ChildProcess::startAndWait(QString *error, int waitMs)
{
    m_errors.clear();
    m_errorBytes = 0;
    setChildProcessModifier([deathSignal = m_deathSignal, placed = m_placed] {
        // In the child, between fork and exec: only async-signal-safe calls.
        for (const auto &[ours, theirs] : placed)
            ::dup2(ours, theirs);
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, deathSignal);
    });
    start();
    if (!waitForStarted(waitMs)) {
        if (error)
            *error = texts::browserCannotStart(program(), errorString());
        return false;
    }
    m_group = processId(); // it leads a group of its own
    return true;
}

void ChildProcess::readErrors()
{
    const QByteArray more = readAllStandardError();
    if (more.isEmpty())
        return;
    m_errorBytes += more.size();
    m_errors += more;
    if (m_errors.size() > m_kept)
        m_errors = m_errors.right(m_kept);
    emit errorsRead();
}

QString ChildProcess::lastErrors(qsizetype bytes) const
{
    return QString::fromLocal8Bit(m_errors.right(bytes)).trimmed();
}

void ChildProcess::killGroup()
{
    // A group of 0 would be our own.
    if (m_group > 0)
        ::kill(-pid_t(m_group), SIGKILL);
}

void ChildProcess::endGroup(int waitMs)
{
    killGroup();
    m_group = 0;
    if (state() != QProcess::NotRunning)
        waitForFinished(waitMs);
}

void ChildProcess::endGroupPolitely(int waitMs)
{
    if (m_group <= 0 || state() == QProcess::NotRunning) {
        endGroup(waitMs);
        return;
    }
    ::kill(-pid_t(m_group), SIGTERM);
    // The leader not yet collected keeps its number, so the group cannot be someone else's.
    if (!waitForFinished(waitMs))
        endGroup(waitMs);
    m_group = 0;
}

} // namespace rv
