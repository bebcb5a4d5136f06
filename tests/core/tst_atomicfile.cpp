// The one atomic writer: a write that fails says why in the system's words (a full disk in the
// program's own), and loses nothing: the older file stays, no cut or temporary file is left.
#include "core/atomicfile.h"
#include "core/jpegfile.h"
#include "core/listfile.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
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

enum class Writer { Atomic, AtomicInside, List, Jpeg };

// Where a link is planted in a folder that is written below without following links.
enum class Planted { Nothing, FileLink, FolderLink, DanglingLink, LinkAtTheTop, RelativeRoot };

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void errorText_data();
    void errorText();
    void failedWriteSaysWhy_data();
    void failedWriteSaysWhy();
    void noWriteThroughLinks_data();
    void noWriteThroughLinks();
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
                                       {"atomic writer inside a folder", Writer::AtomicInside},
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
        case Writer::AtomicInside:
            ok = rv::writeFileAtomically(path, data, &error, rv::Durability::Wait, dir.path());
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
    if (writer == Writer::List || writer == Writer::Jpeg)
        QVERIFY2(error.contains(path), qPrintable(error));
    QCOMPARE(fileBytes(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("previous")});

    // Without the limit the same write goes through.
    QVERIFY2(rv::writeFileAtomically(path, data, &error), qPrintable(error));
    QCOMPARE(fileBytes(path), data);
}

// Written below a folder that others take away (an output folder, a baseline), the writer follows no
// link in it: a link in the file's place or in a folder's on the way is refused with its path and
// left as it is, and what it points to is not touched. The folder itself may be reached by a link.
void TestAtomicFile::noWriteThroughLinks_data()
{
    QTest::addColumn<Planted>("planted");
    QTest::newRow("nothing planted: the folders are made") << Planted::Nothing;
    QTest::newRow("the file a link") << Planted::FileLink;
    QTest::newRow("a folder on the way a link") << Planted::FolderLink;
    QTest::newRow("the file a link to nothing yet") << Planted::DanglingLink;
    QTest::newRow("the folder itself reached by a link") << Planted::LinkAtTheTop;
    QTest::newRow("the folder named relative to the working folder") << Planted::RelativeRoot;
}

void TestAtomicFile::noWriteThroughLinks()
{
    QFETCH(Planted, planted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QString sentinel = outside + QStringLiteral("/secret.txt");
    QVERIFY(QDir().mkpath(outside) && putFile(sentinel, "the secret"));
    QString root = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/page")));
    QString link;
    struct Back
    {
        QString working = QDir::currentPath();
        ~Back() { QDir::setCurrent(working); }
    } back;
    switch (planted) {
    case Planted::Nothing:
        break;
    case Planted::FileLink:
        link = root + QStringLiteral("/page/shot.jpg");
        QVERIFY(QFile::link(sentinel, link));
        break;
    case Planted::FolderLink:
        link = root + QStringLiteral("/page");
        QVERIFY(QDir(link).removeRecursively() && QFile::link(outside, link));
        break;
    case Planted::DanglingLink:
        link = root + QStringLiteral("/page/shot.jpg");
        QVERIFY(QFile::link(outside + QStringLiteral("/made.jpg"), link));
        break;
    case Planted::LinkAtTheTop:
        QVERIFY(QFile::link(root, dir.filePath(QStringLiteral("named"))));
        root = dir.filePath(QStringLiteral("named"));
        break;
    case Planted::RelativeRoot:
        QVERIFY(QDir::setCurrent(dir.path()));
        root = QStringLiteral("out");
        break;
    }
    const QString path = root + QStringLiteral("/page/shot.jpg");
    QString cause;
    // A path that leaves the folder is refused whatever lies there.
    QVERIFY(!rv::writeFileAtomically(dir.filePath(QStringLiteral("outside/secret.txt")), "x", &cause,
                                     rv::Durability::NoWait, root));
    QVERIFY2(cause.contains(QStringLiteral("выходит за пределы папки")), qPrintable(cause));
    const bool ok = rv::writeFileAtomically(path, "new bytes", &cause, rv::Durability::NoWait, root);
    QCOMPARE(fileBytes(sentinel), QByteArray("the secret"));
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("secret.txt")});
    if (link.isEmpty()) {
        QVERIFY2(ok, qPrintable(cause));
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("out/page/shot.jpg"))), QByteArray("new bytes"));
        // Made where the folders are missing.
        QVERIFY2(rv::writeFileAtomically(root + QStringLiteral("/a/b/c.txt"), "c", &cause,
                                         rv::Durability::Wait, root),
                 qPrintable(cause));
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("out/a/b/c.txt"))), QByteArray("c"));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("a"), QStringLiteral("page")}));
        return;
    }
    QVERIFY(!ok);
    QVERIFY2(cause.contains(u'"' + link + QStringLiteral("\" - символическая ссылка")), qPrintable(cause));
    QVERIFY(QFileInfo(link).isSymLink());
    // No temporary file is left either.
    QCOMPARE(QDir(root + QStringLiteral("/page"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                 .filter(QStringLiteral("shot.jpg.")),
             QStringList());
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
