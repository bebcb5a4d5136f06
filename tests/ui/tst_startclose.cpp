// Start-up and shutdown: the two list files beside the program are read when the window is
// built and written when it closes; a close that cannot write them asks before giving them up. A
// program told to end from outside closes the window the same way.

#include "core/previewname.h"
#include "testfiles.h"
#include "testwindow.h"
#include "ui/image.h"
#include "ui/snapshotprogress.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

const QString kSizes = QStringLiteral("ssizes.txt");
const QString kHistory = QStringLiteral("history.txt");
const QString kCustom = QStringLiteral("Другой...");
const QString kCloseQuestion = QStringLiteral("Закрыть программу без сохранения списков?");

const QStringList kLayoutSizes = {"1024x768", "1280x720", "1600x900", "1920x1080",
                                  "480x320",  "768x1024", "720x1280", "1080x1920"};

// The window over a folder prepared beforehand, its settings in that folder too.
struct Window : TestWindow<>
{
    explicit Window(const QString &dir)
        : TestWindow({.appDir = dir, .ini = dir + QStringLiteral("/engine.ini")})
    {
    }
};

QByteArray crlf(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

void makeReadOnly(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}

void makeWritable(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// A size entry added the way the user adds one: "Другой..." and the input box.
void addCustomSize(Window &w, const QString &entry)
{
    w.dialogs.inputAnswers << entry;
    w.form.SizeCombo->setCurrentIndex(w.form.SizeCombo->count() - 1);
    w.form.SizeComboChange();
}

void go(Window &w, const QString &address)
{
    w.form.AddressBox->setEditText(address);
    w.form.BtnGoClick();
}

} // namespace

class TestStartClose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRun();
    void sizeFile_data();
    void sizeFile();
    void customEntryTextInFileIsKept();
    void history();
    void cp1251HistoryLineIsRewrittenAsUtf8();
    void existingPreviewsFolderIsLeftAlone();
    void unreadableListFile_data();
    void unreadableListFile();
    void failedCloseKeepsWindowOpen_data();
    void failedCloseKeepsWindowOpen();
    void failedCloseGivenUp();
    void unwritableFolder();
    void closeFromOutside_data();
    void closeFromOutside();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStartClose::initTestCase()
{
    // Closing the window under test must not end the test program's event handling.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestStartClose::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestStartClose::cleanup()
{
    // Leave nothing the temporary folder cannot remove.
    for (const QString &name : {kSizes, kHistory}) {
        const QFileInfo fi(path(name));
        if (fi.isFile() && !fi.isSymLink())
            makeWritable(path(name));
    }
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_dir.reset();
}

void TestStartClose::firstRun()
{
    Window w(m_dir->path());
    TMainForm &f = w.form;
    QVERIFY(QFileInfo(rv::previewsDir(f.AppDir())).isDir());
    QCOMPARE(rv::previewsDir(f.AppDir()), path(QStringLiteral("previews")));
    QCOMPARE(comboItems(f.SizeCombo), kLayoutSizes + QStringList{kCustom});
    QCOMPARE(f.SizeCombo->currentIndex(), 0);
    QCOMPARE(f.AddressBox->count(), 0);
    QCOMPARE(f.AddressBox->currentText(), QStringLiteral("http://"));
    QCOMPARE(w.browser->navigated, QStringList{QStringLiteral("about:blank")});
    QVERIFY(f.Jpeg());
    QVERIFY(!f.MonitorImage->Picture().isNull());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    // Nothing is written before the close.
    QVERIFY(!QFile::exists(path(kSizes)));
    QVERIFY(!QFile::exists(path(kHistory)));

    f.show();
    QVERIFY(f.close());
    QVERIFY(!f.isVisible());
    QCOMPARE(fileBytes(path(kSizes)), crlf(kLayoutSizes));
    QVERIFY(QFileInfo(path(kHistory)).isFile());
    QCOMPARE(QFileInfo(path(kHistory)).size(), 0);
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    QVERIFY(w.dialogs.questions.isEmpty());
    QVERIFY(!f.Jpeg());
}

void TestStartClose::sizeFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("no final line break")
        << QByteArray("800x600\r\n640x480") << QStringList{"800x600", "640x480"};
    QTest::newRow("LF and CR line ends")
        << QByteArray("800x600\n640x480\r320x200\r\n") << QStringList{"800x600", "640x480", "320x200"};
    QTest::newRow("empty line between sizes")
        << QByteArray("800x600\r\n\r\n640x480\r\n") << QStringList{"800x600", "", "640x480"};
    QTest::newRow("first entry not the layout's")
        << QByteArray("1280x720\r\n1024x768\r\n") << QStringList{"1280x720", "1024x768"};
    QTest::newRow("duplicates and spaces kept") << QByteArray(" 800x600 \r\n800x600\r\n800X600\r\n")
                                                << QStringList{" 800x600 ", "800x600", "800X600"};
}

void TestStartClose::sizeFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, entries);
    QVERIFY(putFile(path(kSizes), file));

    Window w(m_dir->path());
    TMainForm &f = w.form;
    QCOMPARE(comboItems(f.SizeCombo), entries + QStringList{kCustom});
    // Entry 0 is selected by the program: the browser control keeps its layout size.
    QCOMPARE(f.SizeCombo->currentIndex(), 0);
    QCOMPARE(f.WB->size(), QSize(1024, 768));
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    QVERIFY(w.dialogs.prompts.isEmpty());

    f.show();
    QVERIFY(f.close());
    QCOMPARE(fileBytes(path(kSizes)), crlf(entries));
}

