#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// The browser engines snapshots are taken in: one table, one row an engine, with all that the
// programs tell apart between engines. Another engine is a row more here and its browser's
// factory beside it in src/engine/hosts/browsers.cpp.
namespace rv {

// The names files, manifests, settings and options give the engines.
inline const QString kChromium = QStringLiteral("chromium");
inline const QString kFirefox = QStringLiteral("firefox");
inline const QString kWebKit = QStringLiteral("webkit");

struct EngineInfo
{
    QString name;  // as options, manifests and settings give it: "firefox"
    QString title; // as a person reads it: "Firefox"
    // What a file name of the engine has before ".jpg": nothing for the primary engine (its files
    // keep the names they always had), ".firefox" for Firefox.
    QString suffix;
    QString variable;     // the environment variable that names its program
    QStringList programs; // the programs looked for when none is named, in order
    QStringList packages; // the Debian packages that bring it, the one to install first
    // The window shows its pages and always takes its snapshots; the tools take their sizes in it
    // unless told otherwise, the others are cross-checked against it, and a manifest names no
    // engine for its shots.
    bool primary = false;
    bool remote = false; // its browser may run elsewhere (--browser-url)
};

// Every engine, in the order runs take and reports list them; the primary one first.
const QList<EngineInfo> &engineTable();
// The engine's row; null for a name that is not one.
const EngineInfo *findEngine(const QString &name);
const EngineInfo &primaryEngine();

// The names of the engines, in the table's order.
QStringList knownEngines();
// What a file name of the engine has before ".jpg" (empty: the primary engine).
QString engineSuffix(const QString &engine);
// The file of a size entry in an engine: "1024x768.jpg", "1024x768.firefox.jpg".
QString shotFileName(const QString &entry, const QString &engine);
// How a person reads the engine's name: "Chromium", "Firefox", "WebKit" (the primary engine's for
// a name that is none).
QString engineTitle(const QString &engine);
// --engine: a comma-separated list of known engines, each once, in the order known; false with a
// message naming what is wrong.
bool parseEngines(const QString &text, QStringList *engines, QString *error);

} // namespace rv
