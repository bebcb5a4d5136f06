/*
 * Computes the height to give a page from the metrics read from its body and root element. Each
 * raw QVariant is first turned into a number or a margin text, then elementHeight adds them up,
 * and fittedHeight takes the larger sum plus the allowance. A value that cannot be read empties
 * the whole result. Sums are made in 64 bits and clamped to 32.
 */
#include "heightfit.h"

#include "csslength.h"

#include <QMetaType>

#include <cmath>
#include <limits>

namespace rv {

namespace {

constexpr qint64 kMin32 = std::numeric_limits<qint32>::min();
constexpr qint64 kMax32 = std::numeric_limits<qint32>::max();

qint64 clamp32(qint64 v)
{
    return v < kMin32 ? kMin32 : (v > kMax32 ? kMax32 : v);
}

qint64 clamp32(double v)
{
    // The limits are compared before the cast, because casting a double outside the target range
    // is undefined. NaN would pass both tests, so callers check isfinite first.
    if (v <= double(kMin32))
        return kMin32;
    if (v >= double(kMax32))
        return kMax32;
    return static_cast<qint64>(v); // toward zero: 1500.5 gives 1500
}

bool isNumberType(int typeId)
{
    // Bool is not listed, so a true from the page does not count as 1.
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool isAbsent(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// The scroll height as a 32-bit number: a number, or a text that reads as one.
std::optional<qint64> scrollHeight(const QVariant &v)
{
    if (isAbsent(v))
        return std::nullopt;
    const int type = v.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return clamp32(d);
    }
    // Handled apart from the signed types: a value above the signed 64-bit range would turn
    // negative in toLongLong and clamp to the wrong end.
    if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        const qulonglong u = v.toULongLong();
        return u > quint64(kMax32) ? kMax32 : qint64(u);
    }
    if (isNumberType(type))
        return clamp32(v.toLongLong());
    if (type == QMetaType::QString) {
        bool ok = false;
        // The whole text must be a number: "1500.5" gives 1500, "1500px" gives nothing.
        const double d = v.toString().toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return std::nullopt;
        return clamp32(d);
    }
    return std::nullopt;
}

// The inline margin as text: a text unchanged, a number as its decimal text.
std::optional<QString> marginText(const QVariant &v)
{
    if (isAbsent(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isNumberType(v.typeId()))
        return v.toString();
    return std::nullopt;
}

std::optional<qint64> elementHeight(const QVariant &scroll, const QVariant &top, const QVariant &bottom)
{
    const std::optional<qint64> h = scrollHeight(scroll);
    const std::optional<QString> t = marginText(top);
    const std::optional<QString> b = marginText(bottom);
    if (!h || !t || !b)
        return std::nullopt;
    // A scroll height of 1000 with margins "10px" and "1.5em" gives 1000 + 10 + 15 = 1025. A
    // margin without digits, such as "auto", adds 0.
    return clamp32(*h + qint64(cssLengthToInt(*t)) + qint64(cssLengthToInt(*b)));
}

} // namespace

std::optional<qint32> fittedHeight(const PageMetrics &metrics)
{
    const std::optional<qint64> a =
        elementHeight(metrics.bodyScrollHeight, metrics.bodyMarginTop, metrics.bodyMarginBottom);
    if (!a)
        return std::nullopt;
    const std::optional<qint64> b =
        elementHeight(metrics.rootScrollHeight, metrics.rootMarginTop, metrics.rootMarginBottom);
    if (!b)
        return std::nullopt;
    // Sums of 1025 and 900 give 1045. The second clamp is needed because the allowance can pass
    // the 32-bit maximum again.
    return static_cast<qint32>(clamp32(std::max(*a, *b) + kHeightAllowance));
}

} // namespace rv
