#pragma once
#include <QString>
#include <optional>

namespace rv {

// Text to 32-bit signed integer with the classic Pascal rules that stored size entries rely on:
// leading U+0020 spaces only, one optional sign, decimal digits with a range check, or a
// hexadecimal prefix ($, x, X, 0x, 0X) with at most 8 significant digits read as a signed
// 32-bit pattern (then negated by "-"). Nothing may follow the digits.
std::optional<qint32> strToInt(const QString &text);

} // namespace rv
