// The private folder Firefox and WebKit are kept to: the user's own fonts stay theirs to draw with.
#include "engine/hosts/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks that a program run with the private folder's environment still finds the user's own
// fonts. Each run builds a made-up user in one temporary folder, with copies of one system font
// under different names, and hands an environment describing that user to rv::keepToFolder, which
// changes it in place. fc-list then runs with the result, and its output must name each copy by
// its original path.
const char kSystemFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// QVERIFY returns only from this helper, so a failed copy marks the test failed while the caller
// carries on. QFile::copy does not overwrite, so each target must be new.
void copyFont(const QString &to)
{
    QVERIFY(QDir().mkpath(QFileInfo(to).absolutePath()));
    QVERIFY(QFile::copy(QString::fromLatin1(kSystemFont), to));
}

} // namespace

class TstPrivateFolder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("fc-list")).isEmpty() ||
            !QFile::exists(QString::fromLatin1(kSystemFont)))
            QSKIP("fontconfig's fc-list or the DejaVu fonts are not installed");
    }

    // Fonts in each of the places fontconfig looks for a user's fonts, and in a folder the user's
    // own settings add, are found by a program run with the private folder's environment.
    void userFontsStayVisible_data()
    {
        QTest::addColumn<bool>("xdgSet");
        QTest::newRow("XDG folders unset") << false;
        QTest::newRow("XDG folders set") << true;
    }
    void userFontsStayVisible()
    {
        QFETCH(bool, xdgSet);
        QTemporaryDir user;
        QTemporaryDir privateRoot;
        QVERIFY(user.isValid() && privateRoot.isValid());
        // The space, ampersand and angle brackets make a path that would break XML if written into
        // it unescaped.
        const QString home = user.filePath(QStringLiteral("home & <more>"));
        // Unset, the first font lies at .local/share/fonts/InData.ttf under home; set, at
        // data/fonts/InData.ttf, outside home.
        const QString data =
            xdgSet ? user.filePath(QStringLiteral("data")) : home + QStringLiteral("/.local/share");
        const QString config =
            xdgSet ? user.filePath(QStringLiteral("config")) : home + QStringLiteral("/.config");
        const QString extra = user.filePath(QStringLiteral("extra"));
        copyFont(data + QStringLiteral("/fonts/InData.ttf"));
        copyFont(home + QStringLiteral("/.fonts/InHome.ttf"));
        copyFont(extra + QStringLiteral("/InExtra.ttf"));
        QVERIFY(QDir().mkpath(config + QStringLiteral("/fontconfig")));
        QFile settings(config + QStringLiteral("/fontconfig/fonts.conf"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("<?xml version=\"1.0\"?><fontconfig><dir>" + extra.toUtf8() + "</dir></fontconfig>\n");
        // Closing flushes the settings to disk before fc-list has to read them.
        settings.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        // Clears what the machine running the test may have set, so the unset row really depends
        // on HOME alone.
        for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            environment.remove(QString::fromLatin1(variable));
        if (xdgSet) {
            environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        }
        QString error;
        QVERIFY2(rv::keepToFolder(&environment, QDir(privateRoot.path()), &error), qPrintable(error));
        // HOME must have moved out of the user's folder, or finding the fonts would prove nothing.
        QVERIFY(!environment.value(QStringLiteral("HOME")).startsWith(user.path()));

        QProcess list;
        list.setProcessEnvironment(environment);
        list.start(QStringLiteral("fc-list"), {QStringLiteral("--format"), QStringLiteral("%{file}\n")});
        QVERIFY(list.waitForFinished(60000));
        const QString files = QString::fromUtf8(list.readAllStandardOutput());
        for (const QString &font :
             {data + QStringLiteral("/fonts/InData.ttf"), home + QStringLiteral("/.fonts/InHome.ttf"),
              extra + QStringLiteral("/InExtra.ttf")})
            QVERIFY2(files.contains(font), qPrintable(font));
        // The user's fonts must come in addition to the system's, not instead of them.
        QVERIFY(files.contains(QString::fromLatin1(kSystemFont)));
    }
};

QTEST_GUILESS_MAIN(TstPrivateFolder)
#include "tst_privatefolder.moc"
