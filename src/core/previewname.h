#pragma once
#include <QString>

namespace rv {

// True when a size entry can name a preview file: no "\", "/" or ":" in it.
bool isPlainFileName(const QString &entry);

// The one name of a snapshot file, for the window's previews and the tool's shots alike: the
// entry's text as it is, the engine's suffix (none for Chromium) and ".jpg", in folder.
QString shotPath(const QString &folder, const QString &entry, const QString &engine);
// Chromium's preview of the entry: appDir + "previews/" + entry + ".jpg"; appDir ends with "/".
QString previewFilePath(const QString &appDir, const QString &entry);
QString previewsDir(const QString &appDir);

} // namespace rv