void TestStartClose::customEntryTextInFileIsKept()
{
    // A line reading "Другой..." is an ordinary entry; only the entry the window appends is left out.
    QVERIFY(putFile(path(kSizes), crlf({kCustom, "800x600"})));
    Window w(m_dir->path());
    TMainForm &f = w.form;
    QCOMPARE(comboItems(f.SizeCombo), QStringList({kCustom, "800x600", kCustom}));

    addCustomSize(w, QStringLiteral("640x480"));
    addCustomSize(w, QStringLiteral("320x200"));
    QCOMPARE(comboItems(f.SizeCombo), QStringList({kCustom, "800x600", "640x480", "320x200", kCustom}));

    f.show();
    QVERIFY(f.close());
    QCOMPARE(fileBytes(path(kSizes)), crlf({kCustom, "800x600", "640x480", "320x200"}));
}

void TestStartClose::history()
{
    const QStringList history = {"http://b.example/", "http://a.example/", "", "http://b.example/"};
    QVERIFY(putFile(path(kHistory), "http://b.example/\r\nhttp://a.example/\n\r\nhttp://b.example/"));
    Window w(m_dir->path());
    TMainForm &f = w.form;
    QCOMPARE(comboItems(f.AddressBox), history);
    // The box still shows the layout's text, with no entry selected.
    QCOMPARE(f.AddressBox->currentText(), QStringLiteral("http://"));
    QCOMPARE(f.AddressBox->currentIndex(), -1);
    // The size list is untouched by a history file alone.
    QCOMPARE(comboItems(f.SizeCombo), kLayoutSizes + QStringList{kCustom});
    // The start page is not history.
    QCOMPARE(w.browser->navigated, QStringList{QStringLiteral("about:blank")});

    go(w, QStringLiteral("http://c.example/"));
    f.show();
    QVERIFY(f.close());
    QCOMPARE(fileBytes(path(kHistory)), crlf(QStringList{"http://c.example/"} + history));
    QCOMPARE(fileBytes(path(kSizes)), crlf(kLayoutSizes));
}

