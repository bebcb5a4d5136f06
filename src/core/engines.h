#pragma once
#include <QString>
#include <QStringList>

// The browser engines snapshots are taken in, by the names files, manifests and options give them.
namespace rv {

inline const QString kChromium = QStringLiteral("chromium");
inline const QString kFirefox = QStringLiteral("firefox");
inline const QString kWebKit = QStringLiteral("webkit");

// Every engine, in the order runs take and reports list them.
QStringList knownEngines();
// What a file name of the engine has before ".jpg": nothing for Chromium (its files keep the names
// they always had), ".firefox" and ".webkit" for the others.
QString engineSuffix(const QString &engine);
// The file of a size entry in an engine: "1024x768.jpg", "1024x768.firefox.jpg".
QString shotFileName(const QString &entry, const QString &engine);
// How a person reads the engine's name: "Chromium", "Firefox", "WebKit".
QString engineTitle(const QString &engine);
// --engine: a comma-separated list of known engines, each once, in the order known; false with a
// message naming what is wrong.
bool parseEngines(const QString &text, QStringList *engines, QString *error);

} // namespace rv
