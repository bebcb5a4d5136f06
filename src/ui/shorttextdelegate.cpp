/*
 * Cuts the text before the base class formats it; the model keeps the whole value.
 */
#include "ui/shorttextdelegate.h"

QString ShortTextDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    return QStyledItemDelegate::displayText(value.toString().left(kShownChars), locale);
}
