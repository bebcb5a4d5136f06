/*
 * Maps a stored emulation level to a user-agent string by exact match; paired values such as 11001
 * and 11000 share one string. A number in between, such as 9500, is not rounded to a neighbour and
 * gives a null QString.
 */
#include "engine/identities.h"

namespace rv {

QString userAgentForLevel(int level)
{
    switch (level) {
    case 11001:
    case 11000:
        return QStringLiteral("Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko");
    case 10001:
    case 10000:
        return QStringLiteral("Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 10.0; WOW64; Trident/7.0)");
    case 9999:
    case 9000:
        return QStringLiteral("Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 10.0; WOW64; Trident/7.0)");
    case 8888:
    case 8000:
        return QStringLiteral("Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 10.0; WOW64; Trident/7.0)");
    case 7000:
        return QStringLiteral("Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 10.0; WOW64; Trident/7.0)");
    default:
        return QString();
    }
}

} // namespace rv
