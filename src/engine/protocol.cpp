/*
 * Puts protocol errors into words and supplies an answer callback that only logs failures, for
 * commands whose result is not otherwise needed.
 */
#include "engine/protocol.h"

#include <QLoggingCategory>

namespace rv {

QString describe(const ProtocolError &error)
{
    switch (error.kind) {
    case ProtocolError::Kind::Protocol:
        // An error word takes precedence over the numeric code. Word "timeout" with the same or no
        // message gives just "timeout"; with message "Too slow" it gives "Too slow (timeout)".
        if (!error.word.isEmpty())
            return error.message.isEmpty() || error.message == error.word
                       ? error.word
                       : QStringLiteral("%1 (%2)").arg(error.message, error.word);
        return QStringLiteral("%1 (%2)").arg(error.message).arg(error.code);
    case ProtocolError::Kind::Closed:
        return QStringLiteral("connection closed");
    case ProtocolError::Kind::Detached:
        return QStringLiteral("session detached: %1").arg(error.message);
    case ProtocolError::Kind::Crashed:
        return QStringLiteral("target crashed");
    }
    return error.message;
}

std::function<void(const Answer &)> logFailure(const QLoggingCategory &category, const QString &method,
                                               bool mayFail)
{
    // The category is held by reference and must outlive the callback; the method name is copied.
    return [&category, method, mayFail](const Answer &answer) {
        if (answer.ok())
            return;
        if (mayFail)
            qCDebug(category) << method << "failed:" << describe(*answer.error);
        else
            qCWarning(category) << method << "failed:" << describe(*answer.error);
    };
}

} // namespace rv
