/*
 * Holds the fixed table of browser emulation levels and looks up the user-agent string for a
 * stored number by scanning that table.
 */
#include "core/emulationlevels.h"

namespace rv {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QList<EmulationLevel> &emulationLevels()
{
    static const QString ie11 =
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko");
    static const QString ie10 =
        QStringLiteral("Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 10.0; WOW64; Trident/7.0)");
    static const QString ie9 =
        QStringLiteral("Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 10.0; WOW64; Trident/7.0)");
    static const QString ie8 =
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 10.0; WOW64; Trident/7.0)");
    static const QString ie7 =
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 10.0; WOW64; Trident/7.0)");
    // Numbers must stay unique, because the lookup stops at the first match. User agents may
    // repeat: 11001 and 11000 both use ie11.
    static const QList<EmulationLevel> levels = {
        {QStringLiteral("По-умолчанию"), 0, QString()},
        {QStringLiteral("Edge"), 11001, ie11},
        {QStringLiteral("IE 11"), 11000, ie11},
        {QStringLiteral("IE 10 (режим совместимости)"), 10001, ie10},
        {QStringLiteral("IE 10"), 10000, ie10},
        {QStringLiteral("IE 9 (режим совместимости)"), 9999, ie9},
        {QStringLiteral("IE 9"), 9000, ie9},
        {QStringLiteral("IE 8 (режим совместимости)"), 8888, ie8},
        {QStringLiteral("IE 8"), 8000, ie8},
        {QStringLiteral("IE 7"), 7000, ie7},
    };
    return levels;
}

QString userAgentForLevel(int level)
{
    if (level == 0)
        return QString();
    for (const EmulationLevel &l : emulationLevels()) {
        if (l.value == level)
            return l.userAgent;
    }
    // An unknown number, such as 12345, gives the same empty text as level 0.
    return QString();
}

} // namespace rv
