/*
 * Answers 0 to the combo box popup hint and leaves other hints to the base style.
 */
#include "ui/plaindropdownstyle.h"

int PlainDropDownStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                  QStyleHintReturn *data) const
{
    return hint == SH_ComboBox_Popup ? 0 : QProxyStyle::styleHint(hint, option, widget, data);
}
