#pragma once
#include <QComboBox>

// The size list: a plain drop-down list, and only the start of a very long entry is drawn.
class SizeComboBox : public QComboBox
{
public:
    explicit SizeComboBox(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};
