// Where the program keeps its lists and previews: beside itself when it can, else in the user's
// data folder.
#include "core/programfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// QtTest runs the private slots as tests and calls folder() once for each row of folder_data().
// Paths in the rows are relative, because the temporary folder they hang from exists only while
// folder() runs.
class TestProgramFolder : public QObject
{
    Q_OBJECT

private slots:
    void folder_data();
    void folder();
    void userDataFolderFollowsXdg();
};

void TestProgramFolder::folder_data()
{
    QTest::addColumn<QString>("exe");       // the executable's folder, under the test's folder
    QTest::addColumn<QString>("installed"); // the folder programs are installed to, likewise
    QTest::addColumn<bool>("beside");       // true: the executable's folder; false: the data folder

    QTest::newRow("a copy in a folder of its own") << "copy"
                                                   << "usr/bin" << true;
    // folder() passes a null string for this row. Joining the empty name to the temporary folder
    // would name that folder itself.
    QTest::newRow("no installed folder known") << "copy"
                                               << "" << true;
    QTest::newRow("the installed folder") << "usr/bin"
                                          << "usr/bin" << false;
    // The two paths differ as text but lead to one folder, so comparing the strings is not enough.
    QTest::newRow("the installed folder, reached through a link") << "link-to-bin"
                                                                  << "usr/bin" << false;
    QTest::newRow("the installed folder, named with a trailing slash") << "usr/bin"
                                                                       << "usr/bin/" << false;
    QTest::newRow("a folder that is gone") << "gone"
                                           << "usr/bin" << false;
    QTest::newRow("a file, not a folder") << "file"
                                          << "usr/bin" << false;
}

void TestProgramFolder::folder()
{
    QFETCH(QString, exe);
    QFETCH(QString, installed);
    QFETCH(bool, beside);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("copy")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("usr/bin")));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("usr/bin")), dir.filePath(QStringLiteral("link-to-bin"))));
    {
        // Opening for writing creates the file, and the block closes it before programFolder()
        // looks.
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString data = dir.filePath(QStringLiteral("home/.local/share/Tovik/Resolvista"));
    const QString result =
        rv::programFolder(dir.filePath(exe), installed.isEmpty() ? QString() : dir.filePath(installed), data);
    // The answer keeps the path as it was passed and ends in a slash: "copy" gives the temporary
    // folder's path plus "/copy/".
    QCOMPARE(result, (beside ? dir.filePath(exe) : data) + QLatin1Char('/'));
    QVERIFY(!QFileInfo::exists(data)); // made by whoever writes there
}

void TestProgramFolder::userDataFolderFollowsXdg()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // qgetenv() gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so isNull() below tells them apart.
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    const QString folder = rv::userDataFolder();
    // The environment is restored before the comparison, since a failing QCOMPARE leaves the
    // function at once.
    if (before.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", before);
    QCOMPARE(folder, dir.filePath(QStringLiteral("Tovik/Resolvista")));
}

// No application object is created, so the tested functions have to work without one.
QTEST_APPLESS_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
