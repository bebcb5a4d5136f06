#pragma once
#include <QString>

namespace rv {

// The number formed by the ASCII digits of a CSS length text; 0 when there are none or
// when they do not fit a 32-bit signed integer ("-1.5em" gives 15).
qint32 cssLengthToInt(const QString &text);

} // namespace rv
