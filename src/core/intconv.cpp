#include "intconv.h"

namespace rv {

namespace {

int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

std::optional<qint32> strToInt(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Only U+0020 is skipped; a tab or any other space character is an error.
    while (i < n && text.at(i).unicode() == u' ')
        ++i;

    bool negative = false;
    if (i < n && (text.at(i).unicode() == u'+' || text.at(i).unicode() == u'-')) {
        negative = text.at(i).unicode() == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n) {
        const char16_t c = text.at(i).unicode();
        if (c == u'$' || c == u'x' || c == u'X') {
            hex = true;
            i += 1;
        } else if (c == u'0' && i + 1 < n &&
                   (text.at(i + 1).unicode() == u'x' || text.at(i + 1).unicode() == u'X')) {
            hex = true;
            i += 2;
        }
    }

    if (i >= n)
        return std::nullopt; // empty, sign alone or prefix alone

    if (hex) {
        quint32 value = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int d = hexDigitValue(text.at(i).unicode());
            if (d < 0)
                return std::nullopt;
            if (significant == 0 && d == 0)
                continue; // leading zeros do not count towards the 8-digit limit
            if (++significant > 8)
                return std::nullopt;
            value = (value << 4) | static_cast<quint32>(d);
        }
        // The 32-bit pattern is a two's-complement number; "-" negates it modulo 2^32, so
        // "-$80000000" stays at the minimum instead of overflowing.
        if (negative)
            value = 0u - value;
        return static_cast<qint32>(value);
    }

    // Decimal: the magnitude may reach 2^31 only with a minus sign.
    const quint64 limit = negative ? quint64(2147483648u) : quint64(2147483647u);
    quint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > limit)
            return std::nullopt; // stop early: long digit runs cannot overflow the accumulator
    }
    if (negative)
        return static_cast<qint32>(0u - static_cast<quint32>(value));
    return static_cast<qint32>(value);
}

} // namespace rv
