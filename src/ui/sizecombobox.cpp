/*
 * Draws the box in two steps, frame and then label, so that the text can be cut in between without
 * touching the stored item.
 */
#include "ui/sizecombobox.h"

#include "ui/plaindropdownstyle.h"
#include "ui/shorttextdelegate.h"

#include <QStylePainter>

SizeComboBox::SizeComboBox(QWidget *parent) : QComboBox(parent)
{
    auto *style = new PlainDropDownStyle;
    // setStyle takes no ownership; the parent frees the style with the box.
    style->setParent(this);
    setStyle(style);
}

void SizeComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText.truncate(ShortTextDelegate::kShownChars);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
