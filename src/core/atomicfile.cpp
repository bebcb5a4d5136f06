#include "core/atomicfile.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace rv {

QString writeErrorText(int error)
{
    // Said in the program's language whatever the locale: the one every user meets.
    if (error == ENOSPC)
        return QStringLiteral("На устройстве не осталось свободного места");
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *cause, Durability durability)
{
    auto fail = [cause](const QString &text) {
        if (cause)
            *cause = text;
        return false;
    };
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // Written here rather than through QSaveFile's buffer: after a write that only part fitted, Qt
    // reports "Unknown error", while the system says why. The whole must be on disk before the
    // rename (QSaveFile::commit() ignores a failed sync); an unfinished file goes with `file`.
    const int fd = file.handle();
    const char *next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, next, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            file.cancelWriting();
            return fail(writeErrorText(error));
        }
        next += n;
        left -= n;
    }
    // A file system that cannot sync has nothing to say about space.
    if (durability == Durability::Wait && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP &&
        errno != ENOSYS) {
        const int error = errno;
        file.cancelWriting();
        return fail(writeErrorText(error));
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace rv
