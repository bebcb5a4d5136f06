#pragma once
#include <QtGlobal>
#include <csignal>

class QProcess;

// The browsers' processes (and their helpers and display) run in process groups of their own, so
// that everything one started ends with it, and end when we do.
namespace rv {

// Starts the process, once started, as the leader of a group of its own that gets deathSignal when
// we end, however we end.
void runInOwnGroup(QProcess *process, int deathSignal = SIGKILL);
// Ends every process of the group at once and waits up to waitMs for the leader. A group of 0
// (the process never started as one) is not signalled: that would be our own.
void endGroup(QProcess *process, qint64 group, int waitMs = 5000);
// Asks every process of the group to end (SIGTERM), so that what they made outside our folders
// goes with them (a display's socket); what is still there after waitMs is ended as endGroup does.
void endGroupPolitely(QProcess *process, qint64 group, int waitMs = 3000);

} // namespace rv
