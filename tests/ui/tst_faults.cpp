// Writing when the disk says no: a full file system, a read-only one, and a file where the previews
// folder should be. A failed write loses nothing: the previous files stay byte for byte, no
// half-written or temporary file is left, the error says why, and the window goes on as before.
//
// The full and read-only file systems are small tmpfs mounts made by the test (it needs root).

#include "core/listfile.h"
#include "testfiles.h"
#include "testwindow.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>

namespace {

const QString kCloseQuestion = QStringLiteral("Закрыть программу без сохранения списков?");

// A tmpfs of a few pages at dir, unmounted on destruction.
class Tmpfs
{
public:
    explicit Tmpfs(const QString &dir) : m_dir(QFile::encodeName(dir))
    {
        QDir().mkpath(dir);
        if (::mount("tmpfs", m_dir.constData(), "tmpfs", 0, "size=256k") == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(strerror(errno));
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(m_dir.constData(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path() const { return QFile::decodeName(m_dir); }

    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", m_dir.constData(), "tmpfs", flags, "size=256k") == 0;
    }
    // Takes all free space but `leave` bytes, in a file of its own.
    bool fill(qint64 leave)
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        return leave == 0 || filler.resize(qMax<qint64>(0, filler.size() - leave));
    }
    bool unfill() { return QFile::remove(fillerPath()); }
    QString fillerPath() const { return path() + QStringLiteral("/filler"); }

private:
    QByteArray m_dir;
    bool m_mounted = false;
    QString m_error;
};

// Everything in a folder, hidden entries included, sorted.
QStringList entriesOf(const QString &dir)
{
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QByteArray smallJpeg(QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return data;
}

// The window with its program folder at appDir (its settings stay outside), on a loaded page.
struct Window : TestWindow<>
{
    explicit Window(const QString &appDir) : TestWindow({.appDir = appDir})
    {
        browser->documentLoaded = true;
    }
};

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void snapshotRunCannotWrite_data();
    void snapshotRunCannotWrite();
    void closeCannotWriteLists_data();
    void closeCannotWriteLists();
};

enum class Fault { NoSpace, SpaceForPart, ReadOnly, FileForFolder };

void TestFaults::snapshotRunCannotWrite_data()
{
    QTest::addColumn<Fault>("fault");
    // The sizes and reasons of the box after the run, in the writer's words (%1: the previews folder).
    QTest::addColumn<QString>("reasons");

    const QString notWritten = QStringLiteral("не удалось записать файл: ");
    const QString full = QStringLiteral("1024x768, 640x480 — ") + notWritten +
                         QStringLiteral("На устройстве не осталось свободного места");
    QTest::newRow("disk full") << Fault::NoSpace << full;
    QTest::newRow("room for part of a file") << Fault::SpaceForPart << full;
    // The writer finds the earlier file not writable before it tries.
    QTest::newRow("read-only previews folder")
        << Fault::ReadOnly
        << "1024x768 — " + notWritten + "Existing file %1/1024x768.jpg is not writable\n\n640x480 — " +
               notWritten + "Read-only file system";
    QTest::newRow("file in place of the previews folder")
        << Fault::FileForFolder << "1024x768, 640x480 — " + notWritten + "Not a directory";
}

void TestFaults::snapshotRunCannotWrite()
{
    QFETCH(Fault, fault);
    QFETCH(QString, reasons);

    QTemporaryDir tmp;
    QVERIFY(putFile(tmp.filePath(QStringLiteral("ssizes.txt")), "1024x768\r\n640x480\r\n"));
    const QString previews = tmp.filePath(QStringLiteral("previews"));
    std::unique_ptr<Tmpfs> fs;
    if (fault != Fault::FileForFolder) {
        fs = std::make_unique<Tmpfs>(previews);
        if (!fs->mounted())
            QSKIP(qPrintable(
                QStringLiteral("cannot mount a tmpfs (%1); these cases need root").arg(fs->error())));
    }
    Window w(tmp.path());
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));

