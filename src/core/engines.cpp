#include "core/engines.h"

namespace rv {

QStringList knownEngines()
{
    return {kChromium, kFirefox, kWebKit};
}

QString engineSuffix(const QString &engine)
{
    return engine.isEmpty() || engine == kChromium ? QString() : u'.' + engine;
}

QString shotFileName(const QString &entry, const QString &engine)
{
    return entry + engineSuffix(engine) + QStringLiteral(".jpg");
}

QString engineTitle(const QString &engine)
{
    if (engine == kFirefox)
        return QStringLiteral("Firefox");
    if (engine == kWebKit)
        return QStringLiteral("WebKit");
    return QStringLiteral("Chromium");
}

bool parseEngines(const QString &text, QStringList *engines, QString *error)
{
    QStringList chosen;
    for (const QString &part : text.split(u',')) {
        const QString name = part.trimmed().toLower();
        if (name.isEmpty())
            continue;
        if (!knownEngines().contains(name)) {
            if (error)
                *error = QStringLiteral("Неизвестный движок \"%1\" (--engine): chromium, firefox или webkit.")
                             .arg(part.trimmed());
            return false;
        }
        if (!chosen.contains(name))
            chosen << name;
    }
    if (chosen.isEmpty()) {
        if (error)
            *error = QStringLiteral("Не указан движок (--engine): chromium, firefox или webkit.");
        return false;
    }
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
