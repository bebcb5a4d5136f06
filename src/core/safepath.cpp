/*
 * Opens, inspects, reads and links files below a root folder through descriptors instead of whole
 * paths. A relative path is first checked as text by insidePathFault and split into parts; walk
 * then opens the root and each folder in turn from its parent's descriptor, refusing links. The
 * last name is handled by the caller with an *at call on the folder that walk returns. FileHandle
 * owns the descriptors, so an early return closes what was opened.
 */
#include "core/safepath.h"
#include "core/atomicfile.h"
#include "core/coretexts.h"
#include "core/jpegrows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rv {

namespace {

// A folder is only passed through: no read right is needed on it, only the right to search it.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
// Without O_PATH the folder is opened for reading, so here read permission on it is needed too.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
// A file read from a folder that came from elsewhere: a pipe or a device in it must not stop us.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString systemText(const QString &path, int error)
{
    return QStringLiteral("\"%1\": %2").arg(shown(path), writeErrorText(error));
}

// Why name in folder could not be opened as `what` wants: the link or the other kind of file in
// its place, or the system's words.
QString openFault(int folder, const QByteArray &name, const QString &path, int error, bool wantFolder)
{
    // The failed open gives only an error number, so the entry is looked at again to name the
    // cause. This serves the message alone: the open has already been refused, and if the entry
    // has changed or gone since, the system's words are used.
    struct stat st = {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return linkRefusedText(path);
        if (wantFolder && !S_ISDIR(st.st_mode))
            return texts::notAFolder(shown(path));
        if (!wantFolder && !S_ISREG(st.st_mode))
            return texts::notARegularFile(shown(path));
    }
    return systemText(path, error);
}

// The parts of a relative path that name something; "." names nothing.
QStringList partsOf(const QString &relative)
{
    // "a//./b/" gives a and b; "" and "." give an empty list, which stands for the root itself.
    // ".." is not handled here, so callers run insidePathFault first.
    QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts;
}

// Opens root and walks down to the folder of the parts; *missing when a folder on the way is not
// there (and create is off).
FileHandle walk(const QString &root, const QStringList &parts, bool create, QString *cause, bool *missing)
{
    auto fail = [cause](const QString &text) {
        if (cause)
            *cause = text;
        return FileHandle();
    };
    if (missing)
        *missing = false;
    const QByteArray rootName = QFile::encodeName(root.isEmpty() ? QStringLiteral(".") : root);
    // The root is opened without O_NOFOLLOW: it may itself be a link, and only the names below it
    // may not.
    FileHandle folder(::open(rootName.constData(), kFolderFlags));
    if (!folder.isOpen() && errno == ENOENT && create) {
        // The folder the user named, made along the path as given.
        if (!QDir().mkpath(root))
            return fail(texts::folderNotMadeInside(shown(root)));
        folder = FileHandle(::open(rootName.constData(), kFolderFlags));
    }
    if (!folder.isOpen()) {
        const int error = errno;
        if (error == ENOENT && missing)
            *missing = true;
        return fail(systemText(root, error));
    }
    QString path = root;
    for (const QString &part : parts) {
        path = QDir(path).filePath(part);
        const QByteArray name = QFile::encodeName(part);
        // Opened relative to the parent's descriptor, so renaming or replacing a folder higher up
        // cannot divert the rest of the walk.
        FileHandle next(::openat(folder.fd(), name.constData(), kFolderFlags | O_NOFOLLOW));
        if (!next.isOpen() && errno == ENOENT && create) {
            // EEXIST means that something else made the name since the open failed. The open below
            // decides whether it is usable, and refuses it if it is a link.
            if (::mkdirat(folder.fd(), name.constData(), 0777) != 0 && errno != EEXIST)
                return fail(systemText(path, errno));
            next = FileHandle(::openat(folder.fd(), name.constData(), kFolderFlags | O_NOFOLLOW));
        }
        if (!next.isOpen()) {
            // Saved first, because the calls made for the message can change errno.
            const int error = errno;
            if (error == ENOENT && missing)
                *missing = true;
            return fail(openFault(folder.fd(), name, path, error, true));
        }
        // The move closes the parent's descriptor, which had to stay open until the child was
        // opened and any fault explained. One folder descriptor is held between steps, however
        // deep the path.
        folder = std::move(next);
    }
    return folder;
}

// The folder part and the last name of a relative path; false when it names no file.
bool splitFile(const QString &relative, QStringList *folders, QString *name, QString *cause)
{
    const QString fault = insidePathFault(relative);
    if (!fault.isEmpty()) {
        if (cause)
            *cause = fault;
        return false;
    }
    *folders = partsOf(relative);
    // Paths such as "" and "." pass the check above because they name the root, but they leave no
    // last name for a file.
    if (folders->isEmpty()) {
        if (cause)
            *cause = texts::noFileNamed();
        return false;
    }
    *name = folders->takeLast();
    return true;
}

bool readAll(int fd, qint64 size, qint64 maxBytes, QByteArray *data, QString *cause, const QString &path)
{
    data->clear();
    // The size is only a hint for the allocation; the loop reads to the end of the file whatever
    // its length.
    data->reserve(qsizetype(size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any bytes came, so it is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *cause = systemText(path, errno);
            return false;
        }
        if (n == 0)
            return true;
        // Checked on each block because the file can grow after its size was taken. With maxBytes
        // at 100000, a first block of 65536 is kept, and a second of 40000 would make 105536 and
        // is refused. On failure data may hold the part read so far.
        if (data->size() + n > maxBytes) {
            *cause = texts::fileTooLargeAt(shown(path));
            return false;
        }
        data->append(buffer, qsizetype(n));
    }
}

// A regular file of the folder, opened for reading without following a link.
FileHandle openFileIn(int folder, const QString &name, const QString &path, struct stat *st, QString *cause)
{
    const QByteArray encoded = QFile::encodeName(name);
    FileHandle file(::openat(folder, encoded.constData(), kReadFlags));
    if (!file.isOpen()) {
        *cause = openFault(folder, encoded, path, errno, false);
        return file;
    }
    // The type is taken from the open descriptor, not from the name, so the file that is checked
    // is the file that is read. A pipe gets this far because O_NONBLOCK lets it open without a
    // writer, and is refused below.
    if (::fstat(file.fd(), st) != 0) {
        *cause = systemText(path, errno);
        return FileHandle();
    }
    if (!S_ISREG(st->st_mode)) {
        *cause = texts::notARegularFile(shown(path));
        return FileHandle();
    }
    return file;
}

} // namespace

