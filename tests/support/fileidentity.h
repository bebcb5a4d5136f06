#pragma once
// Which file a path names, for tests that check a file of a process is gone: one removed and made
// again under the same name (by another process) is another file.
#include <QFile>
#include <QString>
#include <optional>
#include <sys/stat.h>

struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    qint64 changedNs = 0;
    bool operator==(const FileIdentity &) const = default;
};

inline std::optional<FileIdentity> fileIdentity(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino,
                        qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}
