#pragma once
#include <QStyledItemDelegate>

// The list files are edited by hand and may hold millions of entries or lines of megabytes. The
// boxes keep every entry but show at most the start of one: laying out a line of megabytes takes
// seconds at every repaint.
class ShortTextDelegate : public QStyledItemDelegate
{
public:
    static constexpr int kShownChars = 1000;

    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
};
