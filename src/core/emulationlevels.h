#pragma once
#include <QList>
#include <QString>

namespace rv {

// One browser emulation level as the user picks it: the caption in the selector, the number stored
// for it (none for the engine's own identity), and the user-agent string that the engine presents
// for it, as the emulated browser sent it on Windows 10.
struct EmulationLevel
{
    QString caption;
    int value = 0; // 0: nothing stored
    QString userAgent;
};

// The levels in the selector's order, the engine's own identity first.
const QList<EmulationLevel> &emulationLevels();

// The user-agent string for a stored level; the empty text (the engine's own identity) for any
// number that is no level.
QString userAgentForLevel(int level);

} // namespace rv
