#pragma once
// Whole files in and out, for tests that prepare a folder or check what was written to it.
#include <QByteArray>
#include <QFile>
#include <QString>

// The file's bytes, or a marker that no test writes when it cannot be read.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// False unless all of data reached the file (a full disk shows at the flush).
inline bool putFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.flush();
}
