#pragma once
#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

// This process and all its descendants (the browser and its helper processes).
inline QList<qint64> processTree(qint64 root = getpid())
{
    QMap<qint64, qint64> parentOf;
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
            if (line.startsWith("PPid:")) {
                parentOf[pid] = line.mid(5).trimmed().toLongLong();
                break;
            }
        }
    }
    QList<qint64> tree;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        for (qint64 p = it.key(); p > 1; p = parentOf.value(p, 0)) {
            if (p == root) {
                tree << it.key();
                break;
            }
        }
    }
    return tree;
}

// The proportional set size of one process in bytes (0 when it has gone): each page it shares
// counts as its share only, so a sum over processes counts every page once.
inline qint64 processPss(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// The memory of this process and all its descendants, in bytes. Chromium's processes share most
// of their pages (libraries, the zygote's copy-on-write memory): their resident sizes added up
// would count those many times, their PSS adds up to what they really take.
inline qint64 treePss(qint64 root = getpid())
{
    qint64 total = 0;
    for (qint64 pid : processTree(root))
        total += processPss(pid);
    return total;
}

// Samples treePss() on a thread of its own and keeps the peak. Reading PSS walks the page tables
// of every process (tens of milliseconds for a browser), hence its own thread and a modest rate.
// intervalMs 0: a sample only when peak() is called.
class PeakSampler
{
public:
    explicit PeakSampler(int intervalMs = 100, qint64 root = getpid())
        : m_intervalMs(intervalMs), m_root(root)
    {
        if (m_intervalMs > 0)
            m_thread = std::thread([this] { loop(); });
    }
    ~PeakSampler()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    PeakSampler(const PeakSampler &) = delete;
    PeakSampler &operator=(const PeakSampler &) = delete;

    // The peak so far, with a sample taken now.
    qint64 peak()
    {
        note(treePss(m_root));
        return m_peak.load();
    }
    void reset() { m_peak.store(0); }

private:
    void note(qint64 bytes)
    {
        qint64 seen = m_peak.load();
        while (bytes > seen && !m_peak.compare_exchange_weak(seen, bytes)) {
        }
    }
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            lock.unlock();
            note(treePss(m_root));
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_stop; });
        }
    }

    int m_intervalMs;
    qint64 m_root;
    std::atomic<qint64> m_peak{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
