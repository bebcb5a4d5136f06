/*
 * Gives the process a temporary XDG_RUNTIME_DIR when the variable is unset or empty, and deletes
 * that folder on remove() or destruction.
 */
#include "core/runtimefolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace rv {

RuntimeFolder::RuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    // mkdtemp: mode 0700 and ours, as Qt requires of a runtime folder.
    m_folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/resolvista-runtime-XXXXXX"));
    if (m_folder->isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder->path()));
    else
        m_folder.reset();
}

// Defined here because unique_ptr needs the complete QTemporaryDir to delete it, and the header
// only declares that type.
RuntimeFolder::~RuntimeFolder() = default;

QString RuntimeFolder::path() const
{
    return m_folder ? m_folder->path() : QString();
}

void RuntimeFolder::remove()
{
    m_folder.reset();
}

} // namespace rv
