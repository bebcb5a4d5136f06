#include "progresstext.h"

namespace rv {

std::optional<QString> progressText(qint32 progress, qint32 progressMax)
{
    if (progressMax == 0)
        return std::nullopt;
    // Ceiling of the percentage in exact 64-bit arithmetic: 100 * progress fits easily, and
    // the quotient can exceed the 32-bit range (5 of -1 gives -500, INT_MIN of -1 even more).
    const qint64 numerator = qint64(100) * progress;
    const qint64 denominator = progressMax;
    qint64 n = numerator / denominator; // toward zero
    const qint64 remainder = numerator % denominator;
    // A positive fractional part means remainder and denominator have the same sign.
    if (remainder != 0 && ((remainder > 0) == (denominator > 0)))
        ++n;
    return QStringLiteral("Загрузка (") + QString::number(n) + QStringLiteral(")...");
}

} // namespace rv
