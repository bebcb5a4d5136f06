/*
 * Holds the table of browser engines and answers questions about it: a row by name, the primary
 * row, file names, titles. The lookups all read the one table, so its order and flags decide their
 * results. parseEngines turns a typed list into names that findEngine knows, in table order.
 */
#include "core/engines.h"

#include "core/coretexts.h"

namespace rv {

// Built once, on the first call, and constant after that, so pointers and references to its rows
// stay valid after the lookups return.
const QList<EngineInfo> &engineTable()
{
    // The headless shell first: the same engine without a browser's user interface, which starts
    // in a quarter of the time and takes half the memory. WebKit's program is our helper, found
    // beside the programs or where the package puts it.
    static const QList<EngineInfo> table{
        {kChromium,
         QStringLiteral("Chromium"),
         QString(),
         QStringLiteral("RESOLVISTA_BROWSER"),
         {QStringLiteral("chromium-headless-shell"), QStringLiteral("chromium"),
          QStringLiteral("chromium-browser"), QStringLiteral("google-chrome-stable"),
          QStringLiteral("google-chrome")},
         {QStringLiteral("chromium-headless-shell"), QStringLiteral("chromium")},
         true,
         true},
        {kFirefox,
         QStringLiteral("Firefox"),
         QStringLiteral(".firefox"),
         QStringLiteral("RESOLVISTA_FIREFOX"),
         {QStringLiteral("firefox-esr"), QStringLiteral("firefox")},
         {QStringLiteral("firefox-esr")},
         false,
         false},
        {kWebKit,
         QStringLiteral("WebKit"),
         QStringLiteral(".webkit"),
         QStringLiteral("RESOLVISTA_WEBKIT_HELPER"),
         {QStringLiteral("resolvista-webkit")},
         {QStringLiteral("resolvista-webkit")},
         false,
         false},
    };
    return table;
}

// The match is exact and case-sensitive; parseEngines lowers the case before it asks.
const EngineInfo *findEngine(const QString &name)
{
    for (const EngineInfo &engine : engineTable()) {
        if (engine.name == name)
            return &engine;
    }
    return nullptr;
}

const EngineInfo &primaryEngine()
{
    for (const EngineInfo &engine : engineTable()) {
        if (engine.primary)
            return engine;
    }
    // Reached when no row is flagged primary; front() needs a table that is not empty.
    return engineTable().front();
}

QStringList knownEngines()
{
    QStringList names;
    for (const EngineInfo &engine : engineTable())
        names << engine.name;
    return names;
}

QString engineSuffix(const QString &engine)
{
    if (engine.isEmpty())
        return primaryEngine().suffix;
    const EngineInfo *row = findEngine(engine);
    // An unknown name gets a suffix of its own, "abc" giving ".abc", so its files do not take the
    // primary engine's names.
    return row ? row->suffix : u'.' + engine;
}

QString shotFileName(const QString &entry, const QString &engine)
{
    return entry + engineSuffix(engine) + QStringLiteral(".jpg");
}

QString engineTitle(const QString &engine)
{
    const EngineInfo *row = findEngine(engine);
    return (row ? *row : primaryEngine()).title;
}

// Either pointer may be null. On failure engines is left as it was, on success error is.
bool parseEngines(const QString &text, QStringList *engines, QString *error)
{
    QStringList chosen;
    for (const QString &part : text.split(u',')) {
        const QString name = part.trimmed().toLower();
        // Empty parts are skipped, so "firefox," is accepted, while "," alone ends in the message
        // for no engine.
        if (name.isEmpty())
            continue;
        if (!findEngine(name)) {
            if (error)
                *error = texts::unknownEngine(part.trimmed());
            return false;
        }
        if (!chosen.contains(name))
            chosen << name;
    }
    if (chosen.isEmpty()) {
        if (error)
            *error = texts::noEngineGiven();
        return false;
    }
    // Walks the table, not the typed list, to set the order: "WebKit,chromium,webkit" is collected
    // as webkit, chromium and comes out as chromium, webkit.
    QStringList ordered;
    for (const QString &engine : knownEngines()) {
        if (chosen.contains(engine))
            ordered << engine;
    }
    if (engines)
        *engines = ordered;
    return true;
}

} // namespace rv
