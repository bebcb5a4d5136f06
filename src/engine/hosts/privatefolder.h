#pragma once
#include <initializer_list>
#include <memory>

class QDir;
class QProcessEnvironment;
class QString;
class QTemporaryDir;

namespace rv {

// The private folder of a browser's run (resolvista-NAME-XXXXXX in the temporary folder, made
// by mkdtemp: only this user may enter it), with these folders made in it; null with the reason
// when it cannot be made. Everything the browser writes goes in there, and it goes with it.
std::unique_ptr<QTemporaryDir> makePrivateFolder(const char *name,
                                                 std::initializer_list<const char *> folders, QString *error);

// A browser keeps to the private folder of its run (root, only ours to enter): its home, temporary
// files and the XDG folders (configuration, caches, data, state, runtime) are made in there and
// set in its environment, so that nothing of it lands in the user's home or temporary folder, and
// a home that cannot be written or does not exist changes nothing. False with the reason when a
// folder could not be made.
bool keepToFolder(QProcessEnvironment *environment, const QDir &root, QString *error);

} // namespace rv
