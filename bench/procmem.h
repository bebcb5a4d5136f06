#pragma once
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTimer>
#include <unistd.h>

// Resident memory of this process and all its descendants (the engine's helper processes), in bytes.
inline qint64 treeRss(qint64 root = getpid())
{
    QMap<qint64, qint64> parentOf;
    QMap<qint64, qint64> rss;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &p : pids) {
        bool ok = false;
        const qint64 pid = p.toLongLong(&ok);
        if (!ok)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                parentOf[pid] = line.mid(5).trimmed().toLongLong();
            else if (line.startsWith("VmRSS:"))
                rss[pid] = line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    qint64 total = 0;
    for (auto it = rss.cbegin(); it != rss.cend(); ++it) {
        for (qint64 p = it.key(); p > 1; p = parentOf.value(p, 0)) {
            if (p == root) {
                total += it.value();
                break;
            }
        }
    }
    return total;
}

// Samples treeRss() every few milliseconds and keeps the peak.
class PeakSampler : public QObject
{
public:
    PeakSampler()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { m_peak = qMax(m_peak, treeRss()); });
        m_timer.start(25);
    }
    qint64 peak()
    {
        m_peak = qMax(m_peak, treeRss());
        return m_peak;
    }
    void reset() { m_peak = 0; }

private:
    QTimer m_timer;
    qint64 m_peak = 0;
};
