/*
 * Makes the temporary folder of a browser's run and points the environment of the process to start
 * into it. The returned QTemporaryDir owns the folder and removes it when destroyed, so it has to
 * outlive whatever uses those paths. The environment must arrive with the user's own HOME and XDG
 * values still in it, because the private font settings are derived from them before they are
 * replaced.
 */
#include "engine/hosts/privatefolder.h"

#include "engine/enginetexts.h"

#include "core/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace rv {

namespace {

// Fonts the user installed (and their own fontconfig settings) stay visible with the private home:
// fontconfig finds a user's fonts and settings through HOME and the XDG folders, which now point
// into our folder, and pages would otherwise be drawn without them, unlike in the user's browser.
QByteArray userFontConfig(const QProcessEnvironment &environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    auto xdg = [&](const char *variable, const QString &fallback) {
        const QString set = environment.value(QString::fromLatin1(variable));
        // A relative or unset value counts as not given. With HOME=/home/u and no XDG_DATA_HOME,
        // data becomes /home/u/.local/share; without HOME too it is empty, and its entry below is
        // left out.
        return QDir::isAbsolutePath(set) ? set : home.isEmpty() ? QString() : home + fallback;
    };
    const QString data = xdg("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    const QString config = xdg("XDG_CONFIG_HOME", QStringLiteral("/.config"));
    // The paths go into XML, where an ampersand or angle bracket in a folder name would make the
    // file malformed.
    auto escaped = [](const QString &path) { return path.toHtmlEscaped().toUtf8(); };
    QByteArray text = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                      "<fontconfig>\n";
    if (!data.isEmpty())
        text += "  <dir>" + escaped(data + QStringLiteral("/fonts")) + "</dir>\n";
    if (!home.isEmpty())
        text += "  <dir>" + escaped(home + QStringLiteral("/.fonts")) + "</dir>\n";
    if (!config.isEmpty()) {
        // A user without settings of their own has neither path, so both includes tolerate a
        // missing target.
        text += "  <include ignore_missing=\"yes\">" +
                escaped(config + QStringLiteral("/fontconfig/conf.d")) + "</include>\n";
        text += "  <include ignore_missing=\"yes\">" +
                escaped(config + QStringLiteral("/fontconfig/fonts.conf")) + "</include>\n";
    }
    return text + "</fontconfig>\n";
}

} // namespace

std::unique_ptr<QTemporaryDir> makePrivateFolder(const char *name,
                                                 std::initializer_list<const char *> folders, QString *error)
{
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/resolvista-") +
                                                  QString::fromLatin1(name) + QStringLiteral("-XXXXXX"));
    if (!folder->isValid()) {
        if (error)
            *error = texts::browserCannotPrepare(folder->errorString());
        return nullptr;
    }
    const QDir root(folder->path());
    for (const char *inside : folders) {
        if (!root.mkdir(QString::fromLatin1(inside))) {
            if (error)
                *error = texts::browserCannotPrepare(
                    texts::folderNotMade(root.filePath(QString::fromLatin1(inside))));
            // Returning drops the QTemporaryDir, which removes the folder along with those already
            // made in it.
            return nullptr;
        }
    }
    return folder;
}

bool keepToFolder(QProcessEnvironment *environment, const QDir &root, QString *error)
{
    static constexpr struct
    {
        const char *variable;
        const char *folder;
    } kFolders[] = {{"HOME", "home"},
                    {"TMPDIR", "tmp"},
                    {"XDG_CONFIG_HOME", "config"},
                    {"XDG_CACHE_HOME", "cache"},
                    {"XDG_DATA_HOME", "data"},
                    {"XDG_STATE_HOME", "state"},
                    {"XDG_RUNTIME_DIR", "runtime"}};
    // Taken before the loop: afterwards HOME and the XDG variables name the private folders, and
    // the user's fonts could no longer be found through them.
    const QByteArray fonts = userFontConfig(*environment);
    for (const auto &[variable, folder] : kFolders) {
        const QString name = QString::fromLatin1(folder);
        // A folder that is already there is accepted, so the caller may have made some of them
        // beforehand.
        const QString path = root.filePath(name);
        // The runtime folder is the user's alone, as the base directory rules require of it.
        if ((!root.exists(name) && !root.mkdir(name)) ||
            (name == u"runtime" &&
             !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner))) {
            if (error)
                *error = texts::browserCannotPrepare(texts::folderNotMade(path));
            // Variables set in earlier rounds stay set, so after a failure the environment is
            // partly changed and should not be used.
            return false;
        }
        environment->insert(QString::fromLatin1(variable), path);
    }
    // Read by the system's settings from the (private) configuration folder.
    const QString fontFolder = root.filePath(QStringLiteral("config/fontconfig"));
    QString why;
    // This lies under the config folder made above, which XDG_CONFIG_HOME now names.
    if (!QDir().mkpath(fontFolder) ||
        !writeFileAtomically(fontFolder + QStringLiteral("/fonts.conf"), fonts, &why, Durability::NoWait)) {
        // When the folder itself fails, the write is skipped and why stays empty, so the message
        // names the folder instead.
        if (error)
            *error = texts::browserCannotPrepare(why.isEmpty() ? texts::folderNotMade(fontFolder) : why);
        return false;
    }
    return true;
}

} // namespace rv
