#include "sizeentry.h"

#include "intconv.h"

namespace rv {

SizeText splitSizeText(const QString &text)
{
    const qsizetype at = text.indexOf(QChar(u'x'), 0, Qt::CaseSensitive);
    if (at < 0)
        return {QString(), text};
    return {text.left(at), text.mid(at + 1)};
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
    const std::optional<qint32> height = strToInt(parts.height);
    if (!height) {
        result.error = SizeError::Height;
        return result;
    }
    result.width = *width;
    result.height = *height;
    return result;
}

ParsedSize parseCustomSize(const QString &text)
{
    if (!text.contains(QChar(u'x'), Qt::CaseSensitive)) {
        ParsedSize result;
        result.error = SizeError::Format;
        return result;
    }
    return parseSizeEntry(text);
}

QString normalisedSizeEntry(qint32 width, qint32 height)
{
    return QString::number(width) + QChar(u'x') + QString::number(height);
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
