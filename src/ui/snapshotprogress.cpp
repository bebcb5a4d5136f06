#include "ui/snapshotprogress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

SnapshotProgress::SnapshotProgress(QWidget *parent, int total)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_label(new QLabel(this)),
      m_bar(new QProgressBar(this)), m_total(total)
{
    setWindowTitle(QStringLiteral("Генерация превью"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    m_bar->setRange(0, qMax(1, total));
    m_bar->setFormat(QStringLiteral("%v / %m"));
    setMinimumWidth(320);
    if (total > 0)
        show();
}

void SnapshotProgress::Step(int index, const QString &entry)
{
    m_label->setText(QStringLiteral("Снимок %1 из %2: %3").arg(index + 1).arg(m_total).arg(entry));
    m_bar->setValue(index);
}

void SnapshotProgress::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
