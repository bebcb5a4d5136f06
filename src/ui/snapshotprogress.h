#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;

// Shown while snapshots are taken: window-modal, so the window takes no input, and it cannot be
// closed or cancelled by the user; it goes when the run ends.
class SnapshotProgress : public QDialog
{
    Q_OBJECT
public:
    SnapshotProgress(QWidget *parent, int total);
    void Step(int index, const QString &entry);

    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    int m_total;
};
