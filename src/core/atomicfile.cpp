#include "core/atomicfile.h"
#include "core/coretexts.h"
#include "core/safepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rv {

namespace {

// Writes the whole of data to fd and, when asked, waits until it is on the disk; 0 or the errno.
int writeWhole(int fd, const QByteArray &data, Durability durability)
{
    const char *next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, next, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        next += n;
        left -= n;
    }
    // A file system that cannot sync has nothing to say about space.
    if (durability == Durability::Wait && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP &&
        errno != ENOSYS)
        return errno;
    return 0;
}

// The write below root: the temporary file is made in the folder reached without links, and
// renamed over the name, which is never followed.
bool writeInside(const QString &path, const QByteArray &data, QString *cause, Durability durability,
                 const QString &root)
{
    auto fail = [cause](const QString &text) {
        if (cause)
            *cause = text;
        return false;
    };
    const QString relative = pathInside(root, path);
    const QString fault = insidePathFault(relative);
    if (!fault.isEmpty())
        return fail(fault);
    const qsizetype slash = relative.lastIndexOf(u'/');
    const QString name = relative.mid(slash + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return fail(texts::noFileNamed());
    QString why;
    const FileHandle folder =
        openFolderInside(root, slash < 0 ? QString() : relative.left(slash), true, &why);
    if (!folder.isOpen())
        return fail(why);
    const QByteArray encoded = QFile::encodeName(name);
    struct stat there = {};
    mode_t mode = 0666;
    if (::fstatat(folder.fd(), encoded.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(there.st_mode))
            return fail(linkRefusedText(path));
        // The file that is replaced keeps its rights.
        if (S_ISREG(there.st_mode))
            mode = there.st_mode & 0777;
    }
    QByteArray temporary;
    FileHandle file;
    for (int attempt = 0; attempt < 100 && !file.isOpen(); ++attempt) {
        temporary = encoded + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        file = FileHandle(::openat(folder.fd(), temporary.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.isOpen() && errno != EEXIST)
            break;
    }
    if (!file.isOpen())
        return fail(writeErrorText(errno));
    if (mode != 0666)
        ::fchmod(file.fd(), mode);
    int error = writeWhole(file.fd(), data, durability);
    file.reset();
    if (error == 0 && ::renameat(folder.fd(), temporary.constData(), folder.fd(), encoded.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(folder.fd(), temporary.constData(), 0);
        return fail(writeErrorText(error));
    }
    return true;
}

} // namespace

QString writeErrorText(int error)
{
    // Said in the program's language whatever the locale: the one every user meets.
    if (error == ENOSPC)
        return texts::deviceFull();
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *cause, Durability durability,
                         const QString &root)
{
    if (!root.isEmpty())
        return writeInside(path, data, cause, durability, root);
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
    const int error = writeWhole(file.handle(), data, durability);
    if (error != 0) {
        file.cancelWriting();
        return fail(writeErrorText(error));
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace rv
