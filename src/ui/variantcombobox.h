#pragma once
#include <QComboBox>
#include <QStringList>

// A drop-down list whose items carry a parallel list of value texts (same index, no other link).
// Selecting by value is a programmatic selection: it never raises the user's change signal
// (activated).
class TVariantComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TVariantComboBox(QWidget *parent = nullptr);

    // The control's own list: changes through it change the values directly.
    QStringList &Values() { return FValues; }
    const QStringList &Values() const { return FValues; }
    // Copies the given list; the caller keeps its own.
    void SetValues(const QStringList &values);

    // The selected item's value, or the empty text when nothing is selected or the item has none.
    QString Value() const;
    // Selects the first item whose value equals text without regard to case; no selection when none does.
    void SetValue(const QString &text);

private:
    QStringList FValues;
};
