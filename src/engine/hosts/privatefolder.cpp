#include "engine/hosts/privatefolder.h"

#include "engine/enginetexts.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

namespace rv {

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
    for (const auto &[variable, folder] : kFolders) {
        const QString name = QString::fromLatin1(folder);
        const QString path = root.filePath(name);
        // The runtime folder is the user's alone, as the base directory rules require of it.
        if ((!root.exists(name) && !root.mkdir(name)) ||
            (name == u"runtime" &&
             !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner))) {
            if (error)
                *error = texts::browserCannotPrepare(texts::folderNotMade(path));
            return false;
        }
        environment->insert(QString::fromLatin1(variable), path);
    }
    return true;
}

} // namespace rv
