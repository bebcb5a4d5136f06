#pragma once
#include <QString>

namespace rv {

// True when a size entry can name a preview file: no "\", "/" or ":" in it.
bool isPlainFileName(const QString &entry);

// appDir + "previews/" + entry + ".jpg"; appDir ends with "/".
QString previewFilePath(const QString &appDir, const QString &entry);
QString previewsDir(const QString &appDir);

} // namespace rv
