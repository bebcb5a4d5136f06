#include "ui/snapshotprogress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

SnapshotProgress::SnapshotProgress(QWidget *parent, int total)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_label(new QLabel(this)),
      m_bar(new QProgressBar(this)), m_cancel(new QPushButton(QStringLiteral("Отмена"), this)), m_total(total)
{
    setWindowTitle(QStringLiteral("Генерация превью"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    // A page that takes long at every size must not hold the window for all of them.
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancelled = true;
        m_cancel->setEnabled(false);
    });
    m_bar->setRange(0, qMax(1, total));
    m_bar->setFormat(QStringLiteral("%v / %m"));
    setMinimumWidth(320);
    if (total > 0)
        show();
}

void SnapshotProgress::step(int index, const QString &entry)
{
    // The bar counts the snapshot being taken, as the label does.
    m_label->setText(QStringLiteral("Снимок %1 из %2: %3").arg(index + 1).arg(m_total).arg(entry));
    m_bar->setValue(index + 1);
}

void SnapshotProgress::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
