#pragma once
#include <QByteArray>
#include <QString>

namespace rv {

enum class Durability {
    Wait,   // the data is on the disk before the rename
    NoWait, // for files that are made again at will: renamed whole, the disk not waited for
};

// Writes data to a temporary file beside path and renames it into place only once the whole is
// written (and, by default, on disk), so a failed write (disk full, folder gone) never leaves a cut
// file or destroys the old one. On failure returns false with the system's description of the cause.
// With root (a folder that path lies in: an output folder, a baseline), nothing below root is taken
// through a symbolic link (safepath): the folders on the way are made where missing, and a link on
// the way or in path's place is refused with its path in the cause, never written through.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *cause,
                         Durability durability = Durability::Wait, const QString &root = QString());

// Why a write failed, from its errno: the system's description in the locale's language, and a
// full disk in the program's own.
QString writeErrorText(int error);

} // namespace rv
