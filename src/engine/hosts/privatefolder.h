#pragma once

class QDir;
class QProcessEnvironment;
class QString;

namespace rv {

// A browser keeps to the private folder of its run (root, only ours to enter): its home, temporary
// files and the XDG folders (configuration, caches, data, state, runtime) are made in there and
// set in its environment, so that nothing of it lands in the user's home or temporary folder, and
// a home that cannot be written or does not exist changes nothing. False with the reason when a
// folder could not be made.
bool keepToFolder(QProcessEnvironment *environment, const QDir &root, QString *error);

} // namespace rv
