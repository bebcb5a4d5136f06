/*
 * Reads size entries such as "390x844@3" into width, height and scale, and writes them back in one
 * normal form. An entry is split at the 'x', then at the '@', and its parts are checked from left
 * to right, so the error returned belongs to the first bad part. Numbers are checked as text
 * before they are converted, which keeps loose spellings and rounding from letting a scale
 * through.
 */
#include "sizeentry.h"

#include "intconv.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace rv {

SizeText splitSizeText(const QString &text)
{
    // Only a small 'x' separates, and the first one counts. Without it the width stays empty and
    // the whole text is taken as the height.
    const qsizetype at = text.indexOf(QChar(u'x'), 0, Qt::CaseSensitive);
    if (at < 0)
        return {QString(), text};
    return {text.left(at), text.mid(at + 1)};
}

namespace {

// -1, 0 or 1 as the decimal number of these digits is below, at or above a whole bound.
int compareDecimal(QStringView whole, QStringView fraction, int bound)
{
    // With leading zeros gone, the longer number is the larger, and equal lengths compare as text.
    // Against a bound of 4, "10" is above by length, "04.00" is equal, and "4.01" is above by its
    // fraction.
    while (whole.size() > 1 && whole.front() == u'0')
        whole = whole.mid(1);
    const QString limit = QString::number(bound);
    if (whole.size() != limit.size())
        return whole.size() < limit.size() ? -1 : 1;
    if (const int order = whole.compare(limit); order != 0)
        return order < 0 ? -1 : 1;
    return std::all_of(fraction.cbegin(), fraction.cend(), [](QChar c) { return c == u'0'; }) ? 0 : 1;
}

} // namespace

// Digits are needed on both sides of a point, so ".5", "2.", "1e0" and "+2" are all refused.
std::optional<double> parseScale(const QString &text)
{
    const qsizetype point = text.indexOf(QChar(u'.'));
    const QString whole = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point + 1);
    auto digits = [](const QString &t) {
        return !t.isEmpty() &&
               std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (!digits(whole) || (point >= 0 && !digits(fraction)))
        return std::nullopt;
    // The range is decided on the digits: a double takes "4.00000000000000000001" for 4.
    static_assert(kMinScale == int(kMinScale) && kMaxScale == int(kMaxScale));
    if (compareDecimal(whole, fraction, int(kMinScale)) < 0 ||
        compareDecimal(whole, fraction, int(kMaxScale)) > 0)
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

ParsedSize parseSizeEntry(const QString &text)
{
    const SizeText parts = splitSizeText(text);
    ParsedSize result;
    const std::optional<qint32> width = strToInt(parts.width);
    if (!width) {
        result.error = SizeError::Width;
        return result;
    }
    const qsizetype at = parts.height.indexOf(QChar(u'@'));
    const std::optional<qint32> height = strToInt(at < 0 ? parts.height : parts.height.left(at));
    if (!height) {
        result.error = SizeError::Height;
        return result;
    }
    // Without an '@' the result keeps its default scale; with one, a scale must follow, so
    // "390x844@" is an error.
    if (at >= 0) {
        const std::optional<double> scale = parseScale(parts.height.mid(at + 1));
        if (!scale) {
            result.error = SizeError::Scale;
            return result;
        }
        result.scale = *scale;
    }
    result.width = *width;
    result.height = *height;
    return result;
}

// Text with no 'x' is reported as a wrong format here, before parseSizeEntry can blame one of the
// numbers.
ParsedSize parseCustomSize(const QString &text)
{
    if (!text.contains(QChar(u'x'), Qt::CaseSensitive)) {
        ParsedSize result;
        result.error = SizeError::Format;
        return result;
    }
    return parseSizeEntry(text);
}

QString normalisedSizeEntry(qint32 width, qint32 height, double scale)
{
    QString entry = QString::number(width) + QChar(u'x') + QString::number(height);
    // A scale of 1 is not written, so "390x844@1" and "390x844" come out alike. Others get the
    // fewest digits that read back as the same double.
    if (scale != 1.0)
        entry += QChar(u'@') + QString::number(scale, 'g', QLocale::FloatingPointShortest);
    return entry;
}

qint64 devicePixels(qint64 cssPixels, double scale)
{
    // Halves round up: 375 at 1.5 is 562.5 and gives 563. At scale 1 the integer is returned
    // without passing through a double.
    return scale == 1.0 ? cssPixels : qint64(std::floor(double(cssPixels) * scale + 0.5));
}

QString sizeErrorMessage(SizeError error)
{
    switch (error) {
    case SizeError::None:
        return QString();
    case SizeError::Format:
        return kMsgBadFormat;
    case SizeError::Width:
        return kMsgBadWidth;
    case SizeError::Height:
        return kMsgBadHeight;
    case SizeError::Scale:
        return kMsgBadScale;
    }
    return QString();
}

QStringList layoutSizeEntries()
{
    return {QStringLiteral("1024x768"),  QStringLiteral("1280x720"), QStringLiteral("1600x900"),
            QStringLiteral("1920x1080"), QStringLiteral("480x320"),  QStringLiteral("768x1024"),
            QStringLiteral("720x1280"),  QStringLiteral("1080x1920")};
}

} // namespace rv
