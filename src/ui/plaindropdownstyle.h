#pragma once
#include <QProxyStyle>

// The menu-like popup of some styles measures the text of every entry before it opens: this style
// drops a plain list instead.
class PlainDropDownStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override;
};
