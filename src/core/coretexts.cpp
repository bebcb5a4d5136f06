#include "core/coretexts.h"

#include "core/engines.h"

namespace rv::texts {

namespace {

QString joinedList(const QStringList &items, const QString &last)
{
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + last + items.back();
}

// The help's columns: options from the third, texts from the twenty-second, lines of at most 80.
constexpr qsizetype kHelpTextColumn = 21;
constexpr qsizetype kHelpWidth = 80;

} // namespace

QString orList(const QStringList &items)
{
    return joinedList(items, QStringLiteral(" или "));
}

QString andList(const QStringList &items)
{
    return joinedList(items, QStringLiteral(" и "));
}

QString helpOption(const QString &option, const QString &text)
{
    QString out = QStringLiteral("  ") + option.leftJustified(kHelpTextColumn - 3) + u' ';
    qsizetype line = out.size();
    bool first = true;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!first && line + 1 + word.size() > kHelpWidth) {
            out += u'\n' + QString(kHelpTextColumn, u' ');
            line = kHelpTextColumn;
        } else if (!first) {
            out += u' ';
            ++line;
        }
        out += word;
        line += word.size();
        first = false;
    }
    return out + u'\n';
}

QString unknownEngine(const QString &name)
{
    return QStringLiteral("Неизвестный движок \"%1\" (--engine): %2.").arg(name, orList(knownEngines()));
}

QString noEngineGiven()
{
    return QStringLiteral("Не указан движок (--engine): %1.").arg(orList(knownEngines()));
}

QString crossCheckNeedsPrimary()
{
    const EngineInfo &primary = primaryEngine();
    return QStringLiteral("Параметр --cross-check сравнивает снимки других движков со снимками %1: "
                          "укажите --engine %2 и ещё хотя бы один движок.")
        .arg(primary.title, primary.name);
}

QString remoteOnlyFor()
{
    QStringList remote;
    for (const EngineInfo &engine : engineTable()) {
        if (engine.remote)
            remote << engine.title;
    }
    return QStringLiteral(
               "Браузеры --browser-url - это %1: другие движки (--engine) запускаются только здесь.")
        .arg(orList(remote));
}

QString browserOptionHelp()
{
    const EngineInfo &primary = primaryEngine();
    return helpOption(QStringLiteral("--browser ПУТЬ"),
                      QStringLiteral("браузер %1 (по умолчанию %2, иначе %3 из PATH)")
                          .arg(primary.title, primary.variable, orList(primary.programs)));
}

QString engineOptionHelp()
{
    QStringList files;
    for (const EngineInfo &engine : engineTable()) {
        if (!engine.suffix.isEmpty())
            files << QStringLiteral("%1 - РАЗМЕР%2.jpg").arg(engine.title, engine.suffix);
    }
    QString text = QStringLiteral("движки через запятую: %1 (по умолчанию %2)")
                       .arg(knownEngines().join(QStringLiteral(", ")), primaryEngine().name);
    if (!files.isEmpty())
        text += QStringLiteral("; файлы ") + files.join(QStringLiteral(", "));
    return helpOption(QStringLiteral("--engine СПИСОК"), text);
}

} // namespace rv::texts