void TestStartClose::cp1251HistoryLineIsRewrittenAsUtf8()
{
    // "http://пример.рф/" in Windows-1251, as older files hold it, beside a UTF-8 line.
    const QByteArray cp1251("http://\xef\xf0\xe8\xec\xe5\xf0.\xf0\xf4/");
    const QString cyrillic = QStringLiteral("http://пример.рф/");
    const QString utf8Line = QStringLiteral("http://сайт.рф/");
    QVERIFY(putFile(path(kHistory), cp1251 + "\r\n" + utf8Line.toUtf8() + "\r\n"));

    Window w(m_dir->path());
    QCOMPARE(comboItems(w.form.AddressBox), QStringList({cyrillic, utf8Line}));
    w.form.show();
    QVERIFY(w.form.close());
    QCOMPARE(fileBytes(path(kHistory)), cyrillic.toUtf8() + "\r\n" + utf8Line.toUtf8() + "\r\n");

    // And the rewritten file reads back the same.
    Window again(m_dir->path());
    QCOMPARE(comboItems(again.form.AddressBox), QStringList({cyrillic, utf8Line}));
}

void TestStartClose::existingPreviewsFolderIsLeftAlone()
{
    const QString previews = path(QStringLiteral("previews"));
    QVERIFY(QDir().mkpath(previews + QStringLiteral("/sub")));
    const QString jpg = previews + QStringLiteral("/1024x768.jpg");
    QVERIFY(putFile(jpg, "not really a picture"));
    QVERIFY(putFile(previews + QStringLiteral("/notes.txt"), "keep"));
    const QDateTime stamp = QFileInfo(jpg).lastModified();

    {
        Window w(m_dir->path());
        QVERIFY(w.dialogs.generalErrors.isEmpty());
        w.form.show();
        QVERIFY(w.form.close());
    }
    QCOMPARE(QDir(previews).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({"1024x768.jpg", "notes.txt", "sub"}));
    QCOMPARE(fileBytes(jpg), QByteArray("not really a picture"));
    QCOMPARE(fileBytes(previews + QStringLiteral("/notes.txt")), QByteArray("keep"));
    QCOMPARE(QFileInfo(jpg).lastModified(), stamp);
}

void TestStartClose::unreadableListFile_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<bool>("viaPermissions");

    QTest::newRow("sizes without read permission") << kSizes << true;
    QTest::newRow("history without read permission") << kHistory << true;
    // Opens, then fails on the first read: works whatever the user's rights.
    QTest::newRow("sizes failing on read") << kSizes << false;
    QTest::newRow("history failing on read") << kHistory << false;
}

void TestStartClose::unreadableListFile()
{
    QFETCH(QString, broken);
    QFETCH(bool, viaPermissions);

    const QStringList sizes = {"800x600", "640x480"};
    const QStringList history = {"http://a.example/"};
    QVERIFY(putFile(path(kSizes), crlf(sizes)));
    QVERIFY(putFile(path(kHistory), crlf(history)));
    const QString brokenPath = path(broken);
    if (viaPermissions) {
        QVERIFY(QFile::setPermissions(brokenPath, QFile::Permissions()));
        QFile probe(brokenPath);
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("file permissions do not stop this user from reading");
    } else {
#ifdef Q_OS_LINUX
        // Reading the process's own memory at offset 0 fails with an I/O error.
        QVERIFY(QFile::remove(brokenPath));
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), brokenPath));
        QVERIFY(QFileInfo(brokenPath).isFile());
#else
        QSKIP("needs /proc/self/mem");
#endif
    }

    Window w(m_dir->path());
    TMainForm &f = w.form;
    QCOMPARE(w.dialogs.generalErrors.size(), 1);
    const QString error = w.dialogs.generalErrors.first();
    QVERIFY2(error.contains(QFileInfo(brokenPath).absoluteFilePath()), qPrintable(error));

    // The list of the broken file keeps its layout content; the rest is set up as usual.
    if (broken == kSizes) {
        QCOMPARE(comboItems(f.SizeCombo), kLayoutSizes + QStringList{kCustom});
        QCOMPARE(comboItems(f.AddressBox), history);
    } else {
        QCOMPARE(comboItems(f.SizeCombo), sizes + QStringList{kCustom});
        QCOMPARE(f.AddressBox->count(), 0);
    }
    QCOMPARE(f.SizeCombo->currentIndex(), 0);
    QCOMPARE(f.AddressBox->currentText(), QStringLiteral("http://"));
    QVERIFY(QFileInfo(path(QStringLiteral("previews"))).isDir());
    QVERIFY(f.Jpeg());
    QVERIFY(!f.MonitorImage->Picture().isNull());
    QCOMPARE(w.browser->navigated, QStringList{QStringLiteral("about:blank")});
    QCOMPARE(f.WB->size(), QSize(1024, 768));
}

