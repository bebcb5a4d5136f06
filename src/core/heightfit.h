#pragma once
#include <QString>
#include <QVariant>
#include <optional>

namespace rv {

// What height fitting reads from a page in one round trip: the scroll heights and the inline
// top and bottom margins of the body and of the root element, as the engine gives them
// (numbers, texts, null or missing).
struct PageMetrics
{
    QVariant bodyScrollHeight, bodyMarginTop, bodyMarginBottom;
    QVariant rootScrollHeight, rootMarginTop, rootMarginBottom;
};

inline constexpr int kHeightAllowance = 20;

// The larger of body and root (scroll height plus the digits of both inline margins),
// plus 20. Nothing when a value is missing, null or not a number (a page without a body).
std::optional<qint32> fittedHeight(const PageMetrics &metrics);

} // namespace rv
