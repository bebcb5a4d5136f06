// The one atomic writer: a write that fails says why in the system's words (a full disk in the
// program's own), and loses nothing: the older file stays, no cut or temporary file is left.
#include "core/atomicfile.h"
#include "core/jpegfile.h"
#include "core/listfile.h"
#include "testfiles.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Files may grow to `bytes` while it lives: a write beyond fails with EFBIG, as one beyond the free
// space of a disk fails with ENOSPC, through the same code and leaving the same part written.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldAction = std::signal(SIGXFSZ, SIG_IGN); // else the process ends at the limit
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldAction);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_old = {};
    void (*m_oldAction)(int) = SIG_DFL;
    bool m_set = false;
};

enum class Writer { Atomic, List, Jpeg };

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void errorText_data();
    void errorText();
    void failedWriteSaysWhy_data();
    void failedWriteSaysWhy();
};

void TestAtomicFile::errorText_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("disk full") << ENOSPC << QStringLiteral("На устройстве не осталось свободного места");
    QTest::newRow("file too large") << int(EFBIG) << systemText(EFBIG);
    QTest::newRow("input/output error") << int(EIO) << systemText(EIO);
    QTest::newRow("quota exceeded") << int(EDQUOT) << systemText(EDQUOT);
}

void TestAtomicFile::errorText()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(rv::writeErrorText(error), text);
}

void TestAtomicFile::failedWriteSaysWhy_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<int>("limit"); // bytes that fit
    for (const auto &[name, writer] : {std::pair{"atomic writer", Writer::Atomic},
                                       {"list file", Writer::List},
                                       {"JPEG file", Writer::Jpeg}}) {
        QTest::addRow("%s, nothing fits", name) << writer << 0;
        // Qt reported this one as "Unknown error".
        QTest::addRow("%s, part fits", name) << writer << 8192;
    }
}

void TestAtomicFile::failedWriteSaysWhy()
{
    QFETCH(Writer, writer);
    QFETCH(int, limit);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("previous"));
    const QByteArray old("the older file\r\n");
    QVERIFY(putFile(path, old));

    // More than a page and more than the limit, in each writer's own format.
    QStringList entries;
    for (int i = 0; i < 4000; ++i)
        entries << QStringLiteral("%1x%2").arg(1000 + i).arg(2000 + i);
    QImage noise(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
    const QByteArray data = rv::formatListFile(entries);
    QVERIFY(data.size() > 3 * 8192);
    QVERIFY(rv::encodeJpeg(noise, 100, nullptr).size() > 3 * 8192);

    bool ok = true;
    QString error;
    {
        const FileSizeLimit fsize{rlim_t(limit)};
        QVERIFY(fsize.set());
        switch (writer) {
        case Writer::Atomic:
            ok = rv::writeFileAtomically(path, data, &error);
            break;
        case Writer::List:
            ok = rv::writeListFile(path, entries, &error);
            break;
        case Writer::Jpeg:
            ok = rv::writeJpegFile(noise, path, 100, &error);
            break;
        }
    }
    QVERIFY(!ok);
    QVERIFY2(error.endsWith(systemText(EFBIG)), qPrintable(error));
    if (writer != Writer::Atomic)
        QVERIFY2(error.contains(path), qPrintable(error));
    QCOMPARE(fileBytes(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("previous")});

    // Without the limit the same write goes through.
    QVERIFY2(rv::writeFileAtomically(path, data, &error), qPrintable(error));
    QCOMPARE(fileBytes(path), data);
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