    // A picture from an earlier run, or the file that stands for the folder.
    const QString old = fault == Fault::FileForFolder ? previews : previews + QStringLiteral("/1024x768.jpg");
    const QByteArray oldBytes = smallJpeg(Qt::blue);
    if (fault == Fault::FileForFolder)
        QVERIFY(QDir(previews).removeRecursively());
    QVERIFY(putFile(old, oldBytes));
    switch (fault) {
    case Fault::NoSpace:
        QVERIFY(fs->fill(0));
        break;
    case Fault::SpaceForPart:
        QVERIFY(fs->fill(4096)); // each picture takes more than one page
        break;
    case Fault::ReadOnly:
        QVERIFY(fs->setReadOnly(true));
        QVERIFY(!QFile(previews + QStringLiteral("/probe")).open(QIODevice::WriteOnly));
        break;
    case Fault::FileForFolder:
        break;
    }
    const QStringList before = fault == Fault::FileForFolder ? entriesOf(tmp.path()) : entriesOf(previews);

    w.form.BtnPreviewGenClick();
    QVERIFY(!w.form.SnapshotRunning());
    QCOMPARE(w.browser->captures, 2); // the engine gave both pictures; only the writes failed
    QCOMPARE(fileBytes(old), oldBytes);
    QCOMPARE(fault == Fault::FileForFolder ? entriesOf(tmp.path()) : entriesOf(previews), before);
    QVERIFY(w.dialogs.errors.isEmpty());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    QVERIFY(w.dialogs.warnings.isEmpty());
    // One box after the run names both sizes with the writer's reason.
    QCOMPARE(w.dialogs.summaries, QStringList{QStringLiteral("Превью созданы не для всех размеров\n"
                                                             "Размеров без превью: 2 из 2.\n\n") +
                                              reasons.arg(previews)});
    QCOMPARE(w.form.SizeCombo->currentIndex(), 0);

    // Once the fault is gone the next run writes both pictures.
    switch (fault) {
    case Fault::NoSpace:
    case Fault::SpaceForPart:
        QVERIFY(fs->unfill());
        break;
    case Fault::ReadOnly:
        QVERIFY(fs->setReadOnly(false));
        break;
    case Fault::FileForFolder:
        QVERIFY(QFile::remove(previews));
        QVERIFY(QDir().mkdir(previews));
        break;
    }
    w.form.BtnPreviewGenClick();
    QCOMPARE(entriesOf(previews), QStringList({"1024x768.jpg", "640x480.jpg"}));
    QCOMPARE(QImage(previews + QStringLiteral("/1024x768.jpg")).size(), QSize(1024, 768));
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    QCOMPARE(w.dialogs.summaries.size(), 1); // nothing to say about a run that wrote every file
}

void TestFaults::closeCannotWriteLists_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason"); // the end of the error box's text

    const QString full = QStringLiteral("На устройстве не осталось свободного места");
    QTest::newRow("disk full") << Fault::NoSpace << full;
    QTest::newRow("room for part of the file") << Fault::SpaceForPart << full;
    // The list writer finds the file not writable before it tries.
    QTest::newRow("read-only file system")
        << Fault::ReadOnly << QStringLiteral("файл доступен только для чтения");
}

