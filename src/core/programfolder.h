#pragma once
#include <QString>

namespace rv {

// The user's own folder for the program's files when it cannot keep them beside itself:
// ~/.local/share/Tovik/Resolvista (after XDG_DATA_HOME), the same for the window and the capture tool.
QString userDataFolder();

// Where the program keeps its size list, address history and previews: the executable's folder when
// it can be written, as a copy unpacked anywhere has it; else (an installed program in a folder its
// user cannot write, or in the folder it was installed to, which belongs to the package system even
// for root) dataFolder, which the caller creates when it writes there. Ends with "/".
QString programFolder(const QString &exeFolder, const QString &installedFolder, const QString &dataFolder);

} // namespace rv
