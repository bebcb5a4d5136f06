/*
 * Chooses the folder for the program's files from the paths it is given and the write access the
 * file system reports; nothing is created here.
 */
#include "core/programfolder.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace rv {

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Tovik/Resolvista");
}

QString programFolder(const QString &exeFolder, const QString &installedFolder, const QString &dataFolder)
{
    auto withSlash = [](QString folder) {
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        return folder;
    };
    const QFileInfo exe(exeFolder);
    // Canonical paths resolve symbolic links, so the installed folder is recognised through a link
    // too. A folder that does not exist gives an empty path.
    const bool installed = !installedFolder.isEmpty() &&
                           exe.canonicalFilePath() == QFileInfo(installedFolder).canonicalFilePath();
    if (!installed && exe.isDir() && exe.isWritable())
        return withSlash(exe.absoluteFilePath());
    return withSlash(QFileInfo(dataFolder).absoluteFilePath());
}

} // namespace rv
