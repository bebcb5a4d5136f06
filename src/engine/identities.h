#pragma once
#include <QString>

namespace rv {

// The user-agent string that the engine presents for a stored emulation level, as the emulated
// browser sent it on Windows 10; the empty text (the engine's own identity) for any other number.
QString userAgentForLevel(int level);

} // namespace rv
