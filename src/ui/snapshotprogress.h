#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// Shown while snapshots are taken: window-modal, so the window takes no input. It cannot be
// closed; its button "Отмена" ends the run after the snapshot being taken. It goes when the run
// ends.
class SnapshotProgress : public QDialog
{
    Q_OBJECT
public:
    SnapshotProgress(QWidget *parent, int total);
    void step(int index, const QString &entry);
    bool cancelled() const { return m_cancelled; }

    void reject() override {}

    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    int m_total;
    bool m_cancelled = false;
};