void TestStartClose::failedCloseKeepsWindowOpen_data()
{
    QTest::addColumn<QString>("readOnly");
    QTest::addColumn<QByteArray>("sizesAfterFailure");

    const QByteArray oldSizes = crlf({"800x600"});
    const QByteArray newSizes = crlf({"800x600", "640x480"});
    // The size list is written first; when it fails the history is not tried.
    QTest::newRow("sizes file read-only") << kSizes << oldSizes;
    QTest::newRow("history file read-only") << kHistory << newSizes;
}

void TestStartClose::failedCloseKeepsWindowOpen()
{
    QFETCH(QString, readOnly);
    QFETCH(QByteArray, sizesAfterFailure);

    const QByteArray oldSizes = crlf({"800x600"});
    const QByteArray oldHistory = crlf({"http://old.example/"});
    QVERIFY(putFile(path(kSizes), oldSizes));
    QVERIFY(putFile(path(kHistory), oldHistory));

    Window w(m_dir->path());
    TMainForm &f = w.form;
    addCustomSize(w, QStringLiteral("640x480"));
    go(w, QStringLiteral("http://new.example/"));
    const QStringList sizesBefore = comboItems(f.SizeCombo);
    const QStringList historyBefore = comboItems(f.AddressBox);
    QCOMPARE(sizesBefore, QStringList({"800x600", "640x480", kCustom}));
    QCOMPARE(historyBefore, QStringList({"http://new.example/", "http://old.example/"}));
    makeReadOnly(path(readOnly));
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));

    w.dialogs.questionAnswer = false; // Нет
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY(!f.close());
        QVERIFY(f.isVisible());
        QCOMPARE(w.dialogs.generalErrors.size(), attempt);
        const QString error = w.dialogs.generalErrors.last();
        QVERIFY2(error.contains(QFileInfo(path(readOnly)).absoluteFilePath()), qPrintable(error));
        QCOMPARE(w.dialogs.questions.size(), attempt);
        QCOMPARE(w.dialogs.questions.last(), kCloseQuestion);

        // The lists are as before, the custom entry still last, and the window still works.
        QCOMPARE(comboItems(f.SizeCombo), sizesBefore);
        QCOMPARE(comboItems(f.AddressBox), historyBefore);
        QVERIFY(f.Jpeg());
        QCOMPARE(fileBytes(path(kSizes)), sizesAfterFailure);
        QCOMPARE(fileBytes(path(kHistory)), oldHistory);
    }

    // The window keeps working after the failed attempts; a later close writes both lists as they
    // are then.
    addCustomSize(w, QStringLiteral("320x200"));
    go(w, QStringLiteral("http://later.example/"));
    makeWritable(path(readOnly));
    QVERIFY(f.close());
    QVERIFY(!f.isVisible());
    QCOMPARE(w.dialogs.questions.size(), 2);
    QCOMPARE(w.dialogs.generalErrors.size(), 2);
    QCOMPARE(fileBytes(path(kSizes)), crlf({"800x600", "640x480", "320x200"}));
    QCOMPARE(fileBytes(path(kHistory)),
             crlf({"http://later.example/", "http://new.example/", "http://old.example/"}));
}

