#pragma once
#include <QString>
#include <memory>

class QTemporaryDir;

namespace rv {

// Qt's GUI looks into the runtime folder (XDG_RUNTIME_DIR) as the application object is made; with
// none set (a container, a service, a scheduled job), it makes $TMPDIR/runtime-<user> and leaves it
// there. A program of ours without one gets a private folder (only ours to enter) for its run,
// which its browsers inherit; a runtime folder that is set is the one used.
class RuntimeFolder
{
public:
    // Before the application object.
    RuntimeFolder();
    ~RuntimeFolder();
    RuntimeFolder(const RuntimeFolder &) = delete;
    RuntimeFolder &operator=(const RuntimeFolder &) = delete;

    // Ours, or empty when the environment named one.
    QString path() const;
    // Removes ours now: the program ends by a signal, and no destructor runs.
    void remove();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace rv
