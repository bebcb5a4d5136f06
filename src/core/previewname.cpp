/*
 * Builds the paths of preview and shot files from a size entry; the path functions use the entry
 * as given, so isPlainFileName is a separate check for the caller to make first.
 */
#include "previewname.h"

#include "core/engines.h"

#include <QDir>

namespace rv {

bool isPlainFileName(const QString &entry)
{
    // "." and ".." would name the previews folder or its parent, not a file.
    if (entry.isEmpty() || entry == QLatin1String(".") || entry == QLatin1String(".."))
        return false;
    for (const QChar ch : entry) {
        const char16_t c = ch.unicode();
        if (c == u'\\' || c == u'/' || c == u':')
            return false;
    }
    return true;
}

QString previewsDir(const QString &appDir)
{
    // Plain joining: "/x/" gives "/x/previews", but "/x" would give "/xprevious" without the slash
    // between.
    return appDir + QStringLiteral("previews");
}

QString shotPath(const QString &folder, const QString &entry, const QString &engine)
{
    return QDir(folder).filePath(shotFileName(entry, engine));
}

QString previewFilePath(const QString &appDir, const QString &entry)
{
    return shotPath(previewsDir(appDir), entry, kChromium);
}

} // namespace rv
