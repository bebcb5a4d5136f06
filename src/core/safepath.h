#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <sys/types.h>

// Files inside a folder that came from elsewhere (a shard's folder, a baseline) or that others take
// away (an output folder): each is reached from the folder's own descriptor one name at a time and
// no symbolic link below the folder is followed, so that a link planted in it cannot make the
// program read or write a file outside. The folder itself is taken as given: the user named it.
namespace rv {

// An open file descriptor, closed when it goes.
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle &&other) noexcept;
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset();

private:
    int m_fd = -1;
};

// Why relative ('/' separated) may not name a place inside a folder: it is absolute, holds a
// backslash or a "..". Empty when it may (an empty path names the folder itself).
QString insidePathFault(const QString &relative);

// path as a relative path inside root ('/' separated), either given relative to the working folder
// or absolute; it begins with ".." when path lies outside.
QString pathInside(const QString &root, const QString &path);

// The folder root/relative, opened without following a link below root; with create, the folders
// that are missing are made (root too). Not open, with the reason in *cause (the link, the file in
// the way or the system's words, each with its path), when it cannot be.
FileHandle openFolderInside(const QString &root, const QString &relative, bool create, QString *cause);

// What root/relative is, its own name not followed either.
struct InsideEntry
{
    enum Kind { Missing, File, Folder, Link, Other };
    Kind kind = Missing;
    dev_t device = 0;
    ino_t inode = 0;
};
// False with the cause when a folder on the way is a link or no folder; a missing folder on the
// way makes the entry Missing.
bool entryInside(const QString &root, const QString &relative, InsideEntry *entry, QString *cause);

// The bytes of the regular file root/relative; false with the cause when it, or a folder on the
// way, is a link, when it is no regular file (a pipe is not waited on), larger than maxBytes, or
// does not read.
bool readFileInside(const QString &root, const QString &relative, QByteArray *data, QString *cause,
                    qint64 maxBytes);

// The regular file fromRoot/from put at toRoot/to whole: a second name of it (a hard link) where the
// file system allows, else a copy. Neither side is reached through a link, and a link in to's place
// is refused, not replaced.
bool linkOrCopyInside(const QString &fromRoot, const QString &from, const QString &toRoot, const QString &to,
                      QString *cause);

// The cause for a link met on the way to a file, naming it.
QString linkRefusedText(const QString &path);

} // namespace rv
