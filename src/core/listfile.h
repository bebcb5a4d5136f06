#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rv {

// One entry per line; a line ends at CR, LF or CR LF (LF CR is two breaks); a final line
// without a break still counts, a break at the very end adds nothing; NUL ends the reading.
// A line that is valid UTF-8 is read as UTF-8, any other line as Windows-1251.
QStringList parseListFile(const QByteArray &bytes);

// Every entry in UTF-8 followed by CR LF; an empty list gives no bytes.
QByteArray formatListFile(const QStringList &entries);

// Reads path into *entries. On failure returns false with a message naming the file and the cause.
bool readListFile(const QString &path, QStringList *entries, QString *error);

// Replaces path atomically (a failed write leaves the old file intact). A read-only existing
// file or an unwritable folder is a failure. On failure returns false with a message naming the file.
bool writeListFile(const QString &path, const QStringList &entries, QString *error);

} // namespace rv