// The other handle is left at -1, so its destructor closes nothing and the descriptor has one
// owner.
FileHandle::FileHandle(FileHandle &&other) noexcept : m_fd(std::exchange(other.m_fd, -1))
{
}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    // Without this test a self-assignment would close the descriptor and then lose it.
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void FileHandle::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QString linkRefusedText(const QString &path)
{
    return texts::linkRefused(shown(path));
}

QString insidePathFault(const QString &relative)
{
    if (relative.contains(u'\\'))
        return texts::pathHasBackslash(relative);
    if (QDir::isAbsolutePath(relative))
        return texts::pathNotRelative(relative);
    // Compares whole parts: "a..b/c" passes, while "a/../b" is refused although it would end up
    // inside.
    if (relative.split(u'/').contains(QStringLiteral("..")))
        return texts::pathLeavesFolder(relative);
    return QString();
}

QString pathInside(const QString &root, const QString &path)
{
    // Both made absolute first: Qt gives a relative path back unchanged.
    return QDir::fromNativeSeparators(
        QDir(QFileInfo(root).absoluteFilePath()).relativeFilePath(QFileInfo(path).absoluteFilePath()));
}

FileHandle openFolderInside(const QString &root, const QString &relative, bool create, QString *cause)
{
    const QString fault = insidePathFault(relative);
    if (!fault.isEmpty()) {
        if (cause)
            *cause = fault;
        return FileHandle();
    }
    return walk(root, partsOf(relative), create, cause, nullptr);
}

