#include "csslength.h"

namespace rv {

qint32 cssLengthToInt(const QString &text)
{
    // Signs, points and units are dropped, so "-1.5em" reads as 15: margins only ever add.
    quint64 value = 0;
    bool tooLarge = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            continue;
        if (tooLarge)
            continue;
        value = value * 10 + (c - u'0');
        if (value > 2147483647u)
            tooLarge = true; // keep scanning, but never grow the accumulator past this point
    }
    if (tooLarge)
        return 0;
    return static_cast<qint32>(value);
}

} // namespace rv
