#pragma once
#include <QString>
#include <optional>

namespace rv {

// The status text for a progress notice: "Загрузка (N)..." with N the ceiling of the
// percentage 100 * progress / progressMax; nothing (text unchanged) when progressMax is 0.
std::optional<QString> progressText(qint32 progress, qint32 progressMax);

} // namespace rv
