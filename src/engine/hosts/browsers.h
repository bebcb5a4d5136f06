#pragma once
#include "engine/browserhost.h"

#include <QString>
#include <memory>

// The browsers of each engine, for the programs: which are installed, and one made for a run.
namespace rv {

// Whether the engine's browser is installed here; else why not, naming the package to install.
bool engineInstalled(const QString &engine, QString *why = nullptr);
// A browser of the engine, not started; null with the reason when it is not installed.
// executable: the browser to use (empty: the engine's own way of finding it).
std::unique_ptr<BrowserHost> makeBrowser(const QString &engine, const QString &executable, QString *why);

} // namespace rv