bool entryInside(const QString &root, const QString &relative, InsideEntry *entry, QString *cause)
{
    *entry = InsideEntry();
    const QString fault = insidePathFault(relative);
    if (!fault.isEmpty()) {
        if (cause)
            *cause = fault;
        return false;
    }
    QStringList parts = partsOf(relative);
    // The last name is kept out of the walk so that it is examined and not opened; a link there is
    // reported as Link instead of failing.
    const QString name = parts.isEmpty() ? QString() : parts.takeLast();
    bool missing = false;
    QString why;
    const FileHandle folder = walk(root, parts, false, &why, &missing);
    if (!folder.isOpen()) {
        // A folder that is not there, the root included, is an answer and not a failure: the
        // result is true, the entry stays Missing and cause is not touched.
        if (!missing && cause)
            *cause = why;
        return missing;
    }
    struct stat st = {};
    // With no last name the path is the root itself, and its open descriptor is examined.
    if (name.isEmpty()
            ? ::fstat(folder.fd(), &st) != 0
            : ::fstatat(folder.fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        if (cause)
            *cause = systemText(QDir(root).filePath(relative), errno);
        return false;
    }
    entry->kind = S_ISLNK(st.st_mode)   ? InsideEntry::Link
                  : S_ISREG(st.st_mode) ? InsideEntry::File
                  : S_ISDIR(st.st_mode) ? InsideEntry::Folder
                                        : InsideEntry::Other;
    // Device and inode together identify the file, so callers can tell whether two paths lead to
    // one place.
    entry->device = st.st_dev;
    entry->inode = st.st_ino;
    return true;
}

bool readFileInside(const QString &root, const QString &relative, QByteArray *data, QString *cause,
                    qint64 maxBytes)
{
    QString why;
    QStringList folders;
    QString name;
    if (!splitFile(relative, &folders, &name, &why)) {
        *cause = why;
        return false;
    }
    const FileHandle folder = walk(root, folders, false, &why, nullptr);
    if (!folder.isOpen()) {
        *cause = why;
        return false;
    }
    const QString path = QDir(root).filePath(relative);
    struct stat st = {};
    const FileHandle file = openFileIn(folder.fd(), name, path, &st, cause);
    if (!file.isOpen())
        return false;
    // Refuses a file that is already too large before any of it is read or memory is reserved;
    // readAll keeps the same limit while reading.
    if (st.st_size > maxBytes) {
        *cause = texts::fileTooLargeAt(shown(path));
        return false;
    }
    return readAll(file.fd(), st.st_size, maxBytes, data, cause, path);
}

bool linkOrCopyInside(const QString &fromRoot, const QString &from, const QString &toRoot, const QString &to,
                      QString *cause)
{
    QStringList fromFolders, toFolders;
    QString fromName, toName;
    if (!splitFile(from, &fromFolders, &fromName, cause) || !splitFile(to, &toFolders, &toName, cause))
        return false;
    const FileHandle source = walk(fromRoot, fromFolders, false, cause, nullptr);
    if (!source.isOpen())
        return false;
    const QString fromPath = QDir(fromRoot).filePath(from);
    struct stat st = {};
    const FileHandle file = openFileIn(source.fd(), fromName, fromPath, &st, cause);
    if (!file.isOpen())
        return false;
    // Opened only after the source is known to be a readable regular file, so a bad source creates
    // no folders under toRoot.
    const FileHandle target = walk(toRoot, toFolders, true, cause, nullptr);
    if (!target.isOpen())
        return false;
    const QString toPath = QDir(toRoot).filePath(to);
    const QByteArray toEncoded = QFile::encodeName(toName);
    struct stat there = {};
    // A rename would replace a link without a word, so it is looked for first. Nothing at this
    // name, or a regular file, lets the work go on.
    if (::fstatat(target.fd(), toEncoded.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(there.st_mode)) {
        *cause = linkRefusedText(toPath);
        return false;
    }
    // The second name is made beside the target and renamed into place. It must be the file that was
    // opened: one put in the source's place since then is not taken.
    const QByteArray temporary =
        toEncoded + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".part";
    const QByteArray fromEncoded = QFile::encodeName(fromName);
    // Flag 0 links the name itself and does not follow it. A failure, as between two file systems,
    // is not reported but leads to the copy below.
    if (::linkat(source.fd(), fromEncoded.constData(), target.fd(), temporary.constData(), 0) == 0) {
        struct stat made = {};
        // The link was made by name, so it is compared with the opened file by device and inode.
        // If they differ, the new name is removed and the copy is used instead.
        if (::fstatat(target.fd(), temporary.constData(), &made, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(made.st_mode) && made.st_dev == st.st_dev && made.st_ino == st.st_ino) {
            if (::renameat(target.fd(), temporary.constData(), target.fd(), toEncoded.constData()) == 0)
                return true;
            *cause = systemText(toPath, errno);
            ::unlinkat(target.fd(), temporary.constData(), 0);
            return false;
        }
        ::unlinkat(target.fd(), temporary.constData(), 0);
    }
    // Reads from the descriptor opened at the start, so the bytes are those of the checked file
    // whatever its name now leads to.
    QByteArray data;
    return readAll(file.fd(), st.st_size, kMaxJpegFileBytes, &data, cause, fromPath) &&
           writeFileAtomically(toPath, data, cause, Durability::NoWait, toRoot);
}

} // namespace rv