void TestFaults::closeCannotWriteLists()
{
    QFETCH(Fault, fault);
    QFETCH(QString, reason);

    QTemporaryDir tmp;
    Tmpfs fs(tmp.filePath(QStringLiteral("app")));
    if (!fs.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs (%1); these cases need root").arg(fs.error())));
    // Lists longer than a page, so that a file cut at the free space would look complete but be short.
    QStringList sizes, history;
    for (int i = 0; i < 1000; ++i) {
        sizes << QStringLiteral("%1x%2").arg(100 + i).arg(200 + i);
        history << QStringLiteral("http://old.example/%1").arg(i);
    }
    const QByteArray oldSizes = rv::formatListFile(sizes);
    const QByteArray oldHistory = rv::formatListFile(history);
    QVERIFY(oldSizes.size() > 8192);
    QVERIFY(putFile(fs.path() + QStringLiteral("/ssizes.txt"), oldSizes));
    QVERIFY(putFile(fs.path() + QStringLiteral("/history.txt"), oldHistory));

    auto w = std::make_unique<Window>(fs.path());
    TMainForm &f = w->form;
    w->dialogs.inputAnswers << QStringLiteral("640x480");
    f.SizeCombo->setCurrentIndex(f.SizeCombo->count() - 1);
    f.SizeComboChange();
    f.AddressBox->setEditText(QStringLiteral("http://new.example/"));
    f.BtnGoClick();
    const QStringList sizesBefore = comboItems(f.SizeCombo);
    const QStringList historyBefore = comboItems(f.AddressBox);
    QCOMPARE(sizesBefore.size(), 1002);
    QCOMPARE(historyBefore.size(), 1001);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));

    switch (fault) {
    case Fault::NoSpace:
        QVERIFY(fs.fill(0));
        break;
    case Fault::SpaceForPart:
        QVERIFY(fs.fill(4096));
        break;
    case Fault::ReadOnly:
        QVERIFY(fs.setReadOnly(true));
        break;
    case Fault::FileForFolder:
        QFAIL("not a case here");
    }
    const QStringList before = entriesOf(fs.path());

    // Нет: the window stays with its lists, the old files are as they were.
    w->dialogs.questionAnswer = false;
    QVERIFY(!f.close());
    QVERIFY(f.isVisible());
    QCOMPARE(w->dialogs.generalErrors.size(), 1);
    const QString error = w->dialogs.generalErrors.first();
    QVERIFY2(error.contains(fs.path() + QStringLiteral("/ssizes.txt")), qPrintable(error));
    QVERIFY2(error.endsWith(reason), qPrintable(error));
    QCOMPARE(w->dialogs.questions, QStringList{kCloseQuestion});
    QCOMPARE(comboItems(f.SizeCombo), sizesBefore);
    QCOMPARE(comboItems(f.AddressBox), historyBefore);
    QCOMPARE(fileBytes(fs.path() + QStringLiteral("/ssizes.txt")), oldSizes);
    QCOMPARE(fileBytes(fs.path() + QStringLiteral("/history.txt")), oldHistory);
    QCOMPARE(entriesOf(fs.path()), before);

    // Да: the window closes and still nothing has been touched.
    w->dialogs.questionAnswer = true;
    QVERIFY(f.close());
    QCOMPARE(w->dialogs.generalErrors.size(), 2);
    QCOMPARE(w->dialogs.questions.size(), 2);
    QCOMPARE(fileBytes(fs.path() + QStringLiteral("/ssizes.txt")), oldSizes);
    QCOMPARE(fileBytes(fs.path() + QStringLiteral("/history.txt")), oldHistory);
    QCOMPARE(entriesOf(fs.path()), before);
    w.reset();

    // With the fault gone, the same lists are written in full.
    switch (fault) {
    case Fault::NoSpace:
    case Fault::SpaceForPart:
        QVERIFY(fs.unfill());
        break;
    case Fault::ReadOnly:
        QVERIFY(fs.setReadOnly(false));
        break;
    case Fault::FileForFolder:
        break;
    }
    Window again(fs.path());
    QCOMPARE(comboItems(again.form.SizeCombo).size(), 1001); // the old list: the new entry was given up
    again.dialogs.inputAnswers << QStringLiteral("640x480");
    again.form.SizeCombo->setCurrentIndex(again.form.SizeCombo->count() - 1);
    again.form.SizeComboChange();
    QVERIFY(again.form.close());
    QCOMPARE(rv::parseListFile(fileBytes(fs.path() + QStringLiteral("/ssizes.txt"))),
             sizesBefore.mid(0, sizesBefore.size() - 1));
    QVERIFY(again.dialogs.generalErrors.isEmpty());
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