void TestStartClose::failedCloseGivenUp()
{
    const QByteArray oldSizes = crlf({"800x600"});
    QVERIFY(putFile(path(kSizes), oldSizes));
    Window w(m_dir->path());
    TMainForm &f = w.form;
    addCustomSize(w, QStringLiteral("640x480"));
    go(w, QStringLiteral("http://new.example/"));
    makeReadOnly(path(kSizes));
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));

    w.dialogs.questionAnswer = true; // Да
    QVERIFY(f.close());
    QVERIFY(!f.isVisible());
    QCOMPARE(w.dialogs.generalErrors.size(), 1);
    QCOMPARE(w.dialogs.questions, QStringList{kCloseQuestion});
    // Nothing written: the old size list is intact and no history file appeared.
    QCOMPARE(fileBytes(path(kSizes)), oldSizes);
    QVERIFY(!QFile::exists(path(kHistory)));
}

void TestStartClose::unwritableFolder()
{
    const QByteArray oldSizes = crlf({"800x600"});
    QVERIFY(putFile(path(kSizes), oldSizes));
    Window w(m_dir->path());
    TMainForm &f = w.form;
    addCustomSize(w, QStringLiteral("640x480"));
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    {
        QFile probe(path(QStringLiteral("probe")));
        if (probe.open(QIODevice::WriteOnly))
            QSKIP("folder permissions do not stop this user from writing");
    }
    f.show();
    QVERIFY(!f.close());
    QVERIFY(f.isVisible());
    QCOMPARE(w.dialogs.generalErrors.size(), 1);
    QVERIFY2(w.dialogs.generalErrors.first().contains(QFileInfo(path(kSizes)).absoluteFilePath()),
             qPrintable(w.dialogs.generalErrors.first()));
    QCOMPARE(comboItems(f.SizeCombo), QStringList({"800x600", "640x480", kCustom}));
    QCOMPARE(fileBytes(path(kSizes)), oldSizes);
    QVERIFY(!QFile::exists(path(kHistory)));
}

void TestStartClose::closeFromOutside_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("idle") << false;
    QTest::newRow("during a snapshot run") << true;
}

// The close handler refuses while a run goes on: the run is cancelled, as its button does, and the
// window closes once it has ended, with the lists written as by the user's close.
void TestStartClose::closeFromOutside()
{
    QFETCH(bool, running);
    Window w(m_dir->path());
    TMainForm &f = w.form;
    addCustomSize(w, QStringLiteral("640x480"));
    go(w, QStringLiteral("http://new.example/"));
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));

    int closedCalls = 0;
    bool visibleWhenClosed = true;
    auto closed = [&] {
        ++closedCalls;
        visibleWhenClosed = f.isVisible();
    };
    if (!running) {
        f.CloseFromOutside(closed);
        QCOMPARE(closedCalls, 1);
    } else {
        // Asked while the first picture is awaited; the picture then comes.
        w.browser->holdCaptures = true;
        bool cancelled = false, waited = false;
        w.browser->onCapture = [&] {
            if (w.browser->captures != 1)
                return;
            QTimer::singleShot(0, &f, [&] {
                f.CloseFromOutside(closed);
                auto *progress = f.findChild<SnapshotProgress *>();
                cancelled = progress && progress->cancelled();
                waited = closedCalls == 0 && f.isVisible();
                w.browser->releaseCaptures();
            });
        };
        f.BtnPreviewGenClick(); // returns when the run has ended
        QVERIFY(cancelled);
        QVERIFY(waited);
        QCOMPARE(w.browser->captures, 1);
        QTRY_COMPARE(closedCalls, 1);
        // The sizes the close cancelled are not told to a window that is going.
        QVERIFY(w.dialogs.summaries.isEmpty());
    }
    QVERIFY(!visibleWhenClosed);
    QVERIFY(!f.isVisible());
    QCOMPARE(fileBytes(path(kSizes)), crlf(kLayoutSizes + QStringList{QStringLiteral("640x480")}));
    QCOMPARE(fileBytes(path(kHistory)), crlf({"http://new.example/"}));
    QVERIFY(w.dialogs.generalErrors.isEmpty());
}

QTEST_MAIN(TestStartClose)
#include "tst_startclose.moc"
