/*
 * Translates between the selected index and a value list that may be shorter or longer than the
 * items.
 */
#include "ui/variantcombobox.h"

TVariantComboBox::TVariantComboBox(QWidget *parent) : QComboBox(parent)
{
}

void TVariantComboBox::SetValues(const QStringList &values)
{
    FValues = values;
}

QString TVariantComboBox::Value() const
{
    const int i = currentIndex();
    return (i >= 0 && i < FValues.size()) ? FValues.at(i) : QString();
}

void TVariantComboBox::SetValue(const QString &text)
{
    // Without a match -1 passes the count() test below and clears the selection.
    int found = -1;
    for (int k = 0; k < FValues.size(); ++k) {
        if (FValues.at(k).compare(text, Qt::CaseInsensitive) == 0) {
            found = k;
            break;
        }
    }
    // An index past the items selects nothing.
    setCurrentIndex(found < count() ? found : -1);
}
